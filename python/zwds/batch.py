"""Natal charts of many births at once: a table of births in, a table of charts out.

Needs the `batch` extra (NumPy, pyarrow and pandas): ``pip install vorlix-ziwei[batch]``. The charts are
drawn natively on all cores with the interpreter lock released, chunk by chunk, straight into
the output columns.

    >>> import numpy as np, zwds.batch
    >>> births = np.array(["1990-05-17T14:30"], dtype="datetime64[s]")  # local times at tz
    >>> table = zwds.batch.charts(births, "female", tz=480)            # UTC+08:00, in minutes
    >>> table.column("ziwei").to_pylist()   # the branch of ziwei, 0 (zi) .. 11 (hai)
    [8]

Columns (see `column_names`): "error" (null for a charted row, else why the row has no chart),
the lunar date, the solar and lunar pillars (stems 0..9, branches 0..11), "bureau" (code 0..4,
water2 .. fire6), "life_palace" and "body_palace" (branches), "life_master" and "body_master"
and the birth-year transforms "transform_lu" .. "transform_ji" (star keys), then one uint8
column per natal star named by its key (its branch) and one int8 column "<key>_brightness"
(0 miao .. 6 xian, -1 none). A row that cannot be charted is null in every column but "error".
"""

from __future__ import annotations

import datetime as dt
import functools
import os
import zoneinfo
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

import numpy as np
import pyarrow as pa
import pyarrow.compute as pc

from . import _core
from .model import arguments
from .model.birth import BIRTH_OPTIONS, calendar_for
from .model.moments import zone as zone_info
from .model.settings import checked, context_with

# The birth options in the order the engine takes them, with the traditional school's values
# as defaults (zwds.birth.BIRTH_OPTIONS).
BIRTH_OPTION_NAMES = ("rat_hour_mode", "leap_month_strategy", "chart_mode",
                      "wu_hu_dun_boundary", "sihua_boundary", "body_master_boundary")
SOLAR_TIMES = ("zone", "mean", "apparent")
BRIGHTNESS_SUFFIX = "_brightness"
NO_STAR = 65535
_MISSING = np.iinfo(np.int64).min
_MAX_OFFSET_MINUTES = 1440  # offsets in minutes lie within a day of UTC
_UNITS_PER_SECOND = {"s": 1, "ms": 1000, "us": 1000000, "ns": 1000000000}
_GENDERS = {"male": 0, "female": 1, "m": 0, "f": 1}
# Row codes of the native batch and the messages of the "error" column.
_ROW_MESSAGES = {
    1: "missing birth time",
    2: "outside the supported range (1600-02-01 to 2400-11-30, local dates)",
    3: "invalid gender",
    4: "invalid UTC offset",
    5: "invalid longitude",
    6: "missing target time",
    7: "target outside the supported range (1600-02-01 to 2400-11-30, local dates)",
    8: "target before the birth",
}
# Flow options in the order the engine takes them, with their defaults: month_basis 1 (lunar
# months), rat_hour_mode 0, childhood_mode 0, month_count_mode 0.
FLOW_OPTION_NAMES = ("month_basis", "rat_hour_mode", "childhood_mode", "month_count_mode")
FLOW_OPTIONS = (1, 0, 0, 0)
_LAYERS = ("decade", "year", "month")
_STAR_FIELDS = ("life_master", "body_master",
                "transform_lu", "transform_quan", "transform_ke", "transform_ji")
_NUMPY_TYPES = {"int32": np.int32, "uint16": np.uint16, "uint8": np.uint8}
_ARROW_TYPES = {"int32": pa.int32(), "uint8": pa.uint8()}


def _default_threads() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not every platform has affinity
        return os.cpu_count() or 1


def _natal_stars(context: Any) -> list[tuple[int, str]]:
    """(id, key) of every natal star of a context, in id order."""
    stars = []
    for star in range(context.star_count):
        meta = context.star_metadata(star)
        if meta["is_natal"]:
            stars.append((star, meta["key"]))
    return stars


def column_names(context: Any = None, school: str = "default") -> list[str]:
    """Every column `charts` can return for a context (the school's, by default the default
    school's, if None), in order; the schools differ in a few star columns.

    >>> "ziwei_brightness" in column_names()
    True
    """
    context = _context(context, school)
    fields = [name for name, _ in _core.NATAL_FIELDS]
    stars = [key for _, key in _natal_stars(context)]
    return ["error", *fields, *stars, *(key + BRIGHTNESS_SUFFIX for key in stars)]


