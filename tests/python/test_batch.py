"""zwds.batch: many births in one call give the charts the one-chart path gives, row by row."""

from __future__ import annotations

import datetime as dt
import json
import math
import pathlib
import subprocess
import sys
import zoneinfo

import numpy as np
import pyarrow as pa
import pytest

import zwds
import zwds.batch
from conftest import interrupted
from zwds import _core
from zwds.model.birth import BIRTH_OPTIONS, calendar_for

START = np.datetime64("1700-01-01T00:00:00", "s").astype(np.int64)
END = np.datetime64("2300-01-01T00:00:00", "s").astype(np.int64)
PILLAR_COLUMNS = [f"{kind}_{pillar}_{part}" for kind in ("solar", "lunar")
                  for pillar in ("year", "month", "day", "hour") for part in ("stem", "branch")]
TRANSFORM_COLUMNS = ["transform_lu", "transform_quan", "transform_ke", "transform_ji"]

MODULE_STAR = {
    "label": "batch-test",
    # A star three palaces on from the life palace, brightest on zi.
    "stars_json": json.dumps([{"key": "batchxing", "type": "lucky",
                               "rule": {"type": "anchor_offset", "anchor": "ming", "offset": 3}}]),
    "brightness_json": json.dumps({"batchxing": [0] + [4] * 11}),
    "sihua_json": "", "flow_json": "", "masters_json": "",
}


def random_births(rows: int, seed: int) -> tuple[np.ndarray, np.ndarray]:
    rng = np.random.default_rng(seed)
    seconds = rng.integers(START, END, size=rows)
    return seconds.astype("datetime64[s]"), rng.integers(0, 2, size=rows).astype(np.uint8)


def one_chart(context, local: np.datetime64, gender: int, clock: int, value: float,
              offset: int, options: list[int]):
    """The chart of a wall-clock reading at a UTC offset through the one-chart path."""
    from vorlix._native import CalendarDateTime, SplitJulianDate

    reading = local.astype(dt.datetime)
    moment = reading.replace(tzinfo=dt.timezone(dt.timedelta(minutes=offset)))
    chart, _ = context.create_chart_calendar(
        calendar_for(offset), SplitJulianDate.from_datetime(moment),
        CalendarDateTime.from_datetime(reading), clock, value, gender, options)
    return chart


def expected_row(context, chart, stars: list[tuple[int, str]]) -> dict:
    anchors = chart.anchors()
    summary = chart.summary()

    def key(star: int):
        return None if star == zwds.batch.NO_STAR else context.star_metadata(star)["key"]

    branches = _core.star_branches(chart)
    row = dict(zip(PILLAR_COLUMNS, anchors[:16]))
    row.update(bureau=anchors[16], life_palace=anchors[19], body_palace=summary["body_palace"],
               life_master=key(summary["life_master"]), body_master=key(summary["body_master"]))
    row.update({column: key(summary["transforms"][column[len("transform_"):]])
                for column in TRANSFORM_COLUMNS})
    for star, star_key in stars:
        row[star_key] = branches[star]
        row[star_key + "_brightness"] = chart.brightness(star)
    return row


CASES = [
    pytest.param("zone", 480, None, {}, None, 1500, id="zone time, China Standard Time"),
    pytest.param("zone", "offsets", None, {"rat_hour_mode": 1, "leap_month_strategy": 1}, None,
                 1500, id="zone time, an offset per row, other rat hour and leap rules"),
    pytest.param("mean", 0, "longitudes", {"wu_hu_dun_boundary": 0, "sihua_boundary": 0,
                                           "body_master_boundary": 0}, None, 800,
                 id="mean solar time, solar-year boundaries"),
    pytest.param("apparent", 0, 116.4, {"rat_hour_mode": 2}, None, 200,
                 id="apparent solar time"),
    pytest.param("zone", -300, None, {}, MODULE_STAR, 500, id="a module star"),
]


