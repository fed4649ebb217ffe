"""Reverse lookup: reverse_calendar finds births drawn forward, reports a run of equal charts
once, lays out its matches, and checks its arguments in order."""

from __future__ import annotations

import datetime as dt

import pytest

import vorlix
import vorlix.errors

CST = dt.timezone(dt.timedelta(hours=8))
DEFAULT_OPTIONS = [0, 2, 0, 1, 1, 1]
TARGET_KEYS = ["lucun", "hongluan", "zuofu", "youbi", "wenchang", "wenqu", "santai", "bazuo",
               "ziwei"]
ANY = [-1] * 9


def cst_instant(*fields):
    return vorlix._native.SplitJulianDate.from_datetime(dt.datetime(*fields, tzinfo=CST))


def civil(*fields):
    return vorlix._native.CalendarDateTime(*fields)


def reading(local):
    return (local.year, local.month, local.day, local.hour, local.minute, local.second)


def targets_of(context, chart, **only):
    """The nine target branches of a chart, or -1 except for the keys named in `only`."""
    branches = [chart.star_position(context.find_star(key)) for key in TARGET_KEYS]
    if only:
        return [b if key in only else -1 for key, b in zip(TARGET_KEYS, branches)]
    return branches


def reverse(context, calendar, start, end, targets, options=DEFAULT_OPTIONS, gender=0,
            clock_mode=-1):
    matches, _ = context.reverse_calendar(calendar, cst_instant(*start), cst_instant(*end),
                                          civil(*start), clock_mode, 0.0, gender, options,
                                          targets)
    return matches


@pytest.mark.parametrize("clock_mode", [-1, 0], ids=["local time given", "zone clock"])
def test_finds_a_birth_drawn_forward(default_context, calendar, clock_mode):
    chart, _ = default_context.create_chart_calendar(
        calendar, cst_instant(2024, 3, 15, 10, 30), civil(2024, 3, 15, 10, 30), -1, 0.0, 1,
        DEFAULT_OPTIONS
    )
    matches = reverse(default_context, calendar, (2024, 3, 13), (2024, 3, 17),
                      targets_of(default_context, chart), gender=1, clock_mode=clock_mode)
    found = [m for m in matches if reading(m[1])[:5] == (2024, 3, 15, 9, 0)]
    assert len(found) == 1
    instant, local, lunar, hour_branch, segment = found[0]
    assert isinstance(instant, vorlix._native.SplitJulianDate)
    assert instant.to_datetime() == dt.datetime(2024, 3, 15, 1, tzinfo=dt.timezone.utc)
    assert reading(local) == (2024, 3, 15, 9, 0, 0.0)
    assert list(lunar.items()) == [("year", 2024), ("month", 2), ("day", 6), ("is_leap", False),
                                   ("month_name", 0), ("month_days", 30)]
    assert (hour_branch, segment) == (5, 0)


def test_a_run_of_equal_charts_is_reported_once(default_context, calendar):
    # Chunfen 2024 at 11:06 CST: the walk stops there and finds the chart of 11:00 again.
    chart, _ = default_context.create_chart_calendar(
        calendar, cst_instant(2024, 3, 20, 11), civil(2024, 3, 20, 11), -1, 0.0, 0,
        DEFAULT_OPTIONS
    )
    matches = reverse(default_context, calendar, (2024, 3, 20, 11), (2024, 3, 20, 12, 59),
                      targets_of(default_context, chart, ziwei=True))
    assert [reading(m[1])[:5] for m in matches] == [(2024, 3, 20, 11, 0)]


@pytest.mark.parametrize(
    ("rat_hour_mode", "moments"),
    [(0, [(21, 0), (23, 1), (1, 0)]), (1, [(21, 0), (23, 3), (0, 2), (1, 0)])],
    ids=["mode 0: one zi hour", "mode 1: split at midnight"],
)
def test_the_zi_hour_halves_in_rat_hour_mode_1(default_context, calendar, rat_hour_mode,
                                               moments):
    options = [rat_hour_mode, 2, 0, 1, 1, 1]
    chart, _ = default_context.create_chart_calendar(
        calendar, cst_instant(2024, 3, 15, 12), civil(2024, 3, 15, 12), -1, 0.0, 0, options
    )
    # Lucun follows the year stem alone, so every new chart of the span matches.
    matches = reverse(default_context, calendar, (2024, 3, 14, 21), (2024, 3, 15, 1, 30),
                      targets_of(default_context, chart, lucun=True), options)
    assert [(m[1].hour, m[4]) for m in matches] == moments


def test_no_match_gives_an_empty_list(default_context, calendar):
    chart, _ = default_context.create_chart_calendar(
        calendar, cst_instant(2024, 3, 15, 10), civil(2024, 3, 15, 10), -1, 0.0, 0,
        DEFAULT_OPTIONS
    )
    lucun = chart.star_position(default_context.find_star("lucun"))
    targets = [(lucun + 1) % 12] + [-1] * 8
    result = default_context.reverse_calendar(
        calendar, cst_instant(2024, 3, 15), cst_instant(2024, 3, 16), civil(2024, 3, 15), -1,
        0.0, 0, DEFAULT_OPTIONS, targets
    )
    assert result[0] == []
    assert isinstance(result[1], int)


def test_a_star_missing_from_the_profile_never_matches(small_context, calendar):
    assert small_context.find_star("hongluan") == -1
    assert reverse(small_context, calendar, (2024, 3, 15), (2024, 3, 16), [-1, 0] + [-1] * 7) == []


class CountingCalendar:
    def __init__(self):
        self.calls = 0
        self.calendar = vorlix.ChineseCalendar()

    def _core_context_capsule(self):
        self.calls += 1
        return self.calendar._core_context_capsule()