def _context(context: Any, school: str = "default") -> Any:
    from .model.profile import check_school, default_context

    if check_school(school) != "default" and context is not None:
        raise ValueError("give either a school or a context, not both")
    if context is None:
        return default_context(school=school)
    return arguments.context(context)


def _named_values(given: Mapping[str, int] | None, names: tuple[str, ...],
                  defaults: tuple[int, ...], kind: str) -> list[int]:
    """Option values in the engine's order: the defaults, replaced by the given ones by name."""
    values = dict(zip(names, defaults))
    if given is not None and not isinstance(given, Mapping):
        raise TypeError(f"{kind} options must be a mapping of names to whole numbers, not "
                        f"{type(given).__name__}")
    for name, value in (given or {}).items():
        if name not in values:
            raise ValueError(f"unknown {kind} option '{name}' (expected one of {', '.join(names)})")
        values[name] = arguments.whole(value, f"{kind} option '{name}'", 0, 2)
    return [values[name] for name in names]


def _work_split(threads: Any, chunk_rows: Any) -> tuple[int, int]:
    """Checked worker threads (all cores when None) and rows per chunk."""
    threads = _default_threads() if threads is None else arguments.whole(
        threads, "threads", 1, 4096)
    return threads, arguments.whole(chunk_rows, "chunk_rows", 1, 2**31 - 1)


def _option_list(options: Mapping[str, int] | None) -> list[int]:
    return _named_values(options, BIRTH_OPTION_NAMES, BIRTH_OPTIONS, "birth")


# ---------------------------------------------------------------------------------------------
# Births: instants, and the zone offset of each row's standard time


class _Births:
    """The births of a run as the native batch reads them."""

    def __init__(self, times: np.ndarray, units: int, offsets: Any,
                 errors: dict[int, str], naive: Any = False, wall_clock: bool = False) -> None:
        self.times = times  # int64 counts of `units` per second since 1970, _MISSING for none
        self.units = units
        # Seconds east of UTC: an int for every row, an int32 array, or None. Seconds, since a
        # zone's offset before standard time is its local mean time (Asia/Shanghai +08:05:43).
        self.offsets = offsets
        self.errors = errors  # rows refused before the native run, with their messages
        self.naive = naive  # rows given as wall-clock readings without an offset (bool or mask)
        # True: the times are readings at the offsets, which the native run turns into
        # instants row by row (no copy of the births); False: the times are UTC.
        self.wall_clock = wall_clock

    def with_offsets(self, offsets: np.ndarray) -> None:
        """Applies seconds east of UTC per row: the zone of every row, and for the rows read
        as UTC because they came without an offset, the offset of their wall-clock reading."""
        if len(offsets) != len(self.times):
            raise ValueError(f"tz must be one zone or {len(self.times)} offsets, one per birth")
        if self.naive is True:  # all rows are readings: shifted natively
            self.offsets = offsets
            self.wall_clock = True
            return
        naive = np.broadcast_to(np.asarray(self.naive, dtype=bool), self.times.shape)
        if (naive & (self.times != _MISSING)).any():
            self.times = self._shifted(offsets, naive)
        self.offsets = offsets

    def to_instants(self) -> None:
        """Turns wall-clock readings into UTC times here (one copy of the times)."""
        if not self.wall_clock:
            return
        self.times = self._shifted(self.offsets, True)
        self.wall_clock = False

    def _shifted(self, offsets: Any, rows: Any) -> np.ndarray:
        """The times of the given rows (a mask, or True for all) moved back by their offsets
        (seconds, one or per row), the others as they are. A time that the move would carry out
        of int64 (only one at the very end of a unit's range can) is refused: missing, with
        its reason."""
        shift = np.broadcast_to(np.asarray(offsets, dtype=np.int64), self.times.shape)
        shift = np.where(rows & (self.times != _MISSING), shift * self.units, 0)
        with np.errstate(over="ignore"):
            moved = self.times - shift
        wrapped = ((shift > 0) & (moved > self.times)) | ((shift < 0) & (moved < self.times))
        for row in np.flatnonzero(wrapped).tolist():
            self.errors[row] = _ROW_MESSAGES[2]
        moved[wrapped] = _MISSING
        return moved