@pytest.mark.parametrize(("solar_time", "tz", "longitude", "options", "module", "rows"), CASES)
def test_batch_equals_the_one_chart_path(solar_time, tz, longitude, options, module, rows):
    context = zwds.default_context(modules=[module] if module else ())
    births, genders = random_births(rows, seed=rows)
    rng = np.random.default_rng(7)
    offsets = rng.choice([480, 0, -300, 330, 345, 840, -570], size=rows).astype(np.int32)
    longitudes = rng.uniform(-180.0, 180.0, size=rows)
    tz_argument = offsets if tz == "offsets" else tz
    longitude_argument = longitudes if longitude == "longitudes" else longitude
    table = zwds.batch.charts(births, genders, tz=tz_argument, longitude=longitude_argument,
                              solar_time=solar_time, options=options, context=context)
    stars = zwds.batch._natal_stars(context)
    if module:
        assert "batchxing" in table.column_names
    assert table.column("error").null_count == rows
    columns = table.to_pydict()
    option_list = zwds.batch._option_list(options)
    clock = zwds.batch.SOLAR_TIMES.index(solar_time)
    for row in range(rows):
        offset = int(offsets[row]) if tz == "offsets" else tz
        degrees = longitudes[row] if longitude == "longitudes" else (longitude or 0.0)
        chart = one_chart(context, births[row], int(genders[row]), clock, math.radians(degrees),
                          offset, option_list)
        expected = expected_row(context, chart, stars)
        got = {name: columns[name][row] for name in expected}
        assert got == expected, f"row {row}: {births[row]} gender {genders[row]}"


def test_lunar_date_columns_follow_the_school_rat_hour_rule():
    # Local times in China Standard Time: the eve and first day of a leap month, and 23:30,
    # which belongs to the next day.
    births = np.array(["2023-03-21T23:59", "2023-03-22T00:00", "2020-08-20T16:00",
                       "1984-02-01T23:30"], dtype="datetime64[s]")
    table = zwds.batch.charts(births, "male", tz=480, columns=[
        "lunar_year", "lunar_month", "lunar_day", "lunar_leap"])
    cst = dt.timezone(dt.timedelta(hours=8))
    expected = [zwds.model.birth.lunar_date(value.astype(dt.datetime).replace(tzinfo=cst))
                for value in births]
    got = [dict(year=y, month=m, day=d, is_leap=leap) for y, m, d, leap in zip(
        *(table.column(c).to_pylist() for c in ("lunar_year", "lunar_month", "lunar_day",
                                                "lunar_leap")))]
    assert got == [{**row, "is_leap": bool(row["is_leap"])} for row in expected]
    assert [row["is_leap"] for row in got] == [True, True, False, False]


BAD_ROWS = [
    pytest.param(None, "male", "missing birth time", id="missing time"),
    pytest.param("1599-12-31T23:59:59+00:00", "male",
                 "outside the supported range (1600-02-01 to 2400-11-30, local dates)",
                 id="before 1600"),
    pytest.param("2401-01-01T00:00:00+00:00", "male",
                 "outside the supported range (1600-02-01 to 2400-11-30, local dates)",
                 id="from 2401"),
    pytest.param("1600-01-20T12:00:00+00:00", "male",
                 "outside the supported range (1600-02-01 to 2400-11-30, local dates)",
                 id="inside the calendar, before the first chart date"),
    pytest.param("2400-12-15T12:00:00+00:00", "male",
                 "outside the supported range (1600-02-01 to 2400-11-30, local dates)",
                 id="inside the calendar, after the last chart date"),
    pytest.param("17 May 1990", "male", "invalid date-time '17 May 1990'", id="not ISO"),
    pytest.param("1990-05-17T14:30+08:00", "other", "invalid gender", id="unknown gender"),
    pytest.param("1990-05-17T14:30+08:00", 2, "invalid gender", id="gender 2"),
    pytest.param("1990-05-17T14:30:00+05:30:30.5", "male",
                 "UTC offset of '1990-05-17T14:30:00+05:30:30.5' is not a whole number of "
                 "seconds", id="offset with a fraction of a second"),
]


