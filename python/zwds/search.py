"""Search the calendar for births whose charts have given features.

    import zwds
    found = zwds.search("ziwei@yin", "tianfu@yin", "bureau=wood3", "lu=taiyang",
                        start=1950, end=2000, gender="female")
    for run in found:                 # runs in time order, streamed
        print(run.start_local, run.lunar, run.hour)
    found.count()                     # every run in the span (limit not applied)

A run is a stretch of time over which a birth of one gender gets one and the same chart, and that
chart meets every criterion. Criteria are strings (or `Criterion` values):

    ziwei@yin         star on a branch          ziwei@career     star in a palace
    life=zi           life palace branch        body=wu          body palace branch
    bureau=wood3      bureau                    lu=taiyang       birth-year transform
                                                                 (lu, quan, ke, ji)
    taiyang:wang      brightness of a star      gender is an argument, not a criterion
    year=jia-zi       solar pillar (year month day hour; "jiazi" or "甲子" too)
    pillars=jia-zi,bing-yin,*,*     four pillars, "*" or "" for any
    lunar_year=1990  lunar_month=4  lunar_day=15  leap=yes     lunar date parts
"""

from __future__ import annotations

import dataclasses
import datetime as dt
import struct
import threading
from collections import OrderedDict
from collections.abc import Callable, Iterable, Iterator
from typing import Any

from . import _core
from .model import arguments, names

# Years the search covers by default: the whole of 1900..2100.
DEFAULT_FIRST_YEAR = 1900
DEFAULT_LAST_YEAR = 2100
# The calendar reaches 1600..2400; the search needs the jie and lunar month before and after
# a span, so its spans lie within these years.
FIRST_YEAR = 1601
LAST_YEAR = 2399
# The instants a search may cover, and how every message states them. A year bound is cut to
# them, so that the years FIRST_YEAR..LAST_YEAR can be searched whole.
SPAN_START = dt.datetime(FIRST_YEAR, 1, 2, tzinfo=dt.timezone.utc)
SPAN_END = dt.datetime(LAST_YEAR, 12, 31, tzinfo=dt.timezone.utc)
SPAN_TEXT = (f"the years {FIRST_YEAR} to {LAST_YEAR}, births from {SPAN_START:%Y-%m-%d %H:%M} "
             f"to {SPAN_END:%Y-%m-%d %H:%M} UTC")
# The forms of a criterion, for the message that refuses one.
CRITERION_FORMS = ("STAR@BRANCH (ziwei@yin), STAR@PALACE (ziwei@career), STAR:BRIGHTNESS "
                   "(taiyang:wang), life=BRANCH, body=BRANCH, bureau=wood3, lu|quan|ke|ji=STAR, "
                   "year|month|day|hour=jia-zi, pillars=geng-wu,*,*,*, lunar_year=1990, "
                   "lunar_month=4, lunar_day=15, leap=yes|no")
# rat_hour_mode, leap_month_strategy, chart_mode, wu_hu_dun_boundary, sihua_boundary,
# body_master_boundary: the traditional school's birth conventions.
DEFAULT_OPTIONS = (0, 2, 0, 1, 1, 1)
CHINA_STANDARD_MINUTES = 480

_FIRST_CHUNK = 256  # runs asked of the native search first, so that the first ones come fast
_CHUNK = 4096


class SearchError(ValueError):
    """A search that cannot be run as asked; the message is meant for the user."""


@dataclasses.dataclass(frozen=True)
class Clock:
    """The chart clock: zone time at an offset, or local mean or apparent solar time at a
    longitude (degrees, east positive). Times given without an offset are read in the zone."""

    mode: int = 0
    longitude: float = 0.0
    zone_minutes: int = CHINA_STANDARD_MINUTES

    @classmethod
    def zone(cls, minutes: int = CHINA_STANDARD_MINUTES) -> Clock:
        """Standard time of a zone `minutes` east of UTC (China Standard Time by default)."""
        return cls(0, 0.0, _zone_minutes(minutes))

    @classmethod
    def mean_solar(cls, longitude: float, zone_minutes: int = CHINA_STANDARD_MINUTES) -> Clock:
        """Local mean solar time at a longitude in degrees."""
        return cls(1, arguments.number(longitude, "longitude"), _zone_minutes(zone_minutes))

    @classmethod
    def apparent_solar(cls, longitude: float, zone_minutes: int = CHINA_STANDARD_MINUTES) -> Clock:
        """Local apparent (true) solar time at a longitude in degrees."""
        return cls(2, arguments.number(longitude, "longitude"), _zone_minutes(zone_minutes))

    @property
    def value(self) -> float:
        """The clock's value as the engine takes it: the longitude in radians."""
        import math

        return math.radians(self.longitude) if self.mode else 0.0