def _zone_of(tz: Any) -> Any:
    """A tz argument as fixed seconds east of UTC (int), a zone name (str) or None."""
    if tz is None:
        return tz
    if isinstance(tz, str):
        found = zone_info(arguments.text(tz, "tz"))  # ValueError for a name it does not know
        if isinstance(found, dt.timezone):
            return _seconds(found.utcoffset(None))
        return _arrow_zone(tz)
    if isinstance(tz, (int, np.integer)) and not isinstance(tz, (bool, np.bool_)):
        if not -_MAX_OFFSET_MINUTES <= tz <= _MAX_OFFSET_MINUTES:
            raise ValueError(f"tz {int(tz)} is beyond {_MAX_OFFSET_MINUTES} minutes east or "
                             "west of UTC")
        return int(tz) * 60
    if isinstance(tz, zoneinfo.ZoneInfo):
        return tz.key
    if isinstance(tz, dt.timedelta):
        return _seconds(tz)
    if isinstance(tz, dt.tzinfo):
        offset = tz.utcoffset(None)
        if offset is None:
            raise ValueError(f"time zone {tz!r} has no fixed offset; pass its name instead")
        return _seconds(offset)
    raise TypeError(f"tz must be a zone name, a tzinfo or minutes east of UTC, not "
                    f"{type(tz).__name__}")


@functools.cache
def _arrow_zone(name: str) -> str:
    """A zone name the columns' zone database (the system's) holds."""
    try:
        pc.local_timestamp(pa.array([0], pa.timestamp("s", tz=name)))
    except pa.ArrowInvalid:
        raise ValueError(f"unknown time zone '{name}' for zwds.batch: the system's zone "
                         "database does not hold it") from None
    return name


def _row_offsets(tz: Any) -> np.ndarray:
    """Per-row minutes east of UTC as seconds (int32), each within a day of UTC."""
    if isinstance(tz, pa.Array):
        tz = tz.to_numpy(zero_copy_only=False)
    minutes = np.asarray(tz)
    if minutes.dtype == object:  # Python ints too large for int64 land here
        values = minutes.ravel().tolist()
        if all(isinstance(v, int) and not isinstance(v, bool) for v in values):
            minutes = np.array([max(-2**31, min(2**31, v)) for v in values], dtype=np.int64)
    if minutes.dtype.kind not in "iu" or minutes.ndim != 1:
        raise TypeError("tz as an array must hold whole minutes east of UTC, one per birth")
    if minutes.size and (minutes.min() < -_MAX_OFFSET_MINUTES or
                         minutes.max() > _MAX_OFFSET_MINUTES):
        raise ValueError(f"tz holds an offset beyond {_MAX_OFFSET_MINUTES} minutes east or west "
                         "of UTC")
    return np.ascontiguousarray(minutes.astype(np.int32) * 60)


def _seconds(offset: dt.timedelta) -> int:
    if offset % dt.timedelta(seconds=1):
        raise ValueError(f"UTC offset {offset} is not a whole number of seconds")
    if abs(offset) > dt.timedelta(days=1):
        raise ValueError(f"UTC offset {offset} is beyond a day")
    return offset // dt.timedelta(seconds=1)


def _arrow_times(births: Any) -> pa.Array | None:
    """A pyarrow timestamp array of a pandas or pyarrow column, or None for other inputs."""
    if isinstance(births, pa.ChunkedArray):
        births = births.combine_chunks()
    elif type(births).__module__.startswith("pandas"):
        births = pa.array(births)
    if isinstance(births, pa.Array):
        if not pa.types.is_timestamp(births.type):
            if pa.types.is_string(births.type) or pa.types.is_large_string(births.type):
                return None
            raise TypeError(f"births column must hold timestamps or strings, not {births.type}")
        return births
    return None


def _offsets_of(instants: pa.Array, zone: str) -> np.ndarray:
    """Seconds east of UTC of each instant (UTC timestamps) in a named zone, as the zone
    database holds them (to the second before standard time)."""
    aware = instants.cast(pa.timestamp(instants.type.unit, tz=zone))
    local = pc.local_timestamp(aware)
    seconds = pc.divide(pc.subtract(local.cast(pa.int64()), instants.cast(pa.int64())),
                        _UNITS_PER_SECOND[instants.type.unit])
    return seconds.fill_null(0).to_numpy(zero_copy_only=False).astype(np.int32)


