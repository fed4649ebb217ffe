"""Moments as people give them (ISO text, aware or naive datetimes with a zone) turned into what
the engine takes: an instant as a split Julian date, a local reading and the calendar's zone."""

from __future__ import annotations

import datetime as dt
import functools
import math

from .values import SolarTime

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

_UTC = dt.timezone.utc
# Julian date of 0001-01-01 00:00 UTC (proleptic Gregorian) minus its ordinal 1.
_JD_OF_ORDINAL_ZERO = 1721424.5

# Births and flow targets the library charts: local dates from FIRST_DATE through LAST_DATE.
# The calendar itself covers UTC instants from 1600-01-01 to 2400-12-31, but a chart needs the
# solar term before the birth and the lunar months around it, which fall outside that span for
# the first and last days; these bounds keep every date inside them working.
FIRST_DATE = dt.date(1600, 2, 1)
LAST_DATE = dt.date(2400, 11, 30)
RANGE_TEXT = f"{FIRST_DATE.isoformat()} to {LAST_DATE.isoformat()}"

TzLike = str | dt.tzinfo | None
MomentLike = str | dt.datetime


MOMENT_FORMS = "2026, 2026-03, 2026-03-10 or 2026-03-10T14:00"


def partial_moment(text: str) -> tuple[dt.datetime, int]:
    """A moment named to the year, month, day or minute ("2026", "2026-03", "2026-03-10",
    "2026-03-10T14:00", an offset allowed on the last), with how many horoscope layers it names
    (2 to 5). A year stands for its middle (1 July), a month for its 15th, a day for its noon.
    ValueError when the text is none of these."""
    parts = text.strip()
    try:
        if len(parts) == 4 and parts.isdigit():
            return dt.datetime(int(parts), 7, 1, 12), 2
        if len(parts) == 7 and parts[4] == "-":
            return dt.datetime(int(parts[:4]), int(parts[5:]), 15, 12), 3
        if len(parts) == 10:
            return dt.datetime.combine(dt.date.fromisoformat(parts), dt.time(12)), 4
        return dt.datetime.fromisoformat(parts), 5
    except ValueError:
        raise ValueError(f"invalid moment {text!r}: give {MOMENT_FORMS}") from None


@functools.cache
def zone(name: str) -> dt.tzinfo:
    """The tzinfo of an IANA zone name, or of a fixed offset such as "+08:00"."""
    if name[:1] in "+-" or name.upper() in ("UTC", "Z"):
        try:
            offset = dt.datetime.fromisoformat("2000-01-01T00:00" + name).utcoffset()
        except ValueError:
            offset = None
        if offset is not None:
            return dt.timezone(offset)
    import zoneinfo  # only for a zone name: a charted offset needs no zone database

    try:
        return zoneinfo.ZoneInfo(name)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError, OSError):  # OSError: a name too long
        raise ValueError(
            f"unknown time zone {name!r}: give an IANA zone name such as 'Asia/Shanghai' "
            "or an offset such as '+08:00'"
        ) from None


def to_moment(value: object, tz: TzLike, what: str = "birth") -> dt.datetime:
    """An aware datetime from ISO text or a datetime; a naive value takes the zone `tz`, an aware
    one is read in `tz` when given. Checked against the supported date range."""
    zone_info = None if tz is None else (zone(tz) if isinstance(tz, str) else tz)
    if tz is not None and not isinstance(zone_info, dt.tzinfo):
        raise TypeError(f"tz must be a zone name or a tzinfo, not {type(tz).__name__}")
    if isinstance(value, str):
        try:
            moment = dt.datetime.fromisoformat(value.strip())
        except ValueError:
            raise ValueError(
                f"invalid {what} time {value!r}: expected an ISO local date-time such as "
                "1990-05-17T14:30+08:00"
            ) from None
        if what == "birth" and len(value.strip()) <= 10:
            # A date alone would be read as its midnight: a chart needs the hour of birth.
            raise ValueError(f"birth time {value.strip()!r} has no time of day: give one, "
                             "e.g. 1990-05-17T14:30")
    elif isinstance(value, dt.datetime):
        moment = value
    elif isinstance(value, dt.date):
        raise TypeError(f"{what} needs a time of day: give a datetime, not a date")
    else:
        raise TypeError(
            f"{what} must be ISO text or a datetime, not {type(value).__name__}")
    if moment.utcoffset() is None:
        if zone_info is None:
            raise ValueError(
                f"{what} time {moment.isoformat()} has no UTC offset: add one "
                "(e.g. +08:00) or pass tz='Asia/Shanghai'"
            )
        moment = _wall_time(moment, zone_info, what)
    elif zone_info is not None:
        moment = moment.astimezone(zone_info)
    if not FIRST_DATE <= moment.date() <= LAST_DATE:
        raise ValueError(
            f"{what} time {moment.isoformat()} is outside the supported range "
            f"({RANGE_TEXT}, local dates)"
        )
    return moment


