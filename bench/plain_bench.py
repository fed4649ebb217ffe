"""The plain path of the zwds library: a chart and its plain data, JSON, text and picture.

CPU medians per call (time.process_time over batches, median of 15 batches):
    .venv/bin/python bench/plain_bench.py
Instructions of one call: run NAME with N calls and with 0 under callgrind and divide the
difference of the totals by N (the loop is included):
    PYTHONHASHSEED=0 valgrind --tool=callgrind --callgrind-out-file=n.out \\
        .venv/bin/python bench/plain_bench.py --calls to_json 200
    PYTHONHASHSEED=0 valgrind --tool=callgrind --callgrind-out-file=0.out \\
        .venv/bin/python bench/plain_bench.py --calls to_json 0
"""

from __future__ import annotations

import argparse
import os
import statistics
import time

import zwds

BIRTH = "1990-05-17T14:30+08:00"
TARGET = "2026-03-10T14:00+08:00"


def calls() -> dict:
    """The measured calls by name, on one chart and its five-layer horoscope."""
    chart = zwds.chart(BIRTH, "female")
    horoscope = chart.horoscope(TARGET)
    return {
        "chart": lambda: zwds.chart(BIRTH, "female"),
        "chart+to_dict": lambda: zwds.chart(BIRTH, "female").to_dict(),
        "to_dict": chart.to_dict,
        "to_json": chart.to_json,
        "horoscope": lambda: chart.horoscope(TARGET),
        "horoscope.to_dict": horoscope.to_dict,
        "horoscope.to_json": horoscope.to_json,
        "to_text": chart.to_text,
        "horoscope.to_text": horoscope.to_text,
        "to_svg": chart.to_svg,
        "horoscope.to_svg": horoscope.to_svg,
    }


def median_us(call, batch: int = 200, batches: int = 15) -> float:
    """Median CPU microseconds per call over `batches` batches of `batch` calls."""
    call()
    per_call = []
    for _ in range(batches):
        start = time.process_time()
        for _ in range(batch):
            call()
        per_call.append((time.process_time() - start) / batch * 1e6)
    return statistics.median(per_call)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--calls", nargs=2, metavar=("NAME", "N"),
                        help="call NAME N times after three warm-up calls (for callgrind)")
    args = parser.parse_args()
    table = calls()
    if args.calls:
        name, count = args.calls[0], int(args.calls[1])
        for _ in range(3 + count):
            table[name]()
        return
    print(f"CPU median per call; load average {os.getloadavg()[0]:.1f}")
    for name, call in table.items():
        print(f"  {name:20s} {median_us(call):8.1f} us")


if __name__ == "__main__":
    main()