def _from_arrow(stamps: pa.Array, tz: Any) -> _Births:
    unit = stamps.type.unit
    zone = _zone_of(tz)
    naive = stamps.cast(pa.timestamp(unit))  # the stored values: UTC for an aware column
    errors: dict[int, str] = {}
    if stamps.type.tz is not None:
        instants = naive
        if zone is None:
            zone = stamps.type.tz
    elif isinstance(zone, str):
        # Local wall times in a named zone: the earlier of two readings of a repeated hour; a
        # reading that falls into a skipped hour is refused.
        instants = pc.assume_timezone(naive, timezone=zone, ambiguous="earliest",
                                      nonexistent="earliest").cast(pa.timestamp(unit))
        back = pc.local_timestamp(instants.cast(pa.timestamp(unit, tz=zone)))
        skipped = pc.fill_null(pc.not_equal(back, naive), False).to_numpy(zero_copy_only=False)
        for row in np.flatnonzero(skipped):
            errors[int(row)] = f"nonexistent local time '{naive[int(row)]}' in {zone}"
    elif isinstance(zone, int):
        instants = pc.subtract(naive.cast(pa.int64()),
                               zone * _UNITS_PER_SECOND[unit]).cast(pa.timestamp(unit))
    else:
        instants = naive
    times = pc.fill_null(instants.cast(pa.int64()), _MISSING).to_numpy(zero_copy_only=False)
    if errors:
        times = times.copy()
        times[list(errors)] = _MISSING
    if isinstance(zone, str):
        offsets: Any = _offsets_of(instants, zone)
    else:
        offsets = zone or 0
    return _Births(np.ascontiguousarray(times, dtype=np.int64), _UNITS_PER_SECOND[unit], offsets,
                   errors, naive=stamps.type.tz is None and zone is None)


def _from_numpy(values: np.ndarray, tz: Any) -> _Births:
    unit, count = np.datetime_data(values.dtype)
    if unit not in _UNITS_PER_SECOND or count != 1:
        values = values.astype("datetime64[s]")
        unit = "s"
    zone = _zone_of(tz)
    local = np.ascontiguousarray(values).view(np.int64)
    if zone is None:  # UTC instants read in UTC: no conversion, no copy
        return _Births(local, _UNITS_PER_SECOND[unit], 0, {}, naive=True)
    if isinstance(zone, int):  # wall-clock readings at one offset: shifted natively, no copy
        return _Births(local, _UNITS_PER_SECOND[unit], zone, {}, wall_clock=True)
    return _from_arrow(pa.array(values, type=pa.timestamp(unit)), tz)


def _from_strings(values: Sequence[Any], tz: Any) -> _Births:
    """ISO date-times (or datetime objects): with an offset they are instants in that offset's
    zone (unless tz is given), without one local times in tz (UTC if tz is None)."""
    zone = _zone_of(tz)
    n = len(values)
    times = np.full(n, _MISSING, dtype=np.int64)
    offsets = np.zeros(n, dtype=np.int32)
    naive_rows: list[int] = []
    naive_values: list[dt.datetime] = []
    errors: dict[int, str] = {}
    epoch = dt.datetime(1970, 1, 1, tzinfo=dt.timezone.utc)
    for row, value in enumerate(values):
        if value is None:
            continue
        try:
            moment = value if isinstance(value, dt.datetime) else dt.datetime.fromisoformat(value)
        except (TypeError, ValueError):
            errors[row] = f"invalid date-time '{value}'"
            continue
        offset = moment.utcoffset()
        if offset is None:
            naive_rows.append(row)
            naive_values.append(moment)
            continue
        if offset % dt.timedelta(seconds=1):
            errors[row] = f"UTC offset of '{value}' is not a whole number of seconds"
            continue
        times[row] = (moment - epoch) // dt.timedelta(microseconds=1)
        offsets[row] = offset // dt.timedelta(seconds=1)
    if naive_rows:
        local = _from_arrow(pa.array(naive_values, type=pa.timestamp("us")), tz)
        times[naive_rows] = local.times
        offsets[naive_rows] = local.offsets
        for index, message in local.errors.items():
            errors[naive_rows[index]] = message
    if zone is not None and len(naive_rows) < n:
        aware = np.setdiff1d(np.arange(n), naive_rows)
        if isinstance(zone, int):
            offsets[aware] = zone
        else:
            offsets[aware] = _offsets_of(pa.array(times[aware], type=pa.timestamp("us")), zone)
    naive = np.zeros(n, dtype=bool)
    if zone is None:
        naive[naive_rows] = True
    return _Births(times, 1000000, offsets, errors, naive)


def _births(births: Any, tz: Any) -> _Births:
    if isinstance(births, np.ndarray) and births.dtype.kind == "M":
        result = _from_numpy(births.ravel(), tz)
    elif (stamps := _arrow_times(births)) is not None:
        result = _from_arrow(stamps, tz)
    else:
        if isinstance(births, (pa.Array, pa.ChunkedArray)):
            births = births.to_pylist()
        elif isinstance(births, np.ndarray) or type(births).__module__.startswith("pandas"):
            births = list(births)
        result = _from_strings(births, tz)
    return result


