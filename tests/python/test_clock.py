"""The chart clock from Python: the calendar class, clock_time, step_clock and the calendar
object's context capsule as the calendar-driven operations take it."""

from __future__ import annotations

import datetime as dt
import gc
import math

import pytest

import vorlix
import vorlix.errors
from conftest import SMALL_PROFILE

UTC = dt.timezone.utc
CST = dt.timezone(dt.timedelta(hours=8))


def instant(*fields):
    """The instant of a UTC reading."""
    return vorlix._native.SplitJulianDate.from_datetime(dt.datetime(*fields, tzinfo=UTC))


def civil(*fields):
    return vorlix._native.CalendarDateTime(*fields)


def seconds_between(a, b):
    return ((a.jd1 - b.jd1) + (a.jd2 - b.jd2)) * 86400.0


def test_calendar_class_and_its_context_capsule(native):
    assert vorlix.ChineseCalendar().zone_offset_minutes == 480
    assert vorlix.ChineseCalendar(zone_offset_minutes=-300).zone_offset_minutes == -300
    with pytest.raises(ValueError, match="zone offset"):
        vorlix.ChineseCalendar(1441)
    calendar = vorlix.ChineseCalendar(0)
    capsule = calendar._core_context_capsule()
    assert type(capsule).__name__ == "PyCapsule"

    class Holder:
        def _core_context_capsule(self):
            return capsule

    # The capsule alone keeps the context alive.
    del calendar
    gc.collect()
    local, _ = native.clock_time(Holder(), False, instant(2001, 2, 3, 4, 5), 0, 0.0)
    assert local == civil(2001, 2, 3, 4, 5, 0.0)


@pytest.mark.parametrize(
    ("utc", "clock_mode", "clock_value", "local"),
    [
        ((2000, 1, 1), 0, 0.0, (2000, 1, 1, 8)),
        ((2000, 1, 1), 0, math.nan, (2000, 1, 1, 8)),
        ((2023, 12, 31, 21), 1, math.pi / 2, (2024, 1, 1, 3)),
        ((2000, 3, 1, 6), 1, -math.pi, (2000, 2, 29, 18)),
    ],
    ids=["zone time", "zone time ignores its value", "pi/2 east is six hours", "pi west"],
)
def test_clock_time_of_an_instant(native, calendar, utc, clock_mode, clock_value, local):
    result = native.clock_time(calendar, False, instant(*utc), clock_mode, clock_value)
    assert result == (civil(*local), 0)


# Half hours read exactly: the split into hours, minutes and seconds rounds the Julian date's
# representation error away (to the nanosecond) instead of giving 12:29:59.99999999999.
@pytest.mark.parametrize(
    ("utc", "clock_mode", "clock_value", "local"),
    [
        ((1990, 5, 17, 6, 30), 1, math.pi / 2, (1990, 5, 17, 12, 30)),
        ((1990, 5, 17, 6, 30), 0, 0.0, (1990, 5, 17, 14, 30)),
        ((2024, 2, 9, 15, 30), 1, math.pi / 2, (2024, 2, 9, 21, 30)),
        ((2024, 2, 9, 15, 30), 0, 0.0, (2024, 2, 9, 23, 30)),
        ((1650, 7, 1, 23, 30), 1, -math.pi / 4, (1650, 7, 1, 20, 30)),
        ((2399, 12, 31, 11, 30), 1, math.pi, (2399, 12, 31, 23, 30)),
    ],
    ids=["mean time 1990", "zone time 1990", "mean time 2024", "zone time 2024",
         "mean time 1650, west", "mean time 2399 at pi"],
)
def test_clock_time_of_exact_half_hours(native, calendar, utc, clock_mode, clock_value, local):
    got, _ = native.clock_time(calendar, False, instant(*utc), clock_mode, clock_value)
    assert got == civil(*local, 0.0)
    assert got.to_datetime() == dt.datetime(*local)


