"""Callgrind driver for the instruction counts of single Python-surface calls.

Makes the benchmark's context, calendar and arguments (as bench/python_bench.py does), calls
one method three times to warm it, then N times. Instructions per call are the difference of
two runs divided by N:
    valgrind --tool=callgrind --callgrind-out-file=n.out .venv/bin/python \\
        bench/callgrind_calls.py casting_number 2000
    valgrind --tool=callgrind --callgrind-out-file=0.out .venv/bin/python \\
        bench/callgrind_calls.py casting_number 0
    (total of n.out - total of 0.out) / 2000
The loop and its lambda (about 960 instructions) are included. Run both with the same fixed
PYTHONHASHSEED (e.g. PYTHONHASHSEED=0 before valgrind): string hashes are randomised per
process, and a collision in the interpreter's method cache adds a few hundred instructions a
call to some runs and not to others.
"""

from __future__ import annotations

import pathlib
import sys

import _ziwei_native
from vorlix import ChineseCalendar
from vorlix._native import CalendarDateTime, SplitJulianDate

from python_bench import FACTS  # the benchmark's own sample facts

ROOT = pathlib.Path(__file__).resolve().parents[1]


def main(name: str, count: int) -> None:
    catalog = _ziwei_native.NativeZiweiDataCatalog(str(ROOT / "profiles/default/profile.toml"))
    context = _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])
    instant = SplitJulianDate(2450617.5, 0.25)
    local = CalendarDateTime(1997, 6, 21, 6, 0, 0.0)
    calendar = ChineseCalendar()
    options = [0, 2, 0, 1, 1, 1]
    flow_chart, _ = context.create_chart_calendar(calendar, instant, local, 0, 0.0, 0, options)
    target = SplitJulianDate(2460379.5, 0.25)  # 2024-03-10 06:00 UTC
    target_local = CalendarDateTime(2024, 3, 10, 14, 0, 0.0)
    calls = {
        "create_chart": lambda: context.create_chart(FACTS, instant, local, 0),
        "create_chart_calendar": lambda: context.create_chart_calendar(
            calendar, instant, local, 0, 0.0, 0, options
        ),
        "casting_number": lambda: context.casting(1, 123456, 0, 0, -1),
        "set_flow_calendar": lambda: flow_chart.set_flow_calendar(
            calendar, target, target_local, -1, 0.0, 1, 0, 0, 0, 4
        ),
    }
    call = calls[name]
    for _ in range(3):
        call()
    for _ in range(count):
        call()


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
