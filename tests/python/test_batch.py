"""zwds.batch: many births in one call give the charts the one-chart path gives, row by row."""

from __future__ import annotations

import datetime as dt
import json
import math
import pathlib
import subprocess
import sys

import numpy as np
import pyarrow as pa
import pytest

import zwds
import zwds.batch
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
                 "outside the calendar's range (1600-01-01 to 2400-12-31 UTC)", id="before 1600"),
    pytest.param("2401-01-01T00:00:00+00:00", "male",
                 "outside the calendar's range (1600-01-01 to 2400-12-31 UTC)", id="from 2401"),
    pytest.param("17 May 1990", "male", "invalid date-time '17 May 1990'", id="not ISO"),
    pytest.param("1990-05-17T14:30+08:00", "other", "invalid gender", id="unknown gender"),
    pytest.param("1990-05-17T14:30+08:00", 2, "invalid gender", id="gender 2"),
    pytest.param("1990-05-17T14:30:00+05:30:30", "male",
                 "UTC offset of '1990-05-17T14:30:00+05:30:30' is not a whole number of minutes",
                 id="offset with seconds"),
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
    pytest.param({"options": {"rat_hour_mode": 3}}, ValueError, "invalid Ziwei birth option",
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
                 "target outside the calendar's range (1600-01-01 to 2400-12-31 UTC)",
                 id="target out of range"),
])
def test_horoscope_bad_rows(birth, target, message):
    good = "1990-05-17T14:30+08:00"
    table = zwds.batch.horoscopes([good, birth], "male", [good, target])
    assert table.column("error").to_pylist() == [None, message]
    assert table.column("year_palace")[1].as_py() is None
    assert table.column("year_palace")[0].as_py() is not None


def test_star_statistics_example_runs_on_one_year(tmp_path):
    script = pathlib.Path(__file__).resolve().parents[2] / "examples" / "star_statistics.py"
    out = tmp_path / "stats.png"
    result = subprocess.run([sys.executable, str(script), "--years", "2000", "2000", "--out",
                             str(out)], capture_output=True, text=True, check=True)
    assert "4,392 double hours 2000-2000, 8,784 charts" in result.stdout
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
