"""The entry points: a chart from a birth moment or from a lunar date, a casting chart."""

from __future__ import annotations

import datetime as dt

from vorlix.errors import VorlixError

from .. import _core
from . import arguments, names
from .casting import LAST_NUMBER, METHODS, casting_data
from .chart import BirthInput, Chart
from .values import Branch, Gender, SolarTime
from .moments import (
    RANGE_TEXT, TzLike, calendar_for, clock_arguments, local_fields, solar_clock, split_julian,
    to_moment, zone,
)
from .options import context_for
from .profile import check_school

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from collections.abc import Mapping
    from typing import Any

    from .options import Selection
    from .settings import Settings

# rat_hour_mode, leap_month_strategy, chart_mode, wu_hu_dun_boundary, sihua_boundary,
# body_master_boundary: the default school's birth conventions (the late rat hour counts as the
# next day, a leap month counts as the next month from its 16th day, lunar year boundaries).
BIRTH_OPTIONS = (0, 2, 0, 1, 1, 1)
CHINA_STANDARD_TIME = "+08:00"


_GENDER_WORDS = {"male": 0, "female": 1, "男": 0, "女": 1}


def gender_code(gender: object) -> int:
    """0 for male, 1 for female; from a `Gender`, "male"/"female" or 男/女 (also 乾/坤)."""
    code = _GENDER_WORDS.get(gender) if isinstance(gender, str) else None
    if code is not None:
        return code
    if isinstance(gender, Gender):
        return int(gender)
    if isinstance(gender, str):
        found = names.lookup(Gender, gender)
        if found is not None:
            return int(found)
    raise ValueError(f"unknown gender {gender!r}: expected 'male' or 'female' (or 男/女)")


def resolve_context(options: Selection | None, context: Any, school: str = "default") -> Any:
    """The engine context for a call: `context` itself, or the context of the school's profile
    (the default profile's by default) with the option selection `options`."""
    school = check_school(school)
    if context is not None:
        if options:
            raise ValueError("give either options or a context, not both")
        if school != "default":
            raise ValueError("give either a school or a context, not both (a context made by "
                             "zwds.context(school=...) carries its school)")
        return arguments.context(context)
    return context_for(options, school)


def chart(birth: str | dt.datetime, gender: Gender | str, *, tz: TzLike = None,
          longitude: float | None = None, solar_time: SolarTime | str = "zone",
          place: Any = None, options: Selection | None = None, context: Any = None,
          settings: Mapping[str, Any] | None = None, school: str = "default") -> Chart:
    """The natal chart of a birth.

    `birth` is an ISO 8601 local date-time with its UTC offset ("1990-05-17T14:30+08:00"), an
    aware datetime, or a naive one together with `tz` (an IANA zone name such as
    "Asia/Shanghai", so that summer time comes out right, or a fixed offset "+08:00").
    `gender` is "male" or "female" (also 男/女). `solar_time` "mean" or "apparent" reads the
    chart in local mean or true solar time at `longitude` (degrees east). `place` is the birth
    place instead of `tz` and `longitude`: a city name in English, pinyin or Chinese
    ("Chengdu", "成都", "Springfield, US"), a GeoNames id or a `zwds.places.Place` (see
    `zwds.places`); it gives the zone (unless `tz` is given too) and the longitude, which
    solar_time "zone" only records and "mean" or "apparent" reads the chart by. `school` is the
    school whose rules draw the chart, "default" or "zhongzhou" (see `zwds.schools()`).
    `options` selects rule options of the school's profile by name (see `zwds.options()`);
    `context` is an engine context to draw with instead (e.g. one with rule modules).
    `settings` are chart settings by name (see `zwds.settings()`), such as
    {"astro_type": "earth"}; the chart's horoscopes draw with them too.

        >>> chart = zwds.chart("1990-05-17T14:30+08:00", "female")
        >>> chart.bureau.key, chart.life_palace.branch.key
        ('earth5', 'xu')
        >>> zwds.chart("1990-05-17T14:30", "female", place="成都").birth.longitude
        104.06667
    """
    from .settings import checked, context_with

    code = gender_code(gender)
    chosen = checked(settings)
    if place is not None:
        tz, longitude = place_zone(place, tz, longitude)
    clock, degrees = solar_clock(solar_time, longitude)
    moment = to_moment(birth, tz, "birth")
    ctx = context_with(chosen, options, context, school)
    return natal_chart(ctx, BirthInput(moment, clock, degrees), code,
                       chosen.birth_options(BIRTH_OPTIONS), chosen)