@pytest.mark.parametrize(("birth", "gender", "message"), BAD_ROWS)
def test_bad_rows_are_reported_per_row(birth, gender, message):
    good = "1990-05-17T14:30+08:00"
    table = zwds.batch.charts([good, birth, good], ["female", gender, "female"])
    assert table.column("error").to_pylist() == [None, message, None]
    for name in table.column_names[1:]:
        assert table.column(name)[1].as_py() is None, name
    alone = zwds.batch.charts([good], "female").drop_columns(["error"])
    charts = table.drop_columns(["error"])
    assert charts.slice(0, 1).equals(alone) and charts.slice(2, 1).equals(alone)


@pytest.mark.parametrize("genders", [
    ["male", "Female", "F", None, "other"],
    ("male", "Female", "F", None, "other"),
    np.array(["male", "Female", "F", None, "other"], dtype=object),
    pa.array(["male", "Female", "F", None, "other"]),
    pa.chunked_array([["male", "Female"], ["F", None, "other"]]),
    ["male", 1, "f", None, 2],
], ids=["list", "tuple", "object array", "arrow", "arrow chunks", "words and codes"])
def test_gender_words_in_every_form_read_alike(genders):
    births = ["1990-05-17T14:30+08:00", "1984-02-02T23:00+08:00"] * 2 + ["2001-07-07T07:07+08:00"]
    codes = np.array([0, 1, 1, 255, 255], dtype=np.uint8)
    table = zwds.batch.charts(births, genders)
    assert table.equals(zwds.batch.charts(births, codes))
    assert table.column("error").to_pylist()[3:] == ["invalid gender", "invalid gender"]


def test_skipped_local_hour_is_a_bad_row_and_a_repeated_one_takes_the_earlier_reading():
    births = np.array(["2021-03-14T02:30", "2021-11-07T01:30"], dtype="datetime64[m]")
    table = zwds.batch.charts(births, "male", tz="America/New_York", columns=["solar_hour_branch"])
    assert table.column("error").to_pylist() == [
        "nonexistent local time '2021-03-14 02:30:00' in America/New_York", None]
    earlier = zwds.batch.charts(["2021-11-07T01:30-04:00"], "male", columns=["solar_hour_branch"])
    assert table.column("solar_hour_branch")[1] == earlier.column("solar_hour_branch")[0]


@pytest.mark.parametrize(("local", "zone"), [
    ("2021-03-14T02:30", "America/New_York"),
    ("1988-04-17T02:30", "Asia/Shanghai"),
    ("2021-03-28T02:30", "Europe/Berlin"),
], ids=["New York", "Shanghai 1988", "Berlin"])
def test_a_skipped_local_time_is_refused_by_chart_and_batch_alike(local, zone):
    """One rule for both: a reading the clocks skip is refused, by zwds.chart with a ValueError,
    by the batch as that row's error."""
    with pytest.raises(ValueError, match=f"^birth time {local}:00 does not exist in {zone}: "):
        zwds.chart(local, "male", tz=zone)
    table = zwds.batch.charts(np.array([local], dtype="datetime64[m]"), "male", tz=zone,
                              columns=["ziwei"])
    assert table.column("error").to_pylist() == [
        f"nonexistent local time '{local.replace('T', ' ')}:00' in {zone}"]


@pytest.mark.parametrize(("local", "zone"), [
    ("2021-11-07T01:30", "America/New_York"),
    ("1988-09-11T01:30", "Asia/Shanghai"),
], ids=["New York", "Shanghai 1988"])
def test_a_repeated_local_time_is_its_first_showing_in_chart_and_batch(local, zone):
    chart = zwds.chart(local, "male", tz=zone)
    first = dt.datetime.fromisoformat(local).replace(tzinfo=zoneinfo.ZoneInfo(zone), fold=0)
    assert chart.birth.instant == first.astimezone(dt.timezone.utc)
    table = zwds.batch.charts(np.array([local], dtype="datetime64[m]"), "male", tz=zone,
                              columns=["solar_hour_branch", "ziwei", "life_palace"])
    assert table.column("error").to_pylist() == [None]
    assert table.column("ziwei").to_pylist() == [chart.star("ziwei").branch]
    assert table.column("life_palace").to_pylist() == [chart.life_palace.branch]


