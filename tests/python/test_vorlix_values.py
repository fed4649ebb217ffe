"""The base package's value classes: fields, equality, repr and datetime conversions."""

from __future__ import annotations

import datetime as dt

import pytest

from vorlix._native import CalendarDateTime, SplitJulianDate

UTC = dt.timezone.utc


@pytest.mark.parametrize(
    ("moment", "jd"),
    [
        (dt.datetime(2000, 1, 1, 12, 0, tzinfo=UTC), 2451545.0),
        (dt.datetime(1970, 1, 1, tzinfo=UTC), 2440587.5),
        (dt.datetime(2000, 1, 1, 20, 0, tzinfo=dt.timezone(dt.timedelta(hours=8))), 2451545.0),
        (dt.datetime(1600, 3, 1, 6, tzinfo=UTC), 2305507.75),
    ],
    ids=["j2000", "unix-epoch", "utc-plus-8", "year-1600"],
)
def test_instant_from_aware_datetime(moment, jd):
    instant = SplitJulianDate.from_datetime(moment)
    assert instant.jd1 + instant.jd2 == pytest.approx(jd, abs=1e-9)
    assert instant.jd1 % 1 == 0.5, "jd1 is the midnight of the UTC day"
    assert instant.to_datetime() == moment


def test_instant_round_trips_microseconds():
    moment = dt.datetime(1987, 11, 30, 23, 59, 59, 999999, tzinfo=UTC)
    assert SplitJulianDate.from_datetime(moment).to_datetime() == moment
    # Any split of the same instant converts to the same datetime.
    assert SplitJulianDate(2451545.0, 0.25).to_datetime() == SplitJulianDate(
        2451544.5, 0.75
    ).to_datetime()


def test_instant_conversion_errors():
    with pytest.raises(ValueError, match="timezone-aware"):
        SplitJulianDate.from_datetime(dt.datetime(2000, 1, 1))
    with pytest.raises(TypeError):
        SplitJulianDate.from_datetime("2000-01-01")
    with pytest.raises(ValueError):
        SplitJulianDate(float("nan")).to_datetime()
    with pytest.raises(ValueError):
        SplitJulianDate(0.0).to_datetime()


def test_civil_values():
    civil = CalendarDateTime(2024, 2, 29, 23, 59, 30.25)
    assert (civil.year, civil.month, civil.day, civil.hour, civil.minute, civil.second) == (
        2024, 2, 29, 23, 59, 30.25)
    assert civil == CalendarDateTime(2024, 2, 29, 23, 59, 30.25)
    assert civil != CalendarDateTime(2024, 2, 29, 23, 59, 30.5)
    assert repr(civil) == "CalendarDateTime(2024, 2, 29, 23, 59, 30.25)"
    assert CalendarDateTime(2000, 1, 1) == CalendarDateTime(2000, 1, 1, 0, 0, 0.0)
    assert civil.to_datetime() == dt.datetime(2024, 2, 29, 23, 59, 30, 250000)
    assert CalendarDateTime.from_datetime(dt.datetime(1999, 12, 31, 8, 5, 1, 500000)) == (
        CalendarDateTime(1999, 12, 31, 8, 5, 1.5))
    with pytest.raises(ValueError, match="naive"):
        CalendarDateTime.from_datetime(dt.datetime(2000, 1, 1, tzinfo=UTC))
    with pytest.raises(AttributeError):
        civil.year = 2025


def test_instant_values():
    instant = SplitJulianDate(2451545.0, 0.125)
    assert (instant.jd1, instant.jd2) == (2451545.0, 0.125)
    assert SplitJulianDate(2451545.0) == SplitJulianDate(2451545.0, 0.0)
    assert repr(instant) == "SplitJulianDate(jd1=2451545, jd2=0.125)"
    assert len({instant, SplitJulianDate(2451545.0, 0.125)}) == 1