def natal_chart(ctx: Any, given: BirthInput, code: int,
                birth_options: tuple[int, ...] = BIRTH_OPTIONS,
                settings: Settings | None = None) -> Chart:
    """The natal chart of a checked birth input and gender code, drawn with `ctx` and the six
    birth options (which the chart settings decide), with its settings."""
    moment = given.moment
    calendar, mode, value = clock_arguments(moment, given.clock, given.longitude)
    jd1, jd2 = split_julian(moment)
    native, data = _core.chart_from_moment(ctx, calendar, jd1, jd2, local_fields(moment), mode,
                                           value, code, birth_options)
    chart = Chart(native, ctx, data, given, settings)
    chart._drawn = ("moment", tuple(birth_options))
    return chart


def chart_of_run(context: Any, clock: Any, options: tuple[int, ...],
                 instant: tuple[float, float], local: tuple[int, ...], gender: int,
                 start: dt.datetime) -> Chart:
    """The chart of a search run's start from the plain values that define it (the split Julian
    date and local fields the search found, on its `zwds.Clock`), which it keeps to be drawn
    again when unpickled."""
    from vorlix._native import CalendarDateTime, SplitJulianDate

    mode = clock.mode if clock.mode == 2 else -1
    native, _ = context.create_chart_calendar(
        calendar_for(clock.zone_minutes), SplitJulianDate(*instant), CalendarDateTime(*local),
        mode, clock.value, gender, list(options))
    zone = dt.timezone(dt.timedelta(minutes=clock.zone_minutes))
    solar_time = (SolarTime.ZONE, SolarTime.MEAN, SolarTime.APPARENT)[clock.mode]
    birth = BirthInput(start.astimezone(zone), solar_time,
                       clock.longitude if clock.mode else None)
    chart = Chart(native, context, _core.chart_data(native), birth)
    chart._drawn = ("search", clock, tuple(options), tuple(instant), tuple(local))
    return chart


def place_zone(place: Any, tz: TzLike, longitude: float | None) -> tuple[TzLike, float]:
    """The zone and longitude a birth place gives (an explicit `tz` is kept)."""
    from ..places import resolve

    if longitude is not None:
        raise ValueError("give either a place or a longitude, not both")
    found = resolve(place)
    return (found.zone if tz is None else tz), found.longitude


def _civil_date_of_lunar(year: int, month: int, day: int, leap: bool, calendar: Any) -> dt.date:
    """The civil date of a lunar date, found by stepping month by month through the calendar
    from an estimate (lunar month 1 starts between 21 January and 20 February)."""
    wanted = (year, month, leap)
    probe = dt.date(year, 1, 21) + dt.timedelta(days=int((month - 1) * 29.53) + 14)
    for _ in range(48):
        found = calendar.lunar_date(probe.year, probe.month, probe.day)
        here = (found["year"], found["month"], bool(found["is_leap"]))
        middle = probe + dt.timedelta(days=15 - found["day"])
        if here == wanted:
            if day > found["month_days"]:
                raise ValueError(f"lunar month {month} of {year} has only "
                                 f"{found['month_days']} days")
            return probe + dt.timedelta(days=day - found["day"])
        if leap and here == (year, month, False):
            after = middle + dt.timedelta(days=30)
            following = calendar.lunar_date(after.year, after.month, after.day)
            if (following["year"], following["month"], bool(following["is_leap"])) != wanted:
                raise ValueError(f"lunar year {year} has no leap month {month}")
            probe = after
            continue
        probe = middle + dt.timedelta(days=30 if here < wanted else -30)
    raise ValueError(f"lunar date {year}-{month}-{day} was not found in the calendar")


