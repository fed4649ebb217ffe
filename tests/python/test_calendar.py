"""The stand-in's Python calendar: lunar dates, solar terms and four pillars."""

from __future__ import annotations

import csv
import ctypes
import datetime as dt
import gc
import random
import weakref

import pytest

from conftest import DATA
from vorlix import ChineseCalendar
from vorlix._native import CalendarDateTime, SplitJulianDate

CST = dt.timezone(dt.timedelta(hours=8))


def read_table(name: str) -> list[dict]:
    with open(DATA / "calendar" / name, encoding="utf-8") as table:
        return list(csv.DictReader(table, delimiter="\t"))


MONTHS = read_table("lunar_months_1900_2100.tsv")
TERMS = read_table("solar_terms_1900_2100.tsv")


@pytest.fixture(scope="module")
def calendar():
    return ChineseCalendar()


def test_lunar_dates_of_sampled_months_match_the_reference(calendar):
    rng = random.Random(1997)
    for row in rng.sample(MONTHS, 300):
        first = dt.date.fromisoformat(row["first_day"])
        day = rng.randrange(1, int(row["days"]) + 1)
        civil = first + dt.timedelta(days=day - 1)
        expected = {
            "year": int(row["lunar_year"]),
            "month": int(row["month"]),
            "day": day,
            "is_leap": row["leap"] == "1",
            "month_days": int(row["days"]),
        }
        got = calendar.lunar_date(civil.year, civil.month, civil.day)
        assert got == expected, row


@pytest.mark.parametrize(
    ("day", "lunar"),
    [
        (dt.date(1914, 11, 16), (1914, 9, 29)),
        (dt.date(1914, 11, 17), (1914, 10, 1)),
        (dt.date(1916, 2, 3), (1916, 1, 1)),
        (dt.date(1920, 11, 10), (1920, 10, 1)),
        (dt.date(1906, 4, 23), (1906, 3, 30)),
        (dt.date(1906, 4, 24), (1906, 4, 1)),
    ],
    ids=["1914-10 eve", "1914-10", "1916-01", "1920-10", "1906-04 eve", "1906-04 UTC+8"],
)
def test_months_of_1912_1928_start_on_the_beijing_mean_time_day(calendar, day, lunar):
    # The three new moons fall between 23:45:40 and midnight of Beijing mean time (UTC+7:45:40),
    # the first minutes of the next day in UTC+8; 1906's falls 6 minutes after midnight UTC+8
    # and, before the era, starts its month on the UTC+8 day.
    got = calendar.lunar_date(day.year, day.month, day.day)
    assert (got["year"], got["month"], got["day"]) == lunar


def test_solar_terms_of_a_year_are_the_reference_terms(calendar):
    year = 2024
    expected = [row for row in TERMS if row["beijing_time"].startswith(f"{year}-")]
    got = calendar.solar_terms(year)
    assert [index for index, _ in got] == [int(row["term_index"]) for row in expected]
    assert [index for index, _ in got] == list(range(24)), "xiaohan first, in time order"
    largest = 0.0
    for (_, instant), row in zip(got, expected):
        reference = dt.datetime.fromisoformat(row["beijing_time"]).replace(tzinfo=CST)
        largest = max(largest, abs((instant.to_datetime() - reference).total_seconds()))
    print(f"largest solar term error in {year}: {largest:.1f} s (tolerance 60 s)")
    assert largest < 60


@pytest.mark.parametrize(
    ("local", "mode", "expected"),
    [
        # 2000-01-01 is a wu-wu day; noon is a wu hour of that day.
        ((2000, 1, 1, 12, 0), 0, ["ji-mao", "bing-zi", "wu-wu", "wu-wu"]),
        # 23:30 local: mode 0 moves to the next day's zi hour, mode 1 keeps the day with the
        # next day's zi pillar, mode 2 keeps the day and its own zi pillar.
        ((2000, 1, 1, 23, 30), 0, ["ji-mao", "bing-zi", "ji-wei", "jia-zi"]),
        ((2000, 1, 1, 23, 30), 1, ["ji-mao", "bing-zi", "wu-wu", "jia-zi"]),
        ((2000, 1, 1, 23, 30), 2, ["ji-mao", "bing-zi", "wu-wu", "ren-zi"]),
        # The year pillar turns at lichun (2024-02-04 16:27 CST), not at the lunar new year.
        ((2024, 2, 4, 16, 0), 0, ["gui-mao", "yi-chou", "wu-xu", "geng-shen"]),
        ((2024, 2, 4, 17, 0), 0, ["jia-chen", "bing-yin", "wu-xu", "xin-you"]),
    ],
    ids=["noon", "rat-mode-0", "rat-mode-1", "rat-mode-2", "before-lichun", "after-lichun"],
)
def test_four_pillars(calendar, local, mode, expected):
    stems = ("jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui")
    branches = ("zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai")
    moment = dt.datetime(*local, tzinfo=CST)
    pillars = calendar.four_pillars(
        SplitJulianDate.from_datetime(moment), CalendarDateTime(*local), mode
    )
    assert [f"{stems[p >> 4]}-{branches[p & 15]}" for p in pillars] == expected


def test_out_of_range_input_is_refused_clearly(calendar):
    with pytest.raises(ValueError, match="outside the calendar's years 1600..2400"):
        calendar.lunar_date(1599, 12, 31)
    with pytest.raises(ValueError, match="invalid argument"):
        calendar.lunar_date(2023, 2, 29)
    with pytest.raises(ValueError):
        calendar.solar_terms(2401)
    with pytest.raises(ValueError):
        calendar.four_pillars(SplitJulianDate(2451545.0), CalendarDateTime(2000, 1, 1, 12), 3)
    with pytest.raises(ValueError):
        ChineseCalendar(zone_offset_minutes=100000)
    assert ChineseCalendar(zone_offset_minutes=-300).zone_offset_minutes == -300


def capsule_pointer(capsule) -> int:
    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.restype = ctypes.c_void_p
    get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
    return get_pointer(capsule, b"vorlix._native.ChineseCalendarContext.v1")


def test_context_capsule_keeps_its_calendar_alive():
    calendar = ChineseCalendar()
    first, second = calendar._core_context_capsule(), calendar._core_context_capsule()
    assert first is not second
    assert capsule_pointer(first) == capsule_pointer(second) != 0
    alive = weakref.ref(calendar)
    del calendar, second
    gc.collect()
    assert alive() is not None  # the capsule still holds it
    del first
    gc.collect()
    assert alive() is None


def test_context_capsule_of_an_uninitialised_calendar_is_refused():
    unset = ChineseCalendar.__new__(ChineseCalendar)  # never initialised
    with pytest.raises(TypeError, match="__init__"):
        unset._core_context_capsule()
    with pytest.raises(TypeError):
        ChineseCalendar._core_context_capsule(object())
