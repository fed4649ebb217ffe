"""Benchmarks of the command and the picture: `zwds chart` as a whole process started cold,
`to_svg()` of a chart and of a horoscope, and PNG through CairoSVG.

    .venv/bin/python bench/picture_bench.py [--runs 20]

Prints the median per call (and calls per second); figures go in docs/benchmarks.md.
"""

from __future__ import annotations

import argparse
import pathlib
import statistics
import subprocess
import sys
import time
import timeit

BIRTH = "1990-05-17T14:30+08:00"


def process_median(argv: list[str], runs: int) -> float:
    """Median wall time in seconds of a fresh process running `argv`."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def call_median(function, number: int, repeat: int = 7) -> float:
    """Median time in seconds of one call, over `repeat` rounds of `number` calls."""
    return statistics.median(timeit.repeat(function, number=number, repeat=repeat)) / number


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20, help="process starts per figure")
    args = parser.parse_args()

    import zwds
    from zwds.svg import svg_to_png

    script = pathlib.Path(sys.executable).with_name("zwds")
    command = [str(script)] if script.exists() else [sys.executable, "-m", "zwds"]
    rows = [
        ("python -c 'import zwds' (process)",
         process_median([sys.executable, "-c", "import zwds"], args.runs)),
        ("zwds chart BIRTH (process, grid)",
         process_median([*command, "chart", BIRTH, "--gender", "female"], args.runs)),
        ("zwds chart BIRTH --format svg (process)",
         process_median([*command, "chart", BIRTH, "--gender", "female", "--format", "svg"],
                        args.runs)),
    ]
    chart = zwds.chart(BIRTH, "female")
    horoscope = chart.horoscope("2026-03-10T14:00+08:00")
    svg = chart.to_svg()
    rows += [
        ("chart.to_svg()", call_median(chart.to_svg, 200)),
        ("zwds.chart(...).to_svg()", call_median(lambda: zwds.chart(BIRTH, "female").to_svg(),
                                                 200)),
        ("horoscope.to_svg() (five layers)", call_median(horoscope.to_svg, 100)),
        ("PNG 800 px (CairoSVG)", call_median(lambda: svg_to_png(svg, 800), 5)),
        ("PNG 2480 px, A4 at 300 dpi (CairoSVG)", call_median(lambda: svg_to_png(svg, 2480), 2,
                                                              repeat=3)),
    ]
    width = max(len(name) for name, _ in rows)
    for name, seconds in rows:
        print(f"{name:<{width}}  {seconds * 1e3:9.3f} ms  {1 / seconds:10.1f} /s")


if __name__ == "__main__":
    main()