def chart_from_lunar(year: int, month: int, day: int, hour: int | Branch | str,
                     gender: Gender | str, *, leap: bool = False, minute: int = 0,
                     tz: TzLike = None, longitude: float | None = None,
                     solar_time: SolarTime | str = "zone", place: Any = None,
                     options: Selection | None = None, context: Any = None,
                     settings: Mapping[str, Any] | None = None,
                     school: str = "default") -> Chart:
    """The natal chart of a birth given by its lunar date.

    `year`, `month` (1..12) and `day` (1..30) are the lunar date, `leap` marks an intercalary
    month; `hour` is the clock hour 0..23 (with `minute`) or a double hour as a branch
    ("zi", "子", `Branch.ZI`: its first clock hour, 子 at 00:00). The lunar date is turned into
    its civil date through the calendar, and the chart is drawn as `zwds.chart` draws it, in
    the zone `tz` (the place's zone with `place`, else China Standard Time by default).

        >>> zwds.chart_from_lunar(1990, 4, 23, 14, "female", minute=30).bureau.key
        'earth5'
    """
    if not isinstance(leap, bool):
        raise TypeError(f"leap must be True or False, not {leap!r}")
    for label, value, low, high in (("lunar month", month, 1, 12), ("lunar day", day, 1, 30),
                                    ("minute", minute, 0, 59)):
        if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
            raise ValueError(f"{label} must be a whole number from {low} through {high}, "
                             f"not {value!r}")
    if isinstance(hour, (Branch, str)):
        branch = Branch.parse(hour)
        clock_hour = 0 if branch == Branch.ZI else 2 * branch - 1
    elif isinstance(hour, int) and not isinstance(hour, bool) and 0 <= hour <= 23:
        clock_hour = hour
    else:
        raise ValueError(f"hour must be a clock hour 0..23 or a branch such as 'zi', "
                         f"not {hour!r}")
    if isinstance(year, bool) or not isinstance(year, int) or not 1600 <= year <= 2400:
        raise ValueError(f"lunar year must be a whole number from 1600 through 2400, "
                         f"not {year!r}")
    if place is not None:
        tz, longitude = place_zone(place, tz, longitude)
    if tz is None:
        tz = CHINA_STANDARD_TIME
    zone_info = zone(tz) if isinstance(tz, str) else tz
    if zone_info is None:
        raise ValueError("chart_from_lunar needs a zone (tz)")
    offset = dt.datetime(year, 6, 1, tzinfo=zone_info).utcoffset()
    calendar = calendar_for(int(offset // dt.timedelta(minutes=1)))
    try:
        date = _civil_date_of_lunar(year, month, day, leap, calendar)
    except VorlixError as error:
        raise ValueError(f"lunar date {year}-{month}-{day} is outside the supported range "
                         f"({RANGE_TEXT}, civil dates)") from error
    birth = dt.datetime(date.year, date.month, date.day, clock_hour, minute)
    return chart(birth, gender, tz=zone_info, longitude=longitude, solar_time=solar_time,
                 options=options, context=context, settings=settings, school=school)


def cast(number: int | None = None, text: str | None = None, *, gender: Gender | str,
         chart_mode: int = 0, options: Any = None, context: Any = None,
         school: str = "default") -> Any:
    """A casting chart from a casting `number` (a whole number 0 .. 259199: year pillar, lunar
    month, day and hour, 60 x 12 x 30 x 12), from a `text` of digits of any length, or at random
    when neither is given (the system's random source). A number outside 0 .. 259199 is a
    ValueError. `school` is the school whose rules draw it (see `zwds.schools()`).

        >>> chart = zwds.cast(number=1234, gender="male")
    """
    code = gender_code(gender)
    if number is not None and text is not None:
        raise ValueError("give a casting number or a text, not both")
    if chart_mode not in (0, 1, 2):
        raise ValueError(f"chart_mode must be 0, 1 or 2, not {chart_mode!r}")
    ctx = resolve_context(options, context, school)
    if number is not None:
        if isinstance(number, bool) or not isinstance(number, int) \
                or not 0 <= number <= LAST_NUMBER:
            raise ValueError(f"casting number must be a whole number from 0 through "
                             f"{LAST_NUMBER}, not {number!r}")
        native = ctx.casting(METHODS["number"], number, code, chart_mode, -1)
    elif text is not None:
        if not isinstance(text, str) or not text.isascii() or not text.isdigit():
            raise ValueError(f"casting text must be digits 0-9 (a long casting number), "
                             f"not {text!r}")
        native = ctx.casting(METHODS["text"], text, code, chart_mode, -1)
    else:
        native = ctx.casting(METHODS["random"], None, code, chart_mode, -1)
    return Chart(native, ctx, casting_data(native, ctx), None)