def _genders(genders: Any, n: int) -> Any:
    """One gender code (int) for every row or a uint8 array; unknown values become 255, which
    the batch reports as an invalid gender in that row."""
    def code(value: Any) -> int:
        if isinstance(value, str):
            return _GENDERS.get(value.lower(), 255)
        if isinstance(value, (bool, np.bool_)) or value is None:
            return 255
        try:
            number = int(value)
        except (TypeError, ValueError):
            return 255
        return number if number in (0, 1) else 255

    if isinstance(genders, (str, int, np.integer)):
        return code(genders)
    if isinstance(genders, (pa.Array, pa.ChunkedArray)) and pa.types.is_string(genders.type):
        if len(genders) != n:
            raise ValueError(f"genders must be one value or {n} values, one per birth")
        return _text_gender_codes(genders)
    if isinstance(genders, (list, tuple)) and all(isinstance(g, str) for g in genders[:1]):
        try:  # a list of words goes to pyarrow as it is: numpy would copy it into fixed width
            text = pa.array(genders, type=pa.string())
        except (pa.ArrowInvalid, pa.ArrowTypeError):
            pass  # not all text: read below
        else:
            if len(text) != n:
                raise ValueError(f"genders must be one value or {n} values, one per birth")
            return _text_gender_codes(text)
    if isinstance(genders, (pa.Array, pa.ChunkedArray)):
        genders = genders.to_numpy(zero_copy_only=False)
    array = np.asarray(genders)
    if array.ndim != 1 or len(array) != n:
        raise ValueError(f"genders must be one value or {n} values, one per birth")
    if array.dtype.kind in "iu":
        return np.where((array == 0) | (array == 1), array, 255).astype(np.uint8)
    if array.dtype.kind in "UO":
        try:
            return _text_gender_codes(pa.array(array, type=pa.string()))
        except (pa.ArrowInvalid, pa.ArrowTypeError):
            pass  # not all text: each value is read on its own below
    return np.fromiter((code(value) for value in array), dtype=np.uint8, count=n)


def _text_gender_codes(text: Any) -> Any:
    """The gender codes of a column of text (nulls and unknown words 255), looked up by
    pyarrow's kernels rather than word by word in Python."""
    words = pa.array(list(_GENDERS), type=pa.string())
    found = pc.index_in(pc.utf8_lower(text), value_set=words)
    codes = np.array([*_GENDERS.values(), 255], dtype=np.uint8)
    return codes[found.fill_null(len(words)).to_numpy(zero_copy_only=False)]


def _longitudes(longitude: Any, n: int) -> Any:
    """Longitude in degrees east (one or per row) as radians for the native clock."""
    if longitude is None:
        raise ValueError("solar time needs the birth place's longitude (degrees east)")
    if isinstance(longitude, (int, float, np.number)):
        return float(np.radians(arguments.number(longitude, "longitude")))
    try:
        array = np.radians(np.asarray(longitude, dtype=np.float64))
    except (TypeError, ValueError, OverflowError):
        raise TypeError("longitude must be a number of degrees east or an array of them, one "
                        "per birth") from None
    if array.ndim != 1 or len(array) != n:
        raise ValueError(f"longitude must be one value or {n} values, one per birth")
    return np.ascontiguousarray(array)


class _Request:
    """The births of a call read as the native batch takes them, with its clock and options."""

    def __init__(self, births: Any, genders: Any, tz: Any, longitude: Any, solar_time: str,
                 options: Mapping[str, int] | None, context: Any, targets: Any = None) -> None:
        if solar_time not in SOLAR_TIMES:
            raise ValueError(
                f"solar_time must be one of {', '.join(SOLAR_TIMES)}, not '{solar_time}'")
        self.context = _context(context)
        self.options = _option_list(options)
        rows_offsets = None
        if isinstance(tz, (np.ndarray, pa.Array, list, tuple)):
            rows_offsets = _row_offsets(tz)
            tz = None
        self.births = _births(births, tz)
        self.rows = len(self.births.times)
        self.targets = None if targets is None else _births(targets, tz)
        if rows_offsets is not None:
            self.births.with_offsets(rows_offsets)
            if self.targets is not None and len(self.targets.times) == self.rows:
                self.targets.with_offsets(rows_offsets)
        self.genders = _genders(genders, self.rows)
        self.clock = SOLAR_TIMES.index(solar_time)
        self.longitudes = _longitudes(longitude, self.rows) if self.clock else None

    def native_arguments(self) -> tuple:
        """context, calendar, times, units, genders, clock, offsets, longitudes, options."""
        data = self.births
        offsets = data.offsets if self.clock == 0 or data.wall_clock else None
        return (self.context, calendar_for(480), data.times, data.units, self.genders,
                self.clock, offsets, self.longitudes, self.options)