def offsets_of_every_zone():
    """(zone, a local reading) for every UTC offset each zone of the zone database holds from
    1850 to 2030, the reading a few seconds after an odd clock hour (where a double hour
    begins): fewer seconds than the offset has beyond its whole minutes, so that an offset
    floored to the minute reads the hour before."""
    found = {}
    utc = dt.timezone.utc
    system = pathlib.Path("/usr/share/zoneinfo")  # the database both read, zoneinfo first
    for name in sorted(zoneinfo.available_timezones()):
        if not (system / name).is_file():
            continue
        zone = zoneinfo.ZoneInfo(name)
        probe = dt.datetime(1850, 1, 1, tzinfo=utc)
        while probe.year < 2030:
            local = probe.astimezone(zone)
            seconds = int(local.utcoffset().total_seconds())
            if (name, seconds) not in found:
                reading = local.replace(minute=0, second=(seconds % 60) // 2, tzinfo=None)
                if reading.hour % 2 == 0:
                    reading -= dt.timedelta(hours=1)
                aware = reading.replace(tzinfo=zone)
                back = aware.astimezone(utc).astimezone(zone).replace(tzinfo=None)
                if back == reading and int(aware.utcoffset().total_seconds()) == seconds:
                    found[name, seconds] = reading
            probe += dt.timedelta(days=91)
    return [(name, reading) for (name, _), reading in sorted(found.items())]


def test_the_batch_charts_every_offset_of_the_zone_database_as_zwds_chart_does():
    """Offsets before standard time are local mean time to the second (Asia/Shanghai
    +08:05:43 until 1901): the batch reads them whole, as the one-chart path does."""
    cases = offsets_of_every_zone()
    shanghai = [reading for zone, reading in cases if zone == "Asia/Shanghai"]
    assert len(cases) > 1000 and 21 in [r.second for r in shanghai]  # +08:05:43 until 1901
    columns = ["solar_hour_branch", "lunar_day", "ziwei", "life_palace"]
    unknown_to_arrow = []
    for zone in sorted({zone for zone, _ in cases}):
        readings = [reading for name, reading in cases if name == zone]
        try:
            table = zwds.batch.charts(np.array(readings, dtype="datetime64[s]"), "female",
                                      tz=zone, columns=columns)
        except ValueError as error:  # a name the columns' library cannot locate ("Factory")
            assert str(error).startswith(f"unknown time zone '{zone}' for zwds.batch")
            unknown_to_arrow.append(zone)
            continue
        assert table.column("error").null_count == len(readings), zone
        for row, reading in enumerate(readings):
            chart = zwds.chart(reading, "female", tz=zone)
            expected = [chart.birth.solar_pillars.hour.branch, chart.birth.lunar_date.day,
                        chart.star("ziwei").branch, chart.life_palace.branch]
            got = [table.column(name)[row].as_py() for name in columns]
            assert got == expected, f"{zone} {reading}"
    assert len(unknown_to_arrow) < 5, unknown_to_arrow


def same_births_in_every_form():
    """One set of births (China Standard Time) in every input form charts accepts."""
    import pandas as pd

    local = np.array(["1990-05-17T14:30", "1912-02-18T00:15", "2033-12-31T23:59:59"],
                     dtype="datetime64[s]")
    utc = local - np.timedelta64(8, "h")
    # A fixed zone: Asia/Shanghai kept daylight saving time in 1986-1991.
    aware = pd.Series(pd.to_datetime(utc)).dt.tz_localize("UTC").dt.tz_convert("Etc/GMT-8")
    return [
        pytest.param(local, 480, id="numpy local times, offset minutes"),
        pytest.param(local.astype("datetime64[ns]"), "Etc/GMT-8", id="numpy nanoseconds, zone"),
        pytest.param(local, np.full(3, 480), id="numpy local times, an offset per row"),
        pytest.param(aware, None, id="pandas aware"),
        pytest.param(pa.array(aware), None, id="pyarrow aware"),
        pytest.param(pa.chunked_array([pa.array(aware)[:1], pa.array(aware)[1:]]), None,
                     id="pyarrow chunked"),
        pytest.param([str(v) + "+08:00" for v in local], None, id="ISO strings with offsets"),
        pytest.param([str(v) for v in local], dt.timezone(dt.timedelta(hours=8)),
                     id="ISO local strings, tzinfo"),
    ]


@pytest.mark.parametrize(("births", "tz"), same_births_in_every_form())
def test_every_input_form_gives_the_same_charts(births, tz):
    reference = zwds.batch.charts(["1990-05-17T14:30+08:00", "1912-02-18T00:15+08:00",
                                   "2033-12-31T23:59:59+08:00"], ["male", "female", "male"])
    genders = np.array([0, 1, 0])
    assert zwds.batch.charts(births, genders, tz=tz).equals(reference)


def test_columns_pick_a_subset_in_the_order_asked():
    births, genders = random_births(300, seed=3)
    full = zwds.batch.charts(births, genders)
    assert full.column_names == zwds.batch.column_names()
    picked = zwds.batch.charts(births, genders, columns=["tianfu_brightness", "bureau", "ziwei"])
    assert picked.column_names == ["error", "tianfu_brightness", "bureau", "ziwei"]
    assert picked.equals(full.select(picked.column_names))
    assert zwds.batch.charts(births, genders, columns=[]).column_names == ["error"]


def test_thread_count_does_not_change_the_result():
    births, genders = random_births(20000, seed=11)
    births[::997] = np.datetime64("NaT", "s")
    one = zwds.batch.charts(births, genders, threads=1, chunk_rows=257)
    many = zwds.batch.charts(births, genders, threads=4, chunk_rows=97)
    assert one.equals(many)
    assert one.column("error").null_count == 20000 - len(births[::997])


@pytest.mark.parametrize(("arguments", "error", "message"), [
    pytest.param({"solar_time": "sidereal"}, ValueError,
                 "solar_time must be one of zone, mean, apparent, not 'sidereal'", id="solar time"),
    pytest.param({"solar_time": "mean"}, ValueError,
                 "solar time needs the birth place's longitude (degrees east)", id="no longitude"),
    pytest.param({"options": {"rat_hour": 1}}, ValueError, "unknown birth option 'rat_hour'",
                 id="unknown option"),
    pytest.param({"options": {"rat_hour_mode": 3}}, ValueError,
                 "birth option 'rat_hour_mode' must be a whole number from 0 through 2, not 3",
                 id="option out of range"),
    pytest.param({"columns": ["ziwei", "zodiac"]}, ValueError, "unknown column 'zodiac'",
                 id="unknown column"),
    pytest.param({"tz": 1.5}, TypeError, "tz must be", id="tz of a wrong type"),
    pytest.param({"genders": ["male"] * 3}, ValueError, "genders must be one value or 2 values",
                 id="genders of another length"),
])
def test_argument_errors(arguments, error, message):
    call = {"births": ["1990-05-17T14:30", "1990-05-17T16:30"], "genders": "male", "tz": 480}
    call.update(arguments)
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        zwds.batch.charts(**call)


def test_native_batch_checks_its_buffers(default_context):
    times = np.zeros(4, dtype=np.int64)
    status = np.zeros(3, dtype=np.int32)
    with pytest.raises(ValueError, match="column 'status' must be a contiguous array of 4"):
        _core.natal_batch(default_context, calendar_for(480), times, 1, 0, 0, 0, None,
                          list(BIRTH_OPTIONS), {}, [], status)
    status = np.zeros(4, dtype=np.int32)
    status.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        _core.natal_batch(default_context, calendar_for(480), times, 1, 0, 0, 0, None,
                          list(BIRTH_OPTIONS), {}, [], status)


def test_import_zwds_stays_light():
    code = ("import sys, zwds, zwds.draw.summary; "
            "print(sorted(m for m in ('numpy', 'pyarrow', 'dask', 'pandas') if m in sys.modules))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "[]"


def test_horoscopes_equal_the_flow_layers_of_the_one_chart_path():
    from vorlix._native import CalendarDateTime, SplitJulianDate

    context = zwds.default_context()
    rows = 300
    births, genders = random_births(rows, seed=21)
    rng = np.random.default_rng(22)
    targets = births + rng.integers(0, 90 * 365 * 86400, size=rows).astype("timedelta64[s]")
    targets[targets >= np.datetime64("2400-12-31", "s")] = np.datetime64("2400-12-31", "s")
    table = zwds.batch.horoscopes(births, genders, targets, months=True, tz=480,
                                  context=context, flow_options={"rat_hour_mode": 1})
    assert table.column_names == zwds.batch.horoscope_column_names(months=True)
    columns = table.to_pydict()
    cst = dt.timezone(dt.timedelta(hours=8))
    for row in range(rows):
        chart = one_chart(context, births[row], int(genders[row]), 0, 0.0, 480,
                          list(BIRTH_OPTIONS))
        reading = targets[row].astype(dt.datetime)
        limits, _ = chart.set_flow_calendar(
            calendar_for(480), SplitJulianDate.from_datetime(reading.replace(tzinfo=cst)),
            CalendarDateTime.from_datetime(reading), 0, 0.0, 1, 1, 0, 0, 2)
        expected = {"error": None, "decade_start_age": limits["decade"]["start_age"],
                    "decade_end_age": limits["decade"]["end_age"]}
        for level, layer in enumerate(("decade", "year", "month")):
            summary = chart.flow_layer_summary(level)
            expected[f"{layer}_palace"] = summary["life_palace"]
            expected[f"{layer}_stem"] = summary["coordinate_stem"]
            for kind, star in summary["transforms"].items():
                expected[f"{layer}_transform_{kind}"] = (
                    None if star == zwds.batch.NO_STAR else context.star_metadata(star)["key"])
        assert {name: columns[name][row] for name in expected} == expected, f"row {row}"


@pytest.mark.parametrize(("birth", "target", "message"), [
    pytest.param("1990-05-17T14:30+08:00", "1990-05-17T14:29+08:00", "target before the birth",
                 id="target before the birth"),
    pytest.param("1990-05-17T14:30+08:00", None, "missing target time", id="missing target"),
    pytest.param(None, "1990-05-17T14:30+08:00", "missing birth time", id="missing birth"),
    pytest.param("1990-05-17T14:30+08:00", "2401-01-02T00:00+00:00",
                 "target outside the supported range (1600-02-01 to 2400-11-30, local dates)",
                 id="target out of range"),
])
def test_horoscope_bad_rows(birth, target, message):
    good = "1990-05-17T14:30+08:00"
    table = zwds.batch.horoscopes([good, birth], "male", [good, target])
    assert table.column("error").to_pylist() == [None, message]
    assert table.column("year_palace")[1].as_py() is None
    assert table.column("year_palace")[0].as_py() is not None


@pytest.mark.parametrize(("births", "at", "moment"), [
    pytest.param(np.array(["1990-05-17T06:30"], dtype="datetime64[ns]"), "2300-06-01T12:00+08:00",
                 dt.datetime(2300, 6, 1, 4, tzinfo=dt.timezone.utc),
                 id="nanosecond births, a target nanoseconds cannot hold"),
    pytest.param(np.array(["1990-05-17T06:30"], dtype="datetime64[s]"),
                 np.array(["2261-06-01T04:00"], dtype="datetime64[ns]"),
                 dt.datetime(2261, 6, 1, 4, tzinfo=dt.timezone.utc),
                 id="second births, nanosecond targets"),
    pytest.param(np.array(["1990-05-17T06:30"], dtype="datetime64[ms]"),
                 np.datetime64("2300-06-01T04:00", "s"),
                 dt.datetime(2300, 6, 1, 4, tzinfo=dt.timezone.utc), id="one numpy datetime64"),
    pytest.param(pa.array([dt.datetime(1990, 5, 17, 6, 30)], pa.timestamp("ns")),
                 pa.array([dt.datetime(2299, 1, 1)], pa.timestamp("s")),
                 dt.datetime(2299, 1, 1, tzinfo=dt.timezone.utc), id="arrow columns of two units"),
])
def test_horoscopes_read_births_and_targets_of_any_units_as_the_chart_does(births, at, moment):
    """Births and targets in different units (UTC instants) are read in the coarser unit,
    never multiplied out of int64, and give the horoscope of zwds.chart."""
    table = zwds.batch.horoscopes(births, "female", at)
    assert table.column("error").to_pylist() == [None]
    birth = dt.datetime(1990, 5, 17, 6, 30, tzinfo=dt.timezone.utc)
    horoscope = zwds.chart(birth, "female").horoscope(moment)
    assert table.column("decade_start_age").to_pylist() == [horoscope.decade.start_age]
    assert table.column("year_palace").to_pylist() == [horoscope.year.branch]


def test_star_statistics_example_runs_on_one_year(tmp_path):
    script = pathlib.Path(__file__).resolve().parents[2] / "examples" / "star_statistics.py"
    out = tmp_path / "stats.png"
    result = subprocess.run([sys.executable, str(script), "--years", "2000", "2000", "--out",
                             str(out)], capture_output=True, text=True, check=True)
    assert "4,392 double hours 2000-2000, 8,784 charts" in result.stdout
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize(("arguments", "error", "message"), [
    ({"tz": [2**40]}, ValueError, "tz holds an offset beyond 1440 minutes"),
    ({"tz": [2**70]}, ValueError, "tz holds an offset beyond 1440 minutes"),
    ({"tz": ["480"]}, TypeError, "tz as an array must hold whole minutes"),
    ({"tz": "a" * 300}, ValueError, "unknown time zone 'aaaa"),
    ({"tz": "Mars/Base"}, ValueError, "unknown time zone 'Mars/Base'"),
    ({"tz": 10**400}, ValueError, "tz 1"),
    ({"context": object()}, TypeError, "context must be a context made by zwds.context()"),
    ({"threads": -1}, ValueError, "threads must be a whole number from 1"),
    ({"chunk_rows": "x"}, TypeError, "chunk_rows must be a whole number, not str"),
    ({"solar_time": "mean", "longitude": 10**400}, ValueError, "longitude 1"),
    ({"solar_time": "mean", "longitude": ["x"]}, TypeError, "longitude must be a number"),
    ({"options": {"rat_hour_mode": "x"}}, TypeError,
     "birth option 'rat_hour_mode' must be a whole number, not str"),
    ({"options": ["rat_hour_mode"]}, TypeError, "birth options must be a mapping"),
], ids=["huge offset", "offset past int64", "offset as text", "long zone name", "unknown zone",
        "huge minutes", "context", "threads", "chunk rows", "huge longitude",
        "longitude text", "option value", "options list"])
def test_wrong_arguments_are_the_documented_errors_in_one_line(arguments, error, message):
    births = np.array(["1990-05-17T14:30"], dtype="datetime64[s]")
    with pytest.raises(Exception) as caught:
        zwds.batch.charts(births, "male", **arguments)
    assert type(caught.value) is error
    assert "\n" not in str(caught.value) and message in str(caught.value), str(caught.value)


def test_ctrl_c_stops_a_running_batch_between_chunks(tmp_path):
    """Millions of rows take seconds; SIGINT ends the run with KeyboardInterrupt at the next
    chunk instead of after all the work."""
    code, out, seconds = interrupted(
        tmp_path,
        "import numpy as np, zwds.batch\n"
        "births = np.arange(3_000_000, dtype=np.int64).astype('datetime64[m]')\n"
        "births += np.datetime64('1990-01-01T00:00', 'm') - np.datetime64(0, 'm')\n"
        "zwds.batch.charts(births[:10], 'male', columns=['ziwei'])\n",
        "zwds.batch.charts(births, 'male', columns=['ziwei'])\n", wait=0.5, bound=60)
    assert (code, out) == (3, "interrupted") and seconds < 3.0
