"""Birth places: the gazetteer by Chinese, pinyin and English names, ambiguous and unknown
names, and a place giving a chart its zone and longitude (library and command)."""

from __future__ import annotations

import json
import pathlib
import subprocess

import pytest

import zwds
import zwds.places
from zwds.places import AmbiguousPlace, UnknownPlace

from serving import ZWDS, command_environment

BIRTH = "1990-05-17T14:30"


@pytest.mark.parametrize("name, expected, country, zone", [
    ("成都", "Chengdu", "CN", "Asia/Shanghai"),
    ("Chengdu", "Chengdu", "CN", "Asia/Shanghai"),
    ("chéng dū", "Chengdu", "CN", "Asia/Shanghai"),
    ("台北", "Taipei", "TW", "Asia/Taipei"),
    ("臺北市", "Taipei", "TW", "Asia/Taipei"),
    ("Hong Kong", "Hong Kong", "HK", "Asia/Hong_Kong"),
    ("香港", "Hong Kong", "HK", "Asia/Hong_Kong"),
    ("xi'an", "Xi’an", "CN", "Asia/Shanghai"),
    ("London", "London", "GB", "Europe/London"),
    ("纽约", "New York City", "US", "America/New_York"),  # from the package's own table
    ("Springfield, US", None, None, None),
    ("1815286", "Chengdu", "CN", "Asia/Shanghai"),
], ids=["chinese", "pinyin", "pinyin-tones", "traditional", "traditional-city",
        "english", "chinese-hk", "apostrophe", "namesake-outweighed", "added-name",
        "ambiguous-in-country", "geonames-id"])
def test_a_name_resolves_to_its_city(name, expected, country, zone):
    if expected is None:
        with pytest.raises(AmbiguousPlace):
            zwds.places.resolve(name)
        return
    place = zwds.places.resolve(name)
    assert (place.name, place.country, place.zone) == (expected, country, zone)


def test_an_ambiguous_name_lists_its_candidates_with_their_countries():
    with pytest.raises(AmbiguousPlace) as caught:
        zwds.places.resolve("Springfield")
    candidates = caught.value.candidates
    assert len(candidates) > 3 and {p.country for p in candidates} == {"US"}
    assert candidates == sorted(candidates, key=lambda p: -p.population)
    assert "Springfield, United States (37.22N 93.30W" in str(caught.value)
    assert isinstance(caught.value, ValueError)
    with pytest.raises(AmbiguousPlace, match="give the country after a comma"):
        zwds.places.resolve("Vancouver")  # Canada and the United States


def test_an_unknown_name_says_so_and_suggests_names_that_begin_so():
    with pytest.raises(UnknownPlace, match="unknown place 'Xyzzyville'"):
        zwds.places.resolve("Xyzzyville")
    with pytest.raises(UnknownPlace) as caught:
        zwds.places.resolve("Chengd")
    assert "Chengdu, China" in str(caught.value)
    with pytest.raises(UnknownPlace, match="unknown country 'Texas'"):
        zwds.places.resolve("Paris, Texas")
    with pytest.raises(UnknownPlace):
        zwds.places.resolve("999999999")


def test_find_ranks_exact_names_by_population_then_names_that_begin_so():
    found = zwds.places.find("Spring", limit=8)
    assert found[0].name == "Spring"
    assert all(p.name.lower().startswith("spring") for p in found)
    assert [p.country for p in zwds.places.find("Vancouver")][:2] == ["CA", "US"]
    assert zwds.places.find("Vancouver", country="US")[0].country == "US"


def test_the_added_chinese_names_belong_to_the_cities_they_are_keyed_by():
    table = json.loads((pathlib.Path(zwds.places.__file__).parent / "names_zh.json")
                       .read_text(encoding="utf-8"))
    entries = {int(key): value for key, value in table.items() if key.isdigit()}
    assert entries
    for place_id, (name, chinese) in entries.items():
        assert zwds.places.get(place_id).name == name
        for each in chinese:
            assert place_id in [p.id for p in zwds.places.find(each)]


def test_a_place_gives_the_zone_for_summer_time_and_the_longitude_for_solar_time():
    # China kept summer time in 1990: 14:30 in Chengdu was 05:30 UTC.
    chart = zwds.chart(BIRTH, "female", place="成都")
    assert chart.birth.utc_offset.total_seconds() == 9 * 3600
    assert chart.birth.longitude == pytest.approx(104.06667)
    assert chart == zwds.chart(BIRTH, "female", tz="Asia/Shanghai")  # zone time: recorded only
    mean = zwds.chart(BIRTH, "female", place="Chengdu", solar_time="mean")
    assert mean.birth.local_time == \
        zwds.chart(BIRTH, "female", tz="Asia/Shanghai", longitude=104.06667,
                   solar_time="mean").birth.local_time
    assert mean.birth.local_time.hour == 12  # 104°E keeps mean time 2 h 34 min behind +09:00
    explicit = zwds.chart(BIRTH, "female", place="Chengdu", tz="+08:00")
    assert explicit.birth.utc_offset.total_seconds() == 8 * 3600
    with pytest.raises(ValueError, match="either a place or a longitude"):
        zwds.chart(BIRTH, "female", place="Chengdu", longitude=104.0)
    with pytest.raises(AmbiguousPlace):
        zwds.chart(BIRTH, "female", place="Springfield")
    assert zwds.chart_from_lunar(1990, 4, 23, 14, "female", minute=30, place="台北") \
        .birth.utc_offset.total_seconds() == 8 * 3600


@pytest.mark.parametrize("words", [
    ["chart", BIRTH, "--place", "成都", "--gender", "female", "--format", "json"],
    ["chart", BIRTH, "--place=成都", "--gender", "female", "--format", "json"],
], ids=["read-directly", "read-by-the-parser"])
def test_the_command_takes_a_place(words):
    done = subprocess.run([*ZWDS, *words], capture_output=True, text=True,
                          env=command_environment(), check=True)
    birth = json.loads(done.stdout)["birth"]
    assert (birth["utc_offset_minutes"], birth["longitude"]) == (540, 104.06667)


@pytest.mark.parametrize("words, message", [
    (["--place", "Springfield"], "place 'Springfield' is ambiguous"),
    (["--place", "Nowhereville"], "unknown place 'Nowhereville'"),
    (["--place", "成都", "--longitude", "104"], "either --place or --longitude"),
], ids=["ambiguous", "unknown", "with-longitude"])
def test_the_command_refuses_a_place_it_cannot_use_in_one_line(words, message):
    done = subprocess.run([*ZWDS, "chart", BIRTH, "--gender", "male", *words],
                          capture_output=True, text=True, env=command_environment())
    assert done.returncode == 2
    assert done.stderr.count("\n") == 1 and message in done.stderr
