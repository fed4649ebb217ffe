"""Benchmarks of the Python surface: median time per call and calls per second.

Run from the repository root after installing the project:
    .venv/bin/python bench/python_bench.py [name ...]
"""

from __future__ import annotations

import pathlib
import statistics
import sys
import time

import _ziwei_native
from vorlix import ChineseCalendar
from vorlix._native import CalendarDateTime, SplitJulianDate

ROOT = pathlib.Path(__file__).resolve().parents[1]
DEFAULT_PROFILE = str(ROOT / "profiles" / "default" / "profile.toml")

FACTS = {
    "lunar_year": 1997,
    "lunar_month": 5,
    "lunar_day": 17,
    "lunar_is_leap": False,
    "lunar_month_name": 0,
    "effective_lunar_year": 1997,
    "effective_lunar_month": 5,
    "solar_day_from_previous_jie": 12,
    "solar_pillars": [0x31, 0x26, 0x00, 0x33],
    "lunar_pillars": [0x31, 0x26, 0x00, 0x33],
}

EDIT = {"month": 3, "day": 5}


def measure(call, repeat: int, batch: int) -> float:
    """Median seconds per call over `repeat` batches of `batch` calls."""
    samples = []
    for _ in range(repeat):
        start = time.perf_counter_ns()
        for _ in range(batch):
            call()
        samples.append((time.perf_counter_ns() - start) / batch / 1e9)
    return statistics.median(samples)


def report(name: str, seconds: float) -> None:
    if seconds >= 1e-3:
        shown = f"{seconds * 1e3:9.3f} ms"
    else:
        shown = f"{seconds * 1e6:9.3f} us"
    print(f"{name:44s} {shown}   {1 / seconds:14,.0f} calls/s")


def main(selected: list[str]) -> None:
    catalog = _ziwei_native.NativeZiweiDataCatalog(DEFAULT_PROFILE)
    capsule = catalog._core_context_capsule()
    context = _ziwei_native.NativeZiweiContext(capsule, {}, [])
    instant = SplitJulianDate(2450617.5, 0.25)
    local = CalendarDateTime(1997, 6, 21, 6, 0, 0.0)
    calendar = ChineseCalendar()  # warmed by the first call of each benchmark
    options = [0, 2, 0, 1, 1, 1]
    chart = context.create_chart(FACTS, instant, local, 0)
    benchmarks = {
        "load_profile": (lambda: _ziwei_native.NativeZiweiDataCatalog(DEFAULT_PROFILE), 15, 4),
        "compose_context": (lambda: _ziwei_native.NativeZiweiContext(capsule, {}, []), 15, 50),
        "create_chart": (lambda: context.create_chart(FACTS, instant, local, 0), 15, 5000),
        "create_chart_calendar": (
            lambda: context.create_chart_calendar(calendar, instant, local, 0, 0.0, 0, options),
            15,
            5000,
        ),
        "create_chart_calendar, apparent time": (
            lambda: context.create_chart_calendar(calendar, instant, local, 2, 2.03, 0, options),
            15,
            2000,
        ),
        "step_clock": (
            lambda: _ziwei_native.step_clock(calendar, instant, local, 0, 0.0, True, 0, 1),
            15,
            10000,
        ),
        "step_clock, apparent time": (
            lambda: _ziwei_native.step_clock(calendar, instant, local, 2, 2.03, True, 0, 1),
            15,
            2000,
        ),
        "casting_number": (lambda: context.casting(1, 123456, 0, 0, -1), 15, 5000),
        "modify": (lambda: chart.modify(EDIT), 15, 5000),
    }
    print(f"default profile: {context.star_count} stars")
    for name, (call, repeat, batch) in benchmarks.items():
        if selected and name not in selected:
            continue
        call()
        report(name, measure(call, repeat, batch))


if __name__ == "__main__":
    main(sys.argv[1:])