@pytest.mark.parametrize(
    ("second", "expected"),
    [
        (59.9999994, dt.datetime(2000, 1, 1, 23, 59, 59, 999999)),
        (59.9999996, dt.datetime(2000, 1, 2, 0, 0, 0)),
        (0.0000004, dt.datetime(2000, 1, 1, 23, 59, 0)),
        (29.9999996, dt.datetime(2000, 1, 1, 23, 59, 30)),
        (12.3456784, dt.datetime(2000, 1, 1, 23, 59, 12, 345678)),
        (12.3456786, dt.datetime(2000, 1, 1, 23, 59, 12, 345679)),
    ],
    ids=["below the carry", "carries into the next day", "down to the minute", "up to the half",
         "down", "up"],
)
def test_to_datetime_rounds_to_the_nearest_microsecond(second, expected):
    assert civil(2000, 1, 1, 23, 59, second).to_datetime() == expected


@pytest.mark.parametrize("clock", [(0, 0.0), (1, 2.5), (2, -1.1), (2, math.pi)], ids=str)
def test_clock_time_round_trip(native, calendar, clock):
    for k in range(12):
        start = instant(1900 + 17 * k, 1 + k, 3 + 2 * k, k, 7 * k % 60, 11)
        local, _ = native.clock_time(calendar, False, start, *clock)
        back, bridge_value = native.clock_time(calendar, True, local, *clock)
        assert isinstance(back, vorlix._native.SplitJulianDate)
        assert abs(seconds_between(back, start)) < 1e-4
        assert bridge_value == 0


def test_clock_time_errors(native, calendar):
    moment = instant(2000, 1, 1)
    with pytest.raises(ValueError, match="^explicit clock required$"):
        native.clock_time(calendar, False, moment, -1, 0.0)
    with pytest.raises(ValueError, match="^invalid Ziwei clock mode$"):
        native.clock_time(calendar, False, moment, 3, 0.0)
    with pytest.raises(RuntimeError):
        native.clock_time(calendar, True, moment, 0, 0.0)
    for from_local in (False, True):
        with pytest.raises(RuntimeError):
            native.clock_time(calendar, from_local, None, 0, 0.0)
    for longitude in (3.2, math.nan):
        with pytest.raises(vorlix.errors.VorlixError) as caught:
            native.clock_time(calendar, False, moment, 1, longitude)
        assert (caught.value.label, caught.value.name) == (
            "Ziwei chart time",
            "VORLIX_ERROR_INVALID_ARGUMENT",
        )
    with pytest.raises(TypeError):
        native.clock_time(
            calendar=calendar, from_local=False, value=moment, clock_mode=0, clock_value=0.0
        )


# Stepping across the zi hour, without a clock (mode -1) from a local reading.
@pytest.mark.parametrize(
    ("rat_hour_mode", "direction", "start", "end", "segment"),
    [
        (1, 1, (2024, 2, 9, 23), (2024, 2, 10, 0), 2),
        (1, 1, (2024, 2, 10, 0), (2024, 2, 10, 1), 0),
        (2, 1, (2024, 2, 9, 23), (2024, 2, 10, 0), 2),
        (2, -1, (2024, 2, 10, 0), (2024, 2, 9, 23), 3),
        (2, -1, (2024, 2, 10, 1), (2024, 2, 10, 0), 2),
        (0, 1, (2024, 2, 9, 23), (2024, 2, 10, 1), 0),
        (0, 1, (2024, 2, 9, 21), (2024, 2, 9, 23), 1),
        (0, -1, (2024, 2, 10, 1), (2024, 2, 9, 23), 1),
    ],
    ids=[
        "mode 1 from 23:00",
        "mode 1 from 00:00",
        "mode 2 from 23:00",
        "mode 2 back from 00:00",
        "mode 2 back from 01:00",
        "mode 0 from 23:00",
        "mode 0 into zi",
        "mode 0 back into zi",
    ],
)
def test_step_clock_across_the_zi_hour(native, calendar, rat_hour_mode, direction, start, end,
                                       segment):
    start_instant = instant(*start)  # any instant: without a clock it moves with the reading
    new_instant, local, got_segment, bridge_value = native.step_clock(
        calendar, start_instant, civil(*start), -1, 0.0, True, rat_hour_mode, direction
    )
    assert (local, got_segment, bridge_value) == (civil(*end), segment, 0)
    hours = (dt.datetime(*end) - dt.datetime(*start)).total_seconds()
    assert seconds_between(new_instant, start_instant) == pytest.approx(hours, abs=1e-6)

    # The same step with the zone clock reads the local time from the instant.
    zoned = vorlix._native.SplitJulianDate.from_datetime(dt.datetime(*start, tzinfo=CST))
    new_instant, local, got_segment, _ = native.step_clock(
        calendar, zoned, civil(1999, 1, 1), 0, 0.0, True, rat_hour_mode, direction
    )
    assert (local.to_datetime(), got_segment) == (dt.datetime(*end), segment)
    assert seconds_between(new_instant, zoned) == pytest.approx(hours, abs=1e-6)


