"""Benchmark of the drawn outputs: `to_text()` and `to_svg()` of a chart and of a five-layer
horoscope, as CPU time per call.

    .venv/bin/python bench/draw_bench.py [--batch 200] [--lang zh-Hans] [--fresh]

Each figure is the median of 15 batches, a batch timed with time.process_time (CPU time, the
steadier figure on a shared machine). The chart and the horoscope are made once, as a caller
who draws a chart it already holds; --fresh makes a new chart (and horoscope) for every call
and subtracts the cost of making them, so that the figure also carries the model's first
reads; --varied draws 200 random charts and horoscopes in turn instead of one. Figures go in
docs/benchmarks.md.

For instruction counts, --count N makes one output N times untimed (after one warming call);
instructions per call are the difference of two runs divided by N:
    PYTHONHASHSEED=0 valgrind --tool=callgrind --callgrind-out-file=n.out \\
        .venv/bin/python bench/draw_bench.py --count 200 horoscope.to_svg
    the same with --count 0 into 0.out; (total of n.out - total of 0.out) / 200
"""

from __future__ import annotations

import argparse
import functools
import statistics
import time

BIRTH = "1990-05-17T14:30+08:00"
TARGET = "2026-03-10T14:00+08:00"
BATCHES = 15
VARIED = 200


def cpu_median(call, batch: int) -> float:
    """Median CPU seconds per call over BATCHES batches of `batch` calls."""
    samples = []
    for _ in range(BATCHES):
        start = time.process_time()
        for _ in range(batch):
            call()
        samples.append((time.process_time() - start) / batch)
    return statistics.median(samples)


def held_calls(lang: str) -> dict[str, object]:
    """The four outputs of one chart and one horoscope made beforehand."""
    import zwds

    chart = zwds.chart(BIRTH, "female")
    horoscope = chart.horoscope(TARGET)
    return {
        "chart.to_text": lambda: chart.to_text(lang),
        "horoscope.to_text": lambda: horoscope.to_text(lang),
        "chart.to_svg": lambda: chart.to_svg(lang),
        "horoscope.to_svg": lambda: horoscope.to_svg(lang),
    }


def fresh_calls(lang: str) -> dict[str, object]:
    """The four outputs, each of a chart (and horoscope) made for the call; the making alone
    is timed as its own rows, to be subtracted."""
    import zwds

    def chart():
        return zwds.chart(BIRTH, "female")

    def horoscope():
        return zwds.chart(BIRTH, "female").horoscope(TARGET)

    return {
        "make chart": chart,
        "make horoscope": horoscope,
        "chart.to_text": lambda: chart().to_text(lang),
        "horoscope.to_text": lambda: horoscope().to_text(lang),
        "chart.to_svg": lambda: chart().to_svg(lang),
        "horoscope.to_svg": lambda: horoscope().to_svg(lang),
    }


def varied_calls(lang: str) -> dict[str, object]:
    """The four outputs of VARIED random charts and horoscopes made beforehand, a call drawing
    the next one in turn: what a server drawing many charts meets (fewer of what was made for
    one star or layer is found again). Every chart is drawn once first, so that what the model
    makes on a first read (the patterns) is not timed."""
    import itertools
    import random

    import zwds

    pick = random.Random(20261217)
    pairs = []
    for _ in range(VARIED):
        year = pick.randint(1920, 2010)
        chart = zwds.chart(f"{year}-{pick.randint(1, 12):02d}-{pick.randint(1, 28):02d}"
                           f"T{pick.randint(0, 23):02d}:{pick.choice((0, 30)):02d}+08:00",
                           pick.choice(("male", "female")))
        pairs.append((chart, chart.horoscope(f"{year + pick.randint(1, 70)}"
                                             f"-{pick.randint(1, 12):02d}-15T12:00+08:00")))
    outputs = {
        "chart.to_text": lambda pair: pair[0].to_text(lang),
        "horoscope.to_text": lambda pair: pair[1].to_text(lang),
        "chart.to_svg": lambda pair: pair[0].to_svg(lang),
        "horoscope.to_svg": lambda pair: pair[1].to_svg(lang),
    }
    for output in outputs.values():
        for pair in pairs:
            output(pair)
    return {name: functools.partial(lambda output, turn: output(next(turn)), output,
                                    itertools.cycle(pairs))
            for name, output in outputs.items()}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batch", type=int, default=200, help="calls per timed batch")
    parser.add_argument("--lang", default="zh-Hans", help="zh-Hans, zh-Hant, en, ja, ko or vi")
    parser.add_argument("--fresh", action="store_true",
                        help="a new chart per call, its making subtracted")
    parser.add_argument("--varied", action="store_true",
                        help=f"{VARIED} random charts and horoscopes drawn in turn")
    parser.add_argument("--count", type=int, help="make one output this many times, untimed")
    parser.add_argument("output", nargs="?", help="with --count: e.g. horoscope.to_svg")
    args = parser.parse_args()
    calls = (fresh_calls if args.fresh else varied_calls if args.varied
             else held_calls)(args.lang)
    if args.count is not None:
        call = calls[args.output]
        call()
        for _ in range(args.count):
            call()
        return
    for call in calls.values():  # warm the caches of names and labels
        call()
    figures = {name: cpu_median(call, args.batch) for name, call in calls.items()}
    if args.fresh:
        making = {"chart": figures.pop("make chart"), "horoscope": figures.pop("make horoscope")}
        figures = {name: seconds - making[name.split(".")[0]] for name, seconds in figures.items()}
    for name, seconds in figures.items():
        print(f"{name + '()':22s} {seconds * 1e6:9.1f} us CPU")


if __name__ == "__main__":
    main()
