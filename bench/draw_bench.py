"""Benchmark of the drawn outputs: `to_text()` and `to_svg()` of a chart and of a five-layer
horoscope, as CPU time per call.

    .venv/bin/python bench/draw_bench.py [--batch 200] [--lang zh-Hans] [--fresh]

Each figure is the median of 15 batches, a batch timed with time.process_time (CPU time, the
steadier figure on a shared machine). The chart and the horoscope are made once, as a caller
who draws a chart it already holds; --fresh makes a new chart (and horoscope) for every call
and subtracts the cost of making them, so that the figure also carries the model's first read
of the palaces. Figures go in docs/benchmarks.md.

For instruction counts, --count N makes one output N times untimed (after one warming call);
instructions per call are the difference of two runs divided by N:
    PYTHONHASHSEED=0 valgrind --tool=callgrind --callgrind-out-file=n.out \\
        .venv/bin/python bench/draw_bench.py --count 200 horoscope.to_svg
    the same with --count 0 into 0.out; (total of n.out - total of 0.out) / 200
"""

from __future__ import annotations

import argparse
import statistics
import time

BIRTH = "1990-05-17T14:30+08:00"
TARGET = "2026-03-10T14:00+08:00"
BATCHES = 15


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


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batch", type=int, default=200, help="calls per timed batch")
    parser.add_argument("--lang", default="zh-Hans", help="zh-Hans, zh-Hant or en")
    parser.add_argument("--fresh", action="store_true",
                        help="a new chart per call, its making subtracted")
    parser.add_argument("--count", type=int, help="make one output this many times, untimed")
    parser.add_argument("output", nargs="?", help="with --count: e.g. horoscope.to_svg")
    args = parser.parse_args()
    calls = (fresh_calls if args.fresh else held_calls)(args.lang)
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
