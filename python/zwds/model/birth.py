"""Births given as ISO local date-times with a UTC offset, and natal charts drawn from them."""

from __future__ import annotations

import datetime as dt
from typing import Any

from .moments import FIRST_DATE, LAST_DATE, RANGE_TEXT, calendar_for

# rat_hour_mode, leap_month_strategy, chart_mode, wu_hu_dun_boundary, sihua_boundary,
# body_master_boundary: the traditional school's birth conventions.
BIRTH_OPTIONS = (0, 2, 0, 1, 1, 1)
ZONE_CLOCK = 0  # the chart's local time is the calendar's zone time


class BirthError(ValueError):
    """A birth moment that cannot be charted; the message is meant for the user."""


def parse_birth(text: str) -> dt.datetime:
    """An aware datetime from an ISO local date-time with its UTC offset, checked against the
    supported range (e.g. "1990-05-17T14:30+08:00")."""
    try:
        moment = dt.datetime.fromisoformat(text)
    except ValueError:
        raise BirthError(
            f"invalid birth time '{text}': expected an ISO local date-time with its UTC offset, "
            "such as 1990-05-17T14:30+08:00"
        ) from None
    offset = moment.utcoffset()
    if offset is None:
        raise BirthError(f"birth time '{text}' needs its UTC offset, such as +08:00")
    if offset % dt.timedelta(minutes=1):
        raise BirthError(f"UTC offset of '{text}' must be a whole number of minutes")
    if not FIRST_DATE <= moment.date() <= LAST_DATE:
        raise BirthError(
            f"birth time '{text}' is outside the supported range ({RANGE_TEXT}, local dates)"
        )
    return moment


def zone_offset_minutes(moment: dt.datetime) -> int:
    """The UTC offset of an aware datetime in whole minutes."""
    return moment.utcoffset() // dt.timedelta(minutes=1)


def chart_from_moment(moment: dt.datetime, gender: int, context: Any = None) -> Any:
    """The natal chart of a birth at an aware local datetime, with the school's birth options."""
    from vorlix._native import CalendarDateTime, SplitJulianDate

    from .profile import default_context

    if context is None:
        context = default_context()
    chart, _ = context.create_chart_calendar(
        calendar_for(zone_offset_minutes(moment)),
        SplitJulianDate.from_datetime(moment),
        CalendarDateTime.from_datetime(moment.replace(tzinfo=None)),
        ZONE_CLOCK,
        0.0,
        gender,
        list(BIRTH_OPTIONS),
    )
    return chart



def lunar_date(moment: dt.datetime) -> dict[str, Any]:
    """The lunar date a chart counts for a birth ("year", "month", "day", "is_leap"): with the
    school's rat-hour rule the hour 23:00-24:00 belongs to the next day."""
    local = moment.replace(tzinfo=None)
    if local.hour == 23:
        local += dt.timedelta(hours=1)
    calendar = calendar_for(zone_offset_minutes(moment))
    found = calendar.lunar_date(local.year, local.month, local.day)
    return {key: found[key] for key in ("year", "month", "day", "is_leap")}