def _zone_minutes(minutes: Any) -> int:
    return arguments.whole(minutes, "zone minutes", -1440, 1440)


@dataclasses.dataclass(frozen=True)
class Criterion:
    """One feature a chart must have; `text` is the form it was written in."""

    kind: str
    star: int
    value: int
    index: int = 0
    text: str = ""

    def native(self) -> tuple[str, int, int, int]:
        return (self.kind, self.star, self.value, self.index)


@dataclasses.dataclass(frozen=True)
class LunarDate:
    """The lunar date a chart counts (before the leap-month strategy)."""

    year: int
    month: int
    day: int
    is_leap: bool

    def __str__(self) -> str:
        leap = "闰" if self.is_leap else ""
        month = names.LUNAR_MONTH_NAMES[self.month - 1]
        return f"{self.year}年{leap}{month}月{names.lunar_day_name(self.day)}"


# The native search's packed run record (native byte order, no padding): start and end instant
# (jd1, jd2 each), start and end local time (year, month, day, hour, minute, second each), the
# lunar year, month, day and leap flag, the four pillars' sexagenary indices and the gender.
_RECORD = struct.Struct("=4d5id5idi8B")
_INSTANT = struct.Struct("=2d")
_CIVIL = struct.Struct("=5id")
_LUNAR = struct.Struct("=i3B")
_END_AT, _START_LOCAL_AT, _END_LOCAL_AT, _LUNAR_AT, _PILLARS_AT, _GENDER_AT = \
    16, 32, 60, 88, 95, 99


class Run(_core.RecordView):
    """A stretch of time [start, end) whose births (of `gender`) all get one chart that meets the
    criteria: instants in UTC, local times on the chart clock, the lunar date, the solar pillars
    and the hour (branch key).

    A search hands out many runs; each points at its record in a batch of packed native records
    (`_batch`, `_at`, made natively) and turns it into datetimes and names only when a field is
    first read, keeping them in one dict (`_cache`): a slot per field made every run nearly
    twice as large, and a dense answer's runs slower to make and to free."""

    __slots__ = ("_cache",)
    _FIELDS = ("start", "end", "start_local", "end_local", "lunar", "pillars", "gender")

    @classmethod
    def _from_batch(cls, batch: bytes, source: _ChartSource) -> list[Run]:
        """The runs of a batch of packed records, in order. A run holds only its batch, its
        source and the immutable fields it makes; when the source's context cannot hold other
        objects (a native context) and its clock is a plain Clock, nothing a run holds can lead
        back to it, so the runs stay out of the cycle collector's way."""
        context, clock, _ = source
        acyclic = not hasattr(context, "__dict__") and type(clock) is Clock
        return _core.views_of_batch(cls, batch, _RECORD.size, source, acyclic)

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError(f"cannot assign to field '{name}' of a Run")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"cannot delete field '{name}' of a Run")

    @property
    def start(self) -> dt.datetime:
        try:
            return self._cache["start"]
        except (AttributeError, KeyError):
            return _keep(self, "start", _instant_at(self._batch, self._at))

    @property
    def end(self) -> dt.datetime:
        try:
            return self._cache["end"]
        except (AttributeError, KeyError):
            return _keep(self, "end", _instant_at(self._batch, self._at + _END_AT))

    @property
    def start_local(self) -> dt.datetime:
        try:
            return self._cache["start_local"]
        except (AttributeError, KeyError):
            fields = _CIVIL.unpack_from(self._batch, self._at + _START_LOCAL_AT)
            return _keep(self, "start_local", _local(fields))

    @property
    def end_local(self) -> dt.datetime:
        try:
            return self._cache["end_local"]
        except (AttributeError, KeyError):
            fields = _CIVIL.unpack_from(self._batch, self._at + _END_LOCAL_AT)
            return _keep(self, "end_local", _local(fields))

    @property
    def lunar(self) -> LunarDate:
        try:
            return self._cache["lunar"]
        except (AttributeError, KeyError):
            year, month, day, leap = _LUNAR.unpack_from(self._batch, self._at + _LUNAR_AT)
            return _keep(self, "lunar", LunarDate(year, month, day, bool(leap)))

    @property
    def pillars(self) -> tuple[str, str, str, str]:
        try:
            return self._cache["pillars"]
        except (AttributeError, KeyError):
            at = self._at + _PILLARS_AT
            raw = self._batch[at:at + 4]
            return _keep(self, "pillars", tuple(_pillar_key(p) for p in raw))

    @property
    def gender(self) -> str:
        return names.GENDER_KEYS[self._batch[self._at + _GENDER_AT]]

    def _key(self) -> tuple:
        return tuple(getattr(self, name) for name in self._FIELDS)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Run):
            return NotImplemented
        return self._key() == other._key()

    def __hash__(self) -> int:
        return hash(self._key())

    def __repr__(self) -> str:
        fields = ", ".join(f"{name}={getattr(self, name)!r}" for name in self._FIELDS)
        return f"Run({fields})"

    @property
    def hour(self) -> str:
        """The branch key of the run's double hour."""
        return self.pillars[3].split("-")[1]

    def chart(self) -> Any:
        """The natal chart (a `zwds.Chart`) of a birth at the run's start."""
        return _chart_at(self._source, self)

    def as_dict(self) -> dict[str, Any]:
        """The run as plain data (ISO times), as `zwds search --json` prints it."""
        return {
            "start": self.start.isoformat(),
            "end": self.end.isoformat(),
            "start_local": self.start_local.isoformat(),
            "end_local": self.end_local.isoformat(),
            "lunar": dataclasses.asdict(self.lunar),
            "pillars": list(self.pillars),
            "hour": self.hour,
            "gender": self.gender,
        }


