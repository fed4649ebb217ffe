"""Benchmarks of the Python surface: median time per call and calls per second.

Run from the repository root after installing the project:
    .venv/bin/python bench/python_bench.py [--cpu] [name ...]
--cpu measures CPU time instead of wall time (steadier on a shared machine): this process's,
and for the whole-process benchmark its child's.
"""

from __future__ import annotations

import contextlib
import io
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import _ziwei_native
import zwds
import zwds.model.birth
import zwds.model.profile
import zwds._core
from vorlix import ChineseCalendar
from vorlix._native import CalendarDateTime, SplitJulianDate
from zwds.cli import main as zwds_main
from zwds.draw.view import chart_view
from zwds.draw.grid import render_view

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


def cpu_time_ns() -> int:
    """CPU time of this process and of its finished children, in nanoseconds."""
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return time.process_time_ns() + round((children.ru_utime + children.ru_stime) * 1e9)


CLOCK = time.perf_counter_ns  # --cpu: cpu_time_ns


def measure(call, repeat: int, batch: int) -> float:
    """Median seconds per call over `repeat` batches of `batch` calls."""
    samples = []
    for _ in range(repeat):
        start = CLOCK()
        for _ in range(batch):
            call()
        samples.append((CLOCK() - start) / batch / 1e9)
    return statistics.median(samples)


def report(name: str, seconds: float) -> None:
    if seconds >= 1e-3:
        shown = f"{seconds * 1e3:9.3f} ms"
    else:
        shown = f"{seconds * 1e6:9.3f} us"
    print(f"{name:44s} {shown}   {1 / seconds:14,.0f} calls/s")


def zwds_cold_context() -> None:
    """zwds.default_context() in a fresh process: load the shipped profile, then compose."""
    zwds.model.profile.default_catalog.cache_clear()
    zwds.model.profile._plain_context.cache_clear()
    zwds.default_context()


def zwds_chart_command(*options: str) -> None:
    """`zwds chart` for a sample birth, output discarded: parse, chart from the moment through
    the calendar, summary, drawing (the default context and calendar already made)."""
    with contextlib.redirect_stdout(io.StringIO()):
        zwds_main(["chart", "1990-05-17T14:30+08:00", "--gender", "female", *options])


def zwds_chart_command_cold() -> None:
    """`zwds chart` as the first command of a process: profile, context and calendar made anew."""
    zwds.model.profile.default_catalog.cache_clear()
    zwds.model.profile._plain_context.cache_clear()
    zwds.model.birth.calendar_for.cache_clear()
    zwds_chart_command()


# The compiled profile cache of these benchmarks (zwds.default_catalog's too), apart from the
# user's.
CACHE_HOME = tempfile.mkdtemp(prefix="zwds-bench-cache-")
os.environ["XDG_CACHE_HOME"] = CACHE_HOME


def zwds_process(*options: str) -> None:
    """`zwds chart` for a sample birth as a whole new process (the profile's cache entry
    present, written by the first run), output discarded."""
    command = pathlib.Path(sys.executable).with_name("zwds")
    subprocess.run([str(command), "chart", "1990-05-17T14:30+08:00", "--gender", "female",
                    *options], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, XDG_CACHE_HOME=CACHE_HOME))


def main(selected: list[str]) -> None:
    catalog = _ziwei_native.NativeZiweiDataCatalog(DEFAULT_PROFILE)
    capsule = catalog._core_context_capsule()
    context = _ziwei_native.NativeZiweiContext(capsule, {}, [])
    instant = SplitJulianDate(2450617.5, 0.25)
    local = CalendarDateTime(1997, 6, 21, 6, 0, 0.0)
    calendar = ChineseCalendar()  # warmed by the first call of each benchmark
    options = [0, 2, 0, 1, 1, 1]
    chart = context.create_chart(FACTS, instant, local, 0)
    flow_chart, _ = context.create_chart_calendar(calendar, instant, local, 0, 0.0, 0, options)
    target = SplitJulianDate(2460379.5, 0.25)  # 2024-03-10 06:00 UTC
    target_local = CalendarDateTime(2024, 3, 10, 14, 0, 0.0)
    sample = zwds.chart("1997-06-21T14:00+08:00", "male")
    # One month of births (about 370 moments), ziwei requested on wu.
    month_start = SplitJulianDate(2460384.5, 0.0)  # 2024-03-15 00:00 UTC
    month_end = SplitJulianDate(2460414.5, 0.0)  # 2024-04-14 00:00 UTC
    month_local = CalendarDateTime(2024, 3, 15, 8, 0, 0.0)
    reverse_targets = [-1] * 8 + [6]
    birth, target_text = "1990-05-17T14:30+08:00", "2024-06-01T12:00+08:00"
    model = zwds.chart(birth, "female")
    horoscope = model.horoscope(target_text)
    benchmarks = {
        "load_profile": (lambda: _ziwei_native.NativeZiweiDataCatalog(DEFAULT_PROFILE), 15, 4),
        "load_profile_cached": (
            lambda: zwds._core.load_catalog_cached(DEFAULT_PROFILE, CACHE_HOME + "/vorlix-ziwei"),
            15,
            20,
        ),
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
        "reverse_calendar": (
            lambda: context.reverse_calendar(calendar, month_start, month_end, month_local, -1,
                                             0.0, 0, options, reverse_targets),
            5,
            1,
        ),
        "casting_number": (lambda: context.casting(1, 123456, 0, 0, -1), 15, 5000),
        "modify": (lambda: chart.modify(EDIT), 15, 5000),
        "set_flow_calendar": (
            lambda: flow_chart.set_flow_calendar(
                calendar, target, target_local, -1, 0.0, 1, 0, 0, 0, 4
            ),
            15,
            2000,
        ),
        "zwds.chart": (lambda: zwds.chart(birth, "female"), 15, 2000),
        "zwds.chart, palaces read": (lambda: zwds.chart(birth, "female").palaces, 15, 500),
        "Chart.to_dict": (lambda: model.to_dict(), 15, 1000),
        "Chart.horoscope": (lambda: model.horoscope(target_text), 15, 1000),
        "Horoscope.to_dict": (lambda: horoscope.to_dict(), 15, 1000),
        "Chart.to_text": (lambda: model.to_text(), 15, 200),
        "zwds_load_and_compose": (zwds_cold_context, 9, 2),
        "zwds_chart_summary": (lambda: zwds.chart_summary(chart, context), 15, 200),
        "zwds_render_grid": (lambda: render_view(chart_view(sample), "full"), 15, 200),
        "zwds_chart_command": (zwds_chart_command, 15, 100),
        "zwds_chart_command --json": (lambda: zwds_chart_command("--json"), 15, 100),
        "zwds_chart_command, cold": (zwds_chart_command_cold, 9, 1),
        "zwds chart, whole process": (zwds_process, 9, 1),
    }
    print(f"default profile: {context.star_count} stars")
    for name, (call, repeat, batch) in benchmarks.items():
        if selected and name not in selected:
            continue
        call()
        report(name, measure(call, repeat, batch))


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if "--cpu" in arguments:
        arguments.remove("--cpu")
        CLOCK = cpu_time_ns
    main(arguments)