# ---------------------------------------------------------------------------------------------
# The table


def _validity(ok: np.ndarray, all_ok: bool) -> pa.Buffer | None:
    return None if all_ok else pa.py_buffer(np.packbits(ok, bitorder="little"))


def _column(values: np.ndarray, arrow_type: pa.DataType, validity: pa.Buffer | None,
            nulls: int) -> pa.Array:
    """An Arrow array over a NumPy buffer, without copying it."""
    return pa.Array.from_buffers(arrow_type, len(values), [validity, pa.py_buffer(values)],
                                 null_count=nulls)


def _star_column(ids: np.ndarray, ok: np.ndarray, star_keys: pa.Array) -> pa.Array:
    present = ok & (ids != NO_STAR)
    validity = _validity(present, bool(present.all()))
    indices = _column(ids, pa.uint16(), validity, int(len(ids) - present.sum()))
    return pa.DictionaryArray.from_arrays(indices, star_keys)


# Engine statuses a row can end with once its input has been accepted, and what they say of it.
_STATUS_MESSAGES = {
    -1: "the calendar cannot give this moment's facts (its solar term or lunar month lies "
        "outside the supported range)",
    -2: "out of memory while charting this row",
    -3: "internal error while charting this row (a fault of zwds: please report the row)",
    -1004: "the apparent solar time of this moment at this longitude could not be worked out",
}


def _status_message(code: int) -> str:
    """What an engine status says of the row it ended."""
    return _STATUS_MESSAGES.get(code) or f"cannot be charted: the engine answered {code}"


def _error_column(status: np.ndarray, ok: np.ndarray, errors: dict[int, str]) -> pa.Array:
    n = len(status)
    bad = np.flatnonzero(~ok)
    if len(bad) == 0:
        return pa.nulls(n, pa.dictionary(pa.int32(), pa.string()))
    messages: list[str] = []
    lookup: dict[str, int] = {}
    indices = np.zeros(n, dtype=np.int32)
    for row in bad.tolist():
        code = int(status[row])
        message = errors.get(row) or _ROW_MESSAGES.get(code) or _status_message(code)
        indices[row] = lookup.setdefault(message, len(lookup))
        if len(messages) < len(lookup):
            messages.append(message)
    validity = pa.py_buffer(np.packbits(~ok, bitorder="little"))
    return pa.DictionaryArray.from_arrays(
        _column(indices, pa.int32(), validity, n - len(bad)), pa.array(messages, pa.string())
    )