def _keep(run: Run, name: str, value: Any) -> Any:
    """Stores a field made on first reading in the run's cache and returns it."""
    try:
        cache = run._cache
    except AttributeError:
        cache = {}
        _RUN_CACHE.__set__(run, cache)
    cache[name] = value
    return value


_RUN_CACHE = Run.__dict__["_cache"]  # the slot's descriptor: runs refuse plain assignment


# ------------------------------------------------------------------------------------------
# Criteria from strings


def _pillar_index(text: str) -> int:
    """Sexagenary index of a pillar written "jia-zi", "jiazi" or "甲子"."""
    t = text.strip().lower()
    stem = branch = None
    if len(t) == 2 and t[0] in names.STEM_NAMES and t[1] in names.BRANCH_NAMES:
        stem, branch = names.STEM_NAMES.index(t[0]), names.BRANCH_NAMES.index(t[1])
    else:
        for s, key in enumerate(names.STEM_KEYS):
            rest = t[len(key):].lstrip("-")
            if t.startswith(key) and rest in names.BRANCH_KEYS:
                stem, branch = s, names.BRANCH_KEYS.index(rest)
                break
    if stem is None or branch is None or (stem - branch) % 2:
        raise SearchError(f"'{text}' is not a pillar such as jia-zi")
    return (6 * stem - 5 * branch + 60) % 60


def _pillar_key(index: int) -> str:
    return names.pillar_key(index % 10, index % 12)


def _lookup(keys: tuple[str, ...], text: str, what: str) -> int:
    if text in keys:
        return keys.index(text)
    raise SearchError(f"unknown {what} '{text}' (one of {', '.join(keys)})")


def _star(context: Any, key: str, text: str) -> int:
    star = context.find_star(key)
    if star < 0:
        raise SearchError(f"unknown star '{key}' in criterion '{text}'")
    if not context.star_metadata(star)["is_natal"]:
        raise SearchError(f"star '{key}' in criterion '{text}' is not a natal star")
    return star


