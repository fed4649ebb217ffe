"""Horoscopes: the five flow layers of a target moment, with the school's small limit."""

from __future__ import annotations

import datetime as dt

from . import _core
from .chart import HOROSCOPE_OPTIONS, Horoscope
from .model import Branch, Decade, SmallLimit, Stem
from .moments import (
    TzLike, clock_arguments, from_local_fields, local_fields, split_julian, to_moment,
)

_BRANCHES = tuple(Branch)
_STEMS = tuple(Stem)

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from .chart import Chart


def horoscope_of(chart: "Chart", at: str | dt.datetime, tz: TzLike) -> "Horoscope":
    """The horoscope of `chart` at the moment `at` (read with the chart's clock)."""
    given = chart._input
    if given is None:
        raise ValueError("a casting chart has no birth: horoscopes need a chart of a birth")
    moment = to_moment(at, tz, "target")
    if moment < given.moment:
        raise ValueError(f"target time {moment.isoformat()} is before the birth "
                         f"({given.moment.isoformat()})")
    calendar, mode, value = clock_arguments(moment, given.clock, given.longitude)
    jd1, jd2 = split_julian(moment)
    fields = local_fields(moment)
    limits, layers = _core.horoscope_data(chart.native, calendar, jd1, jd2, fields, mode, value,
                                          *HOROSCOPE_OPTIONS)
    (birth_year, target_year, month, _effective_month, _sequence, is_leap, day, _hour,
     _segment, decade) = limits
    index, start_age, end_age, start_year, end_year, childhood, branch, stem = decade
    age = target_year - birth_year + 1
    small = chart.small_limit_branch(age)
    local = from_local_fields(fields) if mode != 0 else moment.replace(tzinfo=None)
    return Horoscope(
        chart=chart,
        at=moment,
        local_time=local,
        decade=Decade(index, start_age, end_age, start_year, end_year, _BRANCHES[branch],
                      _STEMS[stem], childhood),
        small_limit=SmallLimit(age, _BRANCHES[small], _STEMS[chart._data[1][small]]),
        raw_layers=layers,
        lunar_year=target_year,
        lunar_month=month,
        lunar_day=day,
        is_leap_month=is_leap,
    )