def _wall_time(local: dt.datetime, zone_info: dt.tzinfo, what: str) -> dt.datetime:
    """A naive reading of a zone's clock as an aware datetime. A reading the clocks skip (the
    hour lost to summer time) is refused; one they show twice is its first showing (fold 0).
    zwds.batch reads wall-clock times by the same rule."""
    moment = local.replace(tzinfo=zone_info, fold=0)
    shown = moment.astimezone(dt.timezone.utc).astimezone(zone_info)
    if shown.replace(tzinfo=None) != local.replace(fold=0):
        raise ValueError(f"{what} time {local.isoformat()} does not exist in {zone_info}: the "
                         "clocks skip it; give the time with its UTC offset")
    return moment


def split_julian(moment: dt.datetime) -> tuple[float, float]:
    """The instant of an aware datetime as (Julian date of its UTC midnight, day fraction)."""
    utc = moment.replace(tzinfo=None) - moment.utcoffset()
    seconds = utc.hour * 3600.0 + utc.minute * 60.0 + utc.second + utc.microsecond * 1e-6
    return utc.toordinal() + _JD_OF_ORDINAL_ZERO, seconds / 86400.0


def local_fields(moment: dt.datetime) -> tuple[int, int, int, int, int, float]:
    """The civil fields of a datetime's own reading."""
    return (moment.year, moment.month, moment.day, moment.hour, moment.minute,
            moment.second + moment.microsecond * 1e-6)


def from_local_fields(fields: tuple) -> dt.datetime:
    """A naive datetime from civil fields (seconds as a float, kept to the microsecond)."""
    year, month, day, hour, minute, second = fields
    return dt.datetime(year, month, day, hour, minute) + dt.timedelta(
        microseconds=round(second * 1e6))


@functools.cache
def calendar_for(offset_minutes: int) -> Any:
    """A Chinese calendar for one zone offset, kept for the process (it caches calendar years)."""
    import vorlix

    return vorlix.ChineseCalendar(offset_minutes)


def clock_arguments(
    moment: dt.datetime, solar_time: SolarTime, longitude: float | None
) -> tuple[Any, int, float]:
    """(calendar, clock mode, clock value) for a moment read with a chart clock.

    Zone time uses the calendar of the moment's own UTC offset; an offset that is not a whole
    number of minutes (local mean time zones before 1900) hands the engine the local reading
    itself. Solar time takes the longitude in degrees east, converted to radians."""
    offset = moment.utcoffset()
    minutes, rest = divmod(offset.days * 86400 + offset.seconds, 60)
    calendar = calendar_for(minutes)
    if solar_time is SolarTime.ZONE:
        return calendar, (-1 if rest or offset.microseconds else 0), 0.0
    radians = math.radians(longitude)
    return calendar, (1 if solar_time is SolarTime.MEAN else 2), radians


def solar_clock(solar_time: object, longitude: object) -> tuple[SolarTime, float | None]:
    """A checked clock choice: "zone", or "mean"/"apparent" with a longitude in degrees east."""
    if longitude is None and solar_time == "zone":
        return SolarTime.ZONE, None
    try:
        clock = SolarTime(solar_time)
    except ValueError:
        raise ValueError(
            f"unknown solar_time {solar_time!r} (expected 'zone', 'mean' or 'apparent')"
        ) from None
    if clock is SolarTime.ZONE:
        return clock, None if longitude is None else _longitude(longitude)
    if longitude is None:
        raise ValueError(f"solar_time '{clock}' needs the longitude of the birth place "
                         "(degrees east, e.g. longitude=116.4)")
    return clock, _longitude(longitude)


def _longitude(value: object) -> float:
    try:
        degrees = float(value)
    except (TypeError, ValueError, OverflowError):
        raise ValueError(f"longitude must be a number of degrees east, not {value!r}") from None
    if not -180.0 <= degrees <= 180.0:
        raise ValueError(f"longitude {degrees} is outside -180..180 degrees")
    return degrees
