"""Benchmarks of the command and the picture: `zwds chart` as a whole process started cold,
`to_svg()` of a chart and of a horoscope, and PNG through CairoSVG.

    .venv/bin/python bench/picture_bench.py [--runs 20]

Prints the median wall time and CPU time per call (and calls per second by wall time); on a
shared, loaded machine the CPU time is the steadier figure. Figures go in docs/benchmarks.md.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import time
import timeit

BIRTH = "1990-05-17T14:30+08:00"


def process_median(argv: list[str], runs: int) -> tuple[float, float]:
    """Median wall and CPU (user + system) time in seconds of a fresh process running `argv`."""
    walls, cpus = [], []
    for _ in range(runs):
        before = os.times()
        start = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        walls.append(time.perf_counter() - start)
        after = os.times()
        cpus.append(after.children_user - before.children_user
                    + after.children_system - before.children_system)
    return statistics.median(walls), statistics.median(cpus)


def call_median(function, number: int, repeat: int = 7) -> tuple[float, float]:
    """Median wall and CPU time in seconds of one call, over `repeat` rounds of `number`."""
    walls = timeit.repeat(function, number=number, repeat=repeat)
    cpus = timeit.repeat(function, number=number, repeat=repeat, timer=time.process_time)
    return statistics.median(walls) / number, statistics.median(cpus) / number


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=20, help="process starts per figure")
    args = parser.parse_args()

    import zwds
    from zwds.draw.picture import svg_to_png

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
    print(f"{'':<{width}}  {'wall':>12}  {'CPU':>12}  {'calls/s':>9}")
    for name, (wall, cpu) in rows:
        print(f"{name:<{width}}  {wall * 1e3:9.3f} ms  {cpu * 1e3:9.3f} ms  {1 / wall:9.1f}")


if __name__ == "__main__":
    main()