def charts(
    births: Any,
    genders: Any,
    *,
    tz: Any = None,
    longitude: Any = None,
    solar_time: str = "zone",
    options: Mapping[str, int] | None = None,
    context: Any = None,
    settings: Mapping[str, Any] | None = None,
    school: str = "default",
    columns: Iterable[str] | None = None,
    threads: int | None = None,
    chunk_rows: int = 4096,
) -> pa.Table:
    """Natal charts of many births as a pyarrow Table, one row per birth.

    births: a NumPy datetime64 array, a pandas or pyarrow timestamp column, or a sequence of ISO
        date-times (or datetime objects). Naive values are UTC instants when tz is None and
        local (wall-clock) times in tz otherwise; aware values are instants.
    genders: "male"/"female" or 0/1, one for all rows or one per row.
    tz: the zone whose standard time the chart reads (and in which naive births are given): a
        zone name ("Asia/Shanghai"), a tzinfo, minutes east of UTC, or an array of minutes per
        row. None: the births' own offsets, or UTC for naive births.
    longitude, solar_time: "zone" reads the zone's standard time; "mean" and "apparent" read
        local mean or apparent solar time at the longitude (degrees east, one or per row).
    options: birth options by name (BIRTH_OPTION_NAMES) over the traditional school's values.
    context: a NativeZiweiContext (zwds.default_context() if None).
    school: the school whose rules draw the charts ("default" or "zhongzhou", see
        zwds.schools()), when no context is given.
    settings: chart settings by name, as `zwds.chart` takes them (see zwds.settings());
        day_divide, astro_type, mutagens and brightness apply to natal charts.
    columns: the columns to compute (see column_names); "error" is always included.
    threads: worker threads (all available cores if None); chunk_rows: rows per work unit.

    A row that cannot be charted (missing or unreadable time, outside the calendar's range
    1600-2400, unknown gender) is null in every column and says why in "error"; the rest of
    the batch is charted as usual.

    >>> charts(["1990-05-17T14:30+08:00"], "female").column("life_palace").to_pylist()
    [10]
    """
    threads, chunk_rows = _work_split(threads, chunk_rows)
    drawn_with = checked(settings)
    context = context_with(drawn_with, None, context, school) if drawn_with \
        else _context(context, school)
    request = _Request(births, genders, tz, longitude, solar_time, options, context)
    request.options = list(drawn_with.birth_options(tuple(request.options)))
    context, data, n = request.context, request.births, request.rows

    stars = _natal_stars(context)
    available = column_names(context)
    if len(set(available)) != len(available):
        raise ValueError("a star key of this context collides with another column's name")
    wanted = available if columns is None else list(dict.fromkeys(["error", *columns]))
    unknown = [name for name in wanted if name not in available]
    if unknown:
        raise ValueError(f"unknown column '{unknown[0]}' (see zwds.batch.column_names())")
    chosen = set(wanted)
    field_types = dict(_core.NATAL_FIELDS)
    # The body palace mark of an earth or human chart moves with its life palace.
    moved_mark = "body_palace" in chosen and drawn_with["astro_type"] != "heaven"
    field_columns = {name: np.empty(n, dtype=_NUMPY_TYPES[field_types[name]])
                     for name in field_types if name in chosen
                     or (moved_mark and name == "lunar_hour_branch")}
    star_columns: dict[str, np.ndarray] = {}
    star_requests = []
    for star, key in stars:
        branch = np.empty(n, np.uint8) if key in chosen else None
        bright = np.empty(n, np.int8) if key + BRIGHTNESS_SUFFIX in chosen else None
        if branch is None and bright is None:
            continue
        star_requests.append((star, branch, bright))
        if branch is not None:
            star_columns[key] = branch
        if bright is not None:
            star_columns[key + BRIGHTNESS_SUFFIX] = bright
    status = np.empty(n, dtype=np.int32)
    _core.natal_batch(*request.native_arguments(), field_columns, star_requests, status,
                      threads, chunk_rows, data.wall_clock)
    if moved_mark:
        field_columns["body_palace"] = drawn_with.body_marks(field_columns["body_palace"],
                                                             field_columns["lunar_hour_branch"])
    ok = status == 0
    all_ok = bool(ok.all())
    validity = _validity(ok, all_ok)
    nulls = int(n - ok.sum())
    # Star-valued columns are dictionary arrays: star id -> key.
    star_keys = pa.array([context.star_metadata(i)["key"] for i in range(context.star_count)],
                         pa.string())
    arrays: dict[str, pa.Array] = {"error": _error_column(status, ok, data.errors)}
    for name in wanted[1:]:
        if name in field_columns:
            values = field_columns[name]
            if name in _STAR_FIELDS:
                arrays[name] = _star_column(values, ok, star_keys)
            elif name == "lunar_leap":
                arrays[name] = pa.array(values.view(np.bool_), mask=None if all_ok else ~ok)
            else:
                arrays[name] = _column(values, _ARROW_TYPES[field_types[name]], validity, nulls)
        else:
            values = star_columns[name]
            arrow_type = pa.int8() if name.endswith(BRIGHTNESS_SUFFIX) and values.dtype == np.int8 \
                else pa.uint8()
            arrays[name] = _column(values, arrow_type, validity, nulls)
    return pa.table(arrays)


def horoscope_column_names(months: bool = False) -> list[str]:
    """The columns `horoscopes` returns, in order (the month layer's only with months=True)."""
    names = ["error", "decade_start_age", "decade_end_age"]
    for layer in _LAYERS[:3 if months else 2]:
        names += [f"{layer}_palace", f"{layer}_stem",
                  *(f"{layer}_transform_{kind}" for kind in ("lu", "quan", "ke", "ji"))]
    return names


def _flow_option_list(options: Mapping[str, int] | None) -> list[int]:
    return _named_values(options, FLOW_OPTION_NAMES, FLOW_OPTIONS, "flow")