@pytest.mark.parametrize(
    ("gender", "clock_mode", "options", "targets", "message"),
    [
        (0, 9, [0], [0] * 8, "^invalid reverse request$"),
        (2, 9, [0], [0] * 9, "^invalid reverse request$"),
        (-1, 0, DEFAULT_OPTIONS, [0] * 9, "^invalid reverse request$"),
        (0, 0, DEFAULT_OPTIONS, [0] * 10, "^invalid reverse request$"),
        (0, 3, [0], [0] * 9, "^invalid Ziwei clock mode$"),
        (0, -2, DEFAULT_OPTIONS, [0] * 9, "^invalid Ziwei clock mode$"),
        (0, 0, [0, 2, 0, 1, 1], [0] * 9, "^six birth options required$"),
        (0, 0, [0, 2, 0, 1, 1, 2], [0] * 9, "^invalid Ziwei birth option$"),
    ],
    ids=[
        "eight targets before the clock",
        "gender 2 before the clock",
        "gender -1",
        "ten targets",
        "clock mode 3 before the options",
        "clock mode -2",
        "five options",
        "boundary 2",
    ],
)
def test_validation_order_leaves_the_calendar_alone(small_context, gender, clock_mode, options,
                                                    targets, message):
    counting = CountingCalendar()
    with pytest.raises(ValueError, match=message):
        small_context.reverse_calendar(counting, cst_instant(2024, 1, 1), cst_instant(2024, 1, 2),
                                       civil(2024, 1, 1), clock_mode, 0.0, gender, options,
                                       targets)
    assert counting.calls == 0


@pytest.mark.parametrize(
    ("start", "end", "targets", "clock_value"),
    [
        ((2024, 1, 1), (2024, 1, 2), ANY, 0.0),
        ((2024, 1, 2), (2024, 1, 1), [0] + [-1] * 8, 0.0),
        ((2024, 1, 1), (2024, 1, 2), [12] + [-1] * 8, 0.0),
        ((2024, 1, 1), (2024, 1, 2), [0] + [-1] * 8, 3.2),
    ],
    ids=["all targets -1", "end before start", "target 12", "longitude beyond pi"],
)
def test_engine_refusals_carry_the_reverse_label(default_context, calendar, start, end, targets,
                                                 clock_value):
    clock_mode = 1 if clock_value else -1
    with pytest.raises(vorlix.errors.VorlixError) as caught:
        default_context.reverse_calendar(calendar, cst_instant(*start), cst_instant(*end),
                                         civil(*start), clock_mode, clock_value, 0,
                                         DEFAULT_OPTIONS, targets)
    assert (caught.value.label, caught.value.code) == ("Ziwei reverse lookup", -1)


def test_arguments_are_positional(default_context, calendar):
    with pytest.raises(TypeError):
        default_context.reverse_calendar(
            calendar=calendar, start_utc=cst_instant(2024, 1, 1), end_utc=cst_instant(2024, 1, 1),
            virtual_time=civil(2024, 1, 1), clock_mode=-1, clock_value=0.0, gender=0,
            birth_options=DEFAULT_OPTIONS, targets=[0] + [-1] * 8,
        )


# A long lookup runs without the interpreter lock and stops at Ctrl-C. The child process walks
# 1601-2400 (about ten seconds), is sent SIGINT once it has started, and must raise
# KeyboardInterrupt promptly; the context then still answers a short lookup.
LONG_LOOKUP = r"""
import datetime as dt, sys, threading, time
import _ziwei_native, vorlix
from vorlix._native import CalendarDateTime, SplitJulianDate
catalog = _ziwei_native.NativeZiweiDataCatalog(sys.argv[1])
context = _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])
calendar = vorlix.ChineseCalendar()
def at(*fields):
    return SplitJulianDate.from_datetime(dt.datetime(*fields, tzinfo=dt.timezone.utc))
def lookup(start, end):
    return context.reverse_calendar(calendar, at(*start), at(*end), CalendarDateTime(*start),
                                    0, 0.0, 0, [0, 2, 0, 1, 1, 1], [-1] * 8 + [0])[0]
ticks = []
def tick():
    while len(ticks) < 1000000:
        ticks.append(1)
        time.sleep(0.001)
threading.Thread(target=tick, daemon=True).start()
print("started", flush=True)
begin = time.monotonic()
try:
    lookup((1601, 1, 1), (2400, 12, 1))
    print("finished", flush=True)
except KeyboardInterrupt:
    print(f"interrupted {time.monotonic() - begin:.3f} {len(ticks)}", flush=True)
print("after", len(lookup((2024, 3, 1), (2024, 3, 5))) > 0, flush=True)
"""


def test_a_long_lookup_stops_at_ctrl_c(tmp_path):
    import signal
    import subprocess
    import sys
    import time

    from conftest import DEFAULT_PROFILE

    script = tmp_path / "long_lookup.py"
    script.write_text(LONG_LOOKUP)
    child = subprocess.Popen([sys.executable, str(script), str(DEFAULT_PROFILE)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline().split()
        stopped_after = time.monotonic() - sent
        # The rest through the same buffered reader: the next line may already sit in its
        # buffer, which communicate() would skip.
        child.wait(timeout=60)
        out, err = child.stdout.read(), child.stderr.read()
    finally:
        child.kill()
        child.stdout.close()
        child.stderr.close()
    assert line[0] == "interrupted", (line, err)
    assert stopped_after < 1.0, f"stopped {stopped_after:.2f} s after Ctrl-C"
    assert int(line[2]) > 100, "another thread ran while the lookup walked"
    assert out == "after True\n", err