def test_step_clock_by_day(native, calendar):
    start = instant(2024, 2, 28, 16, 45)
    new_instant, local, segment, _ = native.step_clock(
        calendar, start, civil(2024, 2, 29, 0, 45), 0, 0.0, False, 7, 1
    )
    assert (local, segment) == (civil(2024, 3, 1, 0, 45), 0), "rat-hour mode unused by day"
    assert seconds_between(new_instant, start) == pytest.approx(86400.0, abs=1e-6)
    # Apparent time: one day back on the local clock, and the earliest instant reading it.
    new_instant, local, _, _ = native.step_clock(
        calendar, start, civil(1999, 1, 1), 2, 0.3, False, 0, -1
    )
    start_local, _ = native.clock_time(calendar, False, start, 2, 0.3)
    assert local.to_datetime() == start_local.to_datetime() - dt.timedelta(days=1)
    reading, _ = native.clock_time(calendar, False, new_instant, 2, 0.3)
    ahead = (reading.to_datetime() - local.to_datetime()).total_seconds()
    assert -2e-6 <= ahead <= 1e-5  # both readings rounded to the microsecond


@pytest.mark.parametrize(
    ("by_double_hour", "rat_hour_mode", "direction"),
    [(True, 0, 0), (False, 0, 0), (True, 0, 2), (True, 3, 1), (True, -1, 1)],
    ids=["direction 0", "direction 0 by day", "direction 2", "rat-hour mode 3", "mode -1"],
)
def test_step_clock_engine_rejections(native, calendar, by_double_hour, rat_hour_mode, direction):
    with pytest.raises(vorlix.errors.VorlixError) as caught:
        native.step_clock(calendar, instant(2024, 1, 1), civil(2024, 1, 1, 8), -1, 0.0,
                          by_double_hour, rat_hour_mode, direction)
    assert (caught.value.label, caught.value.code, caught.value.name) == (
        "Ziwei clock navigation",
        -1,
        "VORLIX_ERROR_INVALID_ARGUMENT",
    )


def test_step_clock_checks_the_clock_mode(native, calendar):
    for mode in (-2, 3):
        with pytest.raises(ValueError, match="^invalid Ziwei clock mode$"):
            native.step_clock(calendar, instant(2024, 1, 1), civil(2024, 1, 1), mode, 0.0,
                              True, 0, 1)


# The calendar object as every calendar-driven operation takes it.
class FakeCalendar:
    def __init__(self, result=None, error=None):
        self.result, self.error, self.calls = result, error, 0

    def _core_context_capsule(self):
        self.calls += 1
        if self.error is not None:
            raise self.error
        return self.result


@pytest.fixture(params=["clock_time", "step_clock", "create_chart_calendar"])
def operation(request, native, small_context):
    start, local = instant(2024, 1, 1), civil(2024, 1, 1, 8)
    calls = {
        "clock_time": lambda cal: native.clock_time(cal, False, start, 0, 0.0),
        "step_clock": lambda cal: native.step_clock(cal, start, local, 0, 0.0, True, 0, 1),
        "create_chart_calendar": lambda cal: small_context.create_chart_calendar(
            cal, start, local, 0, 0.0, 0, [0, 2, 0, 1, 1, 1]
        ),
    }
    return calls[request.param]


def test_context_capsule_that_is_an_int(operation):
    with pytest.raises(TypeError, match="^Object of type 'int' is not an instance of 'capsule'$"):
        operation(FakeCalendar(result=7))


def test_context_capsule_of_another_name(operation, native):
    catalog = native.NativeZiweiDataCatalog(str(SMALL_PROFILE))
    with pytest.raises(ValueError, match="incorrect name"):
        operation(FakeCalendar(result=catalog._core_context_capsule()))


def test_context_capsule_method_errors_propagate(operation):
    with pytest.raises(KeyError):
        operation(FakeCalendar(error=KeyError("no context")))
    with pytest.raises(AttributeError):
        operation(object())