def horoscopes(
    births: Any,
    genders: Any,
    at: Any,
    *,
    months: bool = False,
    tz: Any = None,
    longitude: Any = None,
    solar_time: str = "zone",
    options: Mapping[str, int] | None = None,
    flow_options: Mapping[str, int] | None = None,
    context: Any = None,
    settings: Mapping[str, Any] | None = None,
    school: str = "default",
    threads: int | None = None,
    chunk_rows: int = 1024,
) -> pa.Table:
    """The decade and year layers (and with months=True the month layer) of each birth's chart
    at a target moment, as a pyarrow Table with one row per birth.

    births, genders, tz, longitude, solar_time, options, context and school are read as
    `charts` reads them; at is one target moment for every row or one per row, in any form
    `births` takes, read under the same zone or solar clock as the birth of its row.
    flow_options: by name (FLOW_OPTION_NAMES) over the defaults FLOW_OPTIONS. settings: chart
    settings by name, as `zwds.chart` takes them; day_divide applies to the births and the
    targets alike.

    Columns (horoscope_column_names): the decade's start and end ages, then per layer its life
    palace (branch), its stem and its four transforms (star keys). A row whose birth or target
    cannot be used, or whose target lies before the birth, is null with its reason in "error".

    >>> table = horoscopes(["1990-05-17T14:30+08:00"], "female", "2024-03-10T14:00+08:00")
    >>> table.column("year_palace").to_pylist()   # the year 2024 (jia-chen) stands on chen
    [4]
    """
    threads, chunk_rows = _work_split(threads, chunk_rows)
    flow_list = _flow_option_list(flow_options)
    drawn_with = checked(settings)
    context = context_with(drawn_with, None, context, school) if drawn_with \
        else _context(context, school)
    if drawn_with:
        flow_list[1] = drawn_with.rat_hour_mode(flow_list[1])
    if isinstance(at, np.datetime64):
        at = np.array([at])  # keeps its unit
    elif isinstance(at, (str, dt.datetime)):
        at = [at]
    request = _Request(births, genders, tz, longitude, solar_time, options, context, at)
    request.options = list(drawn_with.birth_options(tuple(request.options)))
    context, data, n, targets = request.context, request.births, request.rows, request.targets
    # The flow engine reads both moments as instants, in one unit: the coarser of the two, so
    # that nothing is multiplied out of int64 (nanoseconds reach only 2262).
    data.to_instants()
    targets.to_instants()
    units = min(data.units, targets.units)
    if data.units != units:
        data.times, data.units = _rescale(data, units), units
    target_times = _rescale(targets, units)
    if len(target_times) == 1 and n != 1:
        target_times = np.full(n, target_times[0], dtype=np.int64)
    if len(target_times) != n:
        raise ValueError(f"at must be one moment or {n} moments, one per birth")
    names = horoscope_column_names(months)
    fields = {name: np.empty(n, dtype=_horoscope_type(name)) for name in names[1:]}
    status = np.empty(n, dtype=np.int32)
    _core.horoscope_batch(*request.native_arguments(), target_times, flow_list,
                          2 if months else 1, fields, status, threads, chunk_rows,
                          list(drawn_with.flow_settings()))
    ok = status == 0
    validity = _validity(ok, bool(ok.all()))
    nulls = int(n - ok.sum())
    star_keys = pa.array([context.star_metadata(i)["key"] for i in range(context.star_count)],
                         pa.string())
    errors = dict(data.errors)
    for row, message in targets.errors.items():
        errors.setdefault(row if len(targets.times) == n else 0, "target: " + message)
    arrays: dict[str, pa.Array] = {"error": _error_column(status, ok, errors)}
    for name in names[1:]:
        values = fields[name]
        if "_transform_" in name:
            arrays[name] = _star_column(values, ok, star_keys)
        else:
            arrow_type = pa.int32() if values.dtype == np.int32 else pa.uint8()
            arrays[name] = _column(values, arrow_type, validity, nulls)
    return pa.table(arrays)


def _horoscope_type(name: str) -> type:
    if name.startswith("decade_") and name.endswith("_age"):
        return np.int32
    return np.uint16 if "_transform_" in name else np.uint8


def _rescale(births: _Births, units: int) -> np.ndarray:
    """Times counted in a coarser (or the same) unit per second, floored as a datetime of that
    unit would read them; missing times stay missing."""
    times = births.times
    if births.units == units:
        return times
    if births.units < units:
        raise ValueError("times can be rescaled only to a coarser unit")
    scaled = times // (births.units // units)
    scaled[times == _MISSING] = _MISSING
    return scaled