def _int(text: str, low: int, high: int, what: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = None
    if value is None or not low <= value <= high:
        raise SearchError(f"{what} must be a whole number {low}..{high}, not '{text}'")
    return value


def parse_criteria(text: str, context: Any) -> list[Criterion]:
    """The criteria a string stands for (one, or up to four for "pillars=")."""
    text = arguments.text(text, "criterion").strip()
    if "@" in text:
        key, _, place = text.partition("@")
        star = _star(context, key.strip(), text)
        place = place.strip()
        if place in names.PALACE_KEYS:
            return [Criterion("star_palace", star, names.PALACE_KEYS.index(place), 0, text)]
        branch = _lookup(names.BRANCH_KEYS, place, "branch")
        return [Criterion("star_branch", star, branch, 0, text)]
    if ":" in text:
        key, _, level = text.partition(":")
        star = _star(context, key.strip(), text)
        return [Criterion("brightness", star,
                          _lookup(names.BRIGHTNESS_KEYS, level.strip(), "brightness"), 0, text)]
    name, sep, value = text.partition("=")
    name, value = name.strip(), value.strip()
    if not sep:
        raise SearchError(f"cannot read criterion '{text}' (the forms: {CRITERION_FORMS})")
    if name in ("life", "body"):
        branch = _lookup(names.BRANCH_KEYS, value, "branch")
        return [Criterion(f"{name}_branch", -1, branch, 0, text)]
    if name == "bureau":
        return [Criterion("bureau", -1, _lookup(names.BUREAU_KEYS, value, "bureau"), 0, text)]
    if name in names.TRANSFORM_KEYS:
        return [Criterion("year_transform", _star(context, value, text),
                          names.TRANSFORM_KEYS.index(name), 0, text)]
    pillar_names = ("year", "month", "day", "hour")
    if name in pillar_names:
        return [Criterion("pillar", -1, _pillar_index(value), pillar_names.index(name), text)]
    if name == "pillars":
        parts = value.split(",")
        if len(parts) != 4:
            raise SearchError(f"'{text}' needs four pillars, '*' for any: pillars=jia-zi,*,*,*")
        found = [Criterion("pillar", -1, _pillar_index(p), i, text)
                 for i, p in enumerate(parts) if p.strip() not in ("", "*", "-")]
        if not found:
            raise SearchError(f"'{text}' names no pillar")
        return found
    if name == "lunar_year":
        return [Criterion("lunar_year", -1, _int(value, 1600, 2400, "lunar_year"), 0, text)]
    if name == "lunar_month":
        return [Criterion("lunar_month", -1, _int(value, 1, 12, "lunar_month"), 0, text)]
    if name == "lunar_day":
        return [Criterion("lunar_day", -1, _int(value, 1, 30, "lunar_day"), 0, text)]
    if name == "leap":
        flags = {"yes": 1, "true": 1, "1": 1, "no": 0, "false": 0, "0": 0}
        if value.lower() not in flags:
            raise SearchError(f"leap must be yes or no, not '{value}'")
        return [Criterion("lunar_leap", -1, flags[value.lower()], 0, text)]
    raise SearchError(f"unknown criterion '{text}' (the forms: {CRITERION_FORMS})")


# ------------------------------------------------------------------------------------------
# Span, clock and calendar


def _gender_mask(gender: Any) -> int:
    if gender is None or gender == "both":
        return 3
    if gender in names.GENDER_KEYS:
        return 1 << names.GENDER_KEYS.index(gender)
    if gender in (0, 1):
        return 1 << gender
    raise SearchError(f"gender must be male, female, 0, 1 or None for both, not '{gender}'")


def _moment(value: Any, clock: Clock, is_end: bool) -> dt.datetime:
    """An aware datetime from a year, a date, a datetime or an ISO string; times without an
    offset are read in the clock's zone; a year or date given as the end means its end."""
    if isinstance(value, str):
        text = value.strip()
        if text.isdigit():
            value = int(text)
        else:
            try:
                value = dt.datetime.fromisoformat(text)
            except ValueError:
                raise SearchError(f"cannot read time '{value}' (a year or ISO date-time)") from None
            if len(text) == 10:
                value = value.date()
    zone = dt.timezone(dt.timedelta(minutes=clock.zone_minutes))
    if isinstance(value, bool):
        raise SearchError("a search bound must be a year, a date or a date-time")
    if isinstance(value, int):
        if not FIRST_YEAR <= value <= LAST_YEAR:
            raise SearchError(f"year {value} is outside the search span ({SPAN_TEXT})")
        moment = dt.datetime(value + 1 if is_end else value, 1, 1, tzinfo=zone)
        return min(max(moment, SPAN_START), SPAN_END)
    if isinstance(value, dt.datetime):
        return value if value.tzinfo is not None else value.replace(tzinfo=zone)
    if isinstance(value, dt.date):
        day = value + dt.timedelta(days=1) if is_end else value
        return dt.datetime(day.year, day.month, day.day, tzinfo=zone)
    raise SearchError("a search bound must be a year, a date or a date-time")


# The calendar facts of the clocks searched most recently, by (zone minutes, mode, value): a
# clock's facts over the default years take about 3 MB, and every solar-time longitude is a clock
# of its own, so a process keeps only the last CALENDARS_KEPT.
CALENDARS_KEPT = 8
_calendar_lock = threading.Lock()
_search_calendars: OrderedDict[tuple, Any] = OrderedDict()


def _calendar(clock: Clock) -> Any:
    from .model.birth import calendar_for

    return calendar_for(clock.zone_minutes)


def _search_calendar(clock: Clock, first_year: int, last_year: int) -> Any:
    """The calendar facts for a stretch of years on a clock, kept for the process and widened
    when a search needs more years; read from the cache folder when a process made them
    before."""
    from .model.profile import _cache_folder, note_cache_outcome

    key = (clock.zone_minutes, clock.mode, clock.value)
    with _calendar_lock:
        known = _search_calendars.get(key)
        if known is not None and known.first_year <= first_year and last_year <= known.last_year:
            _search_calendars.move_to_end(key)
            return known
        if known is not None:
            first_year = min(first_year, known.first_year)
            last_year = max(last_year, known.last_year)
        folder = _cache_folder()
        if folder is None:
            built = _core.search_calendar(_calendar(clock), clock.mode, clock.value,
                                          first_year, last_year)
        else:
            # On zone time one entry of the cache folder serves every search within the default
            # years (with the margin a search of them asks for in any zone). A solar clock keeps
            # the years asked: each longitude has entries of its own, and a narrow search
            # should not pay for two centuries at a new one.
            kept_first, kept_last = first_year, last_year
            if clock.mode == 0 and DEFAULT_FIRST_YEAR - 2 <= first_year and \
                    last_year <= DEFAULT_LAST_YEAR + 2:
                kept_first, kept_last = DEFAULT_FIRST_YEAR - 2, DEFAULT_LAST_YEAR + 2
            built, outcome = _core.search_calendar_cached(
                _calendar(clock), clock.mode, clock.value, first_year, last_year,
                kept_first, kept_last, folder)
            note_cache_outcome(outcome, folder)
        _search_calendars[key] = built
        _search_calendars.move_to_end(key)
        while len(_search_calendars) > CALENDARS_KEPT:
            _search_calendars.popitem(last=False)
        return built


# ------------------------------------------------------------------------------------------
# The search


_J2000_MIDNIGHT = dt.datetime(2000, 1, 1, tzinfo=dt.timezone.utc)  # Julian date 2451544.5


def instant_datetime(value: Any) -> dt.datetime:
    """An instant (split Julian date, UTC) as an aware UTC datetime rounded to the microsecond;
    plain arithmetic, many times faster than a round trip through the calendar's value type."""
    return _utc_of_days((value.jd1 - 2451544.5) + value.jd2)


def _instant_at(batch: bytes, at: int) -> dt.datetime:
    """The instant packed as (jd1, jd2) at `at`, as instant_datetime gives it."""
    jd1, jd2 = _INSTANT.unpack_from(batch, at)
    return _utc_of_days((jd1 - 2451544.5) + jd2)


def _utc_of_days(days: float) -> dt.datetime:
    return _J2000_MIDNIGHT + dt.timedelta(microseconds=round(days * 86_400_000_000))


def _local(fields: tuple) -> dt.datetime:
    """A local time given as (year, month, day, hour, minute, second) as a naive datetime
    rounded to the microsecond."""
    year, month, day, hour, minute, second = fields
    return dt.datetime(year, month, day, hour, minute) + \
        dt.timedelta(microseconds=round(second * 1_000_000))


class Search:
    """The answer of `zwds.search`: iterate for the runs (streamed, in time order, at most
    `limit`), `count()` for the number of runs in the span, `truncated` for whether the limit
    cut the runs short."""

    def __init__(self, criteria: list[Criterion], start: dt.datetime, end: dt.datetime,
                 genders: int, limit: int | None, context: Any, clock: Clock,
                 options: tuple[int, ...], progress: Callable[[float], None] | None) -> None:
        self.criteria = criteria
        self.start = start
        self.end = end
        self.genders = genders
        self.limit = limit
        self.context = context
        self.clock = clock
        self.options = options
        self.progress = progress
        self._count: int | None = None
        self._truncated: bool | None = None

    def _native(self) -> Any:
        from vorlix._native import SplitJulianDate

        first = min(self.start.astimezone(dt.timezone.utc).year,
                    (self.start + dt.timedelta(minutes=self.clock.zone_minutes)).year) - 1
        last = max(self.end.astimezone(dt.timezone.utc).year,
                   (self.end + dt.timedelta(minutes=self.clock.zone_minutes)).year) + 1
        search_calendar = _search_calendar(self.clock, max(first, FIRST_YEAR),
                                           min(last, LAST_YEAR))
        return _core.chart_search(
            self.context, _calendar(self.clock), search_calendar,
            SplitJulianDate.from_datetime(self.start), SplitJulianDate.from_datetime(self.end),
            list(self.options), self.genders, [c.native() for c in self.criteria])

    def _batches(self) -> Iterator[list[Run]]:
        native = self._native()
        calendar = _calendar(self.clock)
        source = _ChartSource(self.context, self.clock, self.options)
        chunk = _FIRST_CHUNK
        while True:
            batch, finished = native.next(calendar, chunk)
            yield Run._from_batch(batch, source)
            if self.progress is not None:
                self.progress(native.progress)
            if finished:
                return
            chunk = min(4 * chunk, _CHUNK)

    def __iter__(self) -> Iterator[Run]:
        # The runs are chained natively from their batches: a dense answer has tens of
        # thousands, and resuming a generator for each one cost more than making it. The
        # native chain refuses a second thread's next() while the batches' generator runs
        # (with the lock released), where itertools.chain would free it under the first.
        return _core.ChainedBatches(self._limited_batches())

    def _limited_batches(self) -> Iterator[list[Run]]:
        """The batches of runs, the last one cut at the limit; notes whether the limit cut the
        runs short once the last batch has been taken."""
        produced = 0
        limit = self.limit
        for batch in self._batches():
            if limit is not None and produced + len(batch) > limit:
                yield batch[:limit - produced]
                self._truncated = True
                return
            produced += len(batch)
            yield batch
        self._truncated = False

    def runs(self) -> list[Run]:
        """All runs (up to the limit) in a list."""
        return list(self)

    def count(self) -> int:
        """The number of runs in the span, whatever the limit."""
        if self._count is None:
            native = self._native()
            self._count = native.count()
        return self._count

    @property
    def truncated(self) -> bool:
        """Whether there are more runs than the limit."""
        if self._truncated is None:
            self._truncated = self.limit is not None and self.count() > self.limit
        return self._truncated

    def chart_at(self, run: Run) -> Any:
        """The natal chart (a `zwds.Chart`) of a birth at a run's start (see `Run.chart`)."""
        return _chart_at(_ChartSource(self.context, self.clock, self.options), run)


class _ChartSource(tuple):
    """What a run needs to draw its chart: the context, the clock and the birth options (a
    native context, a frozen clock and integers: nothing that can refer to a run)."""

    __slots__ = ()

    def __new__(cls, context: Any, clock: Clock, options: tuple[int, ...]) -> _ChartSource:
        return tuple.__new__(cls, (context, clock, tuple(options)))


def _chart_at(source: _ChartSource, run: Run) -> Any:
    """The natal chart (a `zwds.Chart`) of a birth at a run's start, drawn from the exact
    instant and local time the search found (a datetime keeps only microseconds, which may fall
    before a jie or an hour): on a fixed-offset clock with that local time, on apparent solar
    time through the clock. Its birth moment is the run's start at the clock's zone offset."""
    context, clock, options = source
    instant = _INSTANT.unpack_from(run._batch, run._at)
    local = _CIVIL.unpack_from(run._batch, run._at + _START_LOCAL_AT)
    from .model.entry import chart_of_run

    return chart_of_run(context, clock, options, instant, local,
                        names.GENDER_KEYS.index(run.gender), run.start)


def _criterion_items(item: Any) -> list[Any]:
    """The criteria an argument of `search` holds: itself, or the items of a list of them."""
    if isinstance(item, (str, Criterion)):
        items = [item]
    elif isinstance(item, (bytes, bytearray)) or not isinstance(item, Iterable):
        raise TypeError(f"a criterion must be text such as 'ziwei@yin' (or a list of them), "
                        f"not {type(item).__name__}")
    else:
        items = list(item)
    for one in items:
        if not isinstance(one, Criterion):
            arguments.text(one, "criterion")
    return items


def _birth_options(options: Any) -> tuple[int, ...]:
    """The six birth options, each a whole number in its range."""
    if isinstance(options, (str, bytes)) or not isinstance(options, Iterable):
        raise TypeError(f"options must be six whole numbers, not {type(options).__name__}")
    values = tuple(options)
    if len(values) != 6:
        raise SearchError("options: six birth options required")
    highs = (2, 2, 2, 1, 1, 1)
    return tuple(arguments.whole(value, f"options[{i}]", 0, high)
                 for i, (value, high) in enumerate(zip(values, highs)))


def search(*criteria: str | Criterion | Iterable[str | Criterion], start: Any = None,
           end: Any = None, gender: Any = None, limit: int | None = None, context: Any = None,
           clock: Clock | None = None, options: Iterable[int] | None = None,
           progress: Callable[[float], None] | None = None, school: str = "default") -> Search:
    """The runs of moments from `start` (included) to `end` (excluded) whose charts meet every
    criterion.

    start, end: years (the end year included), dates, datetimes or ISO strings; 1900..2100 by
    default. gender: "male", "female", 0, 1, or None for both. limit: at most this many runs
    are iterated (`truncated` tells whether more exist). school: the school whose charts are
    searched ("default" or "zhongzhou", see `zwds.schools()`). context: the chart context
    instead (the school's profile by default). clock: `Clock.zone()` (China Standard Time) by
    default.
    options: the six birth options (rat_hour_mode, leap_month_strategy, chart_mode,
    wu_hu_dun_boundary, sihua_boundary, body_master_boundary). progress: called with the share
    of the span done after each batch of runs.

    >>> found = search("ziwei@yin", "bureau=wood3", start=1990, end=1990, gender="male")
    >>> run = next(iter(found))
    >>> run.chart().star("ziwei").branch.key
    'yin'
    """
    from .model.profile import check_school, default_context

    school = check_school(school)
    if context is not None and school != "default":
        raise SearchError("give either a school or a context, not both")
    context = default_context(school=school) if context is None else arguments.context(context)
    clock = Clock.zone() if clock is None else clock
    if not isinstance(clock, Clock):
        raise TypeError(f"clock must be a zwds.search.Clock (Clock.zone(), Clock.mean_solar(lon) "
                        f"or Clock.apparent_solar(lon)), not {type(clock).__name__}")
    if clock.mode not in (0, 1, 2) or (clock.mode and not -180.0 <= clock.longitude <= 180.0):
        raise SearchError("clock: mode 0, 1 or 2 with a longitude within -180..180 degrees")
    _zone_minutes(clock.zone_minutes)
    if progress is not None and not callable(progress):
        raise TypeError(f"progress must be callable, not {type(progress).__name__}")
    parsed: list[Criterion] = []
    for item in criteria:
        for one in _criterion_items(item):
            parsed.extend([one] if isinstance(one, Criterion) else parse_criteria(one, context))
    begin = _moment(DEFAULT_FIRST_YEAR if start is None else start, clock, False)
    finish = _moment(DEFAULT_LAST_YEAR if end is None else end, clock, True)
    if finish <= begin:
        raise SearchError("the search's end must come after its start")
    for which, moment in (("start", begin), ("end", finish)):
        if not SPAN_START <= moment <= SPAN_END:
            raise SearchError(f"the search's {which} {moment.isoformat()} is outside the "
                              f"search span ({SPAN_TEXT})")
    if limit is not None and (isinstance(limit, bool) or not isinstance(limit, int) or limit < 0):
        raise SearchError("limit must be a whole number >= 0 or None")
    opts = DEFAULT_OPTIONS if options is None else _birth_options(options)
    return Search(parsed, begin, finish, _gender_mask(gender), limit, context, clock, opts,
                  progress)
