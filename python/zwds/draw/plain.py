"""Charts and horoscopes as plain data (dicts, lists, strings, numbers, None) for JSON.

The layout is documented by the JSON Schemas docs/chart.schema.json and
docs/horoscope.schema.json; keys are stable, names follow the chosen language. The chart dict is
built straight from the engine's data, without making the model's objects.
"""

from __future__ import annotations

import datetime as dt
import functools

from .. import _core
from ..model import names
from ..model.moments import from_local_fields

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

    from ..model.chart import Chart, StarTable
    from ..model.horoscope import Horoscope

CHART_SCHEMA = "zwds.chart/1"
HOROSCOPE_SCHEMA = "zwds.horoscope/1"
NO_STAR = 65535
NO_BRANCH = 255
_KINDS = ("lu", "quan", "ke", "ji")
_SOURCES = ("birth", "self", "opposite")
_BRIGHTNESS = (None, *names.BRIGHTNESS_KEYS)
_CATEGORIES = names.CATEGORY_KEYS
# The column of a pattern row that holds the pattern's name in each language.
_PATTERN_NAME_COLUMN = {"zh-Hans": 2, "zh-Hant": 3, "en": 4}
# "jia-zi" ... by stem and branch code.
_PILLAR_KEYS = tuple(tuple(f"{stem}-{branch}" for branch in names.BRANCH_KEYS)
                     for stem in names.STEM_KEYS)


@functools.lru_cache(maxsize=16)
def _words(lang: str) -> dict[str, tuple[str, ...]]:
    """The names of every coded table in one language, by code."""
    column = names.language_index(lang)
    data = names.names_data()
    return {table: tuple(row[column] for row in data[table].values())
            for table in ("stems", "branches", "palaces", "bureaus", "genders", "brightness",
                          "layers")}


@functools.lru_cache(maxsize=64)
def _star_words(table: "StarTable", lang: str) -> tuple[tuple[str, str, str], ...]:
    """(key, name, category key) of every star of a context in one language."""
    return tuple((key, names.star_label(key, lang),
                  _CATEGORIES[table.categories[star]])
                 for star, key in enumerate(table.keys))


@functools.lru_cache(maxsize=64)
def _star_items(table: "StarTable", lang: str) -> tuple[dict[str, str], ...]:
    """The fixed items of every star's entry ("key", "name", "category"); copied, never
    handed out."""
    return tuple({"key": key, "name": name, "category": category}
                 for key, name, category in _star_words(table, lang))



def _star_ref(table: "StarTable", star: int, lang: str) -> dict[str, str] | None:
    if star == NO_STAR:
        return None
    key, name, _category = _star_words(table, lang)[star]
    return {"key": key, "name": name}


def _pillar_keys(raw: bytes) -> list[str]:
    keys = _PILLAR_KEYS
    return [keys[raw[0]][raw[1]], keys[raw[2]][raw[3]], keys[raw[4]][raw[5]], keys[raw[6]][raw[7]]]


def json_text(value: Any, indent: int | None) -> str:
    """`json.dumps(value, ensure_ascii=False, indent=indent)`, written natively where the value
    is plain data of the usual types, else by the json module."""
    text = _core.json_text(value, indent)
    if text is None:
        import json

        text = json.dumps(value, ensure_ascii=False, indent=indent)
    return text


def birth_dict(chart: "Chart", lang: str) -> dict[str, Any] | None:
    """The birth part of a chart's dict; None for a casting chart."""
    given, data = chart._input, chart._data
    if given is None:
        return None
    moment = given.moment
    offset = moment.utcoffset()
    lunar = data[13]
    year, month, day, hour, minute, second = data[15]
    local = (f"{year:04d}-{month:02d}-{day:02d}T{hour:02d}:{minute:02d}:{int(second):02d}"
             if second == int(second) else from_local_fields(data[15]).isoformat())
    return {
        "instant": (moment - offset).replace(tzinfo=dt.timezone.utc).isoformat(),
        "local_time": local,
        "utc_offset_minutes": (offset.days * 86400 + offset.seconds) // 60,
        "clock": given.clock.value,
        "longitude": given.longitude,
        "lunar_date": {
            "year": lunar[0], "month": lunar[1], "day": lunar[2], "is_leap": lunar[3],
            "chart_year": lunar[4], "chart_month": lunar[5],
            "name": names.lunar_date_label(lunar[1], lunar[2], lunar[3], lang),
        },
        "solar_pillars": _pillar_keys(data[11]),
        "lunar_pillars": _pillar_keys(data[12]),
    }


def chart_dict(chart: "Chart", lang: str) -> dict[str, Any]:
    """The chart as plain data in `lang`; its palaces and stars are built natively."""
    table = chart._table
    value = _chart_head(chart, lang)
    data = chart._data
    stars = _core.star_entries(data[8], data[9], data[10], table.natal, _star_items(table, lang),
                               _BRIGHTNESS, _KINDS, _SOURCES)
    value["palaces"] = _core.chart_palaces(*_palace_layout(chart), stars,
                                           *_palace_words(lang))
    value.update(_chart_tail(chart, lang))
    return value


def chart_json(chart: "Chart", lang: str, indent: int | None) -> str:
    """`json_text(chart_dict(chart, lang), indent)`, with the palaces written natively straight
    from the chart's data rather than built as dicts first."""
    table = chart._table
    data = chart._data
    text = _core.chart_json(_chart_head(chart, lang), _chart_tail(chart, lang), data[8], data[9],
                            data[10], table.natal, _star_words(table, lang), _BRIGHTNESS, _KINDS,
                            _SOURCES, *_palace_layout(chart), *_palace_words(lang), indent)
    return text if text is not None else json_text(chart_dict(chart, lang), indent)


def _chart_head(chart: "Chart", lang: str) -> dict[str, Any]:
    """The items of a chart's dict before its palaces."""
    words = _words(lang)
    data = chart._data
    table = chart._table
    bureau = data[4]
    result = {
        "schema": CHART_SCHEMA,
        "lang": lang,
        "kind": "natal" if chart._input is not None else "casting",
    }
    result.update(_school_entry(chart))
    result.update({
        "birth": birth_dict(chart, lang),
        "gender": names.GENDER_KEYS[data[3]],
        "bureau": {"key": names.BUREAU_KEYS[bureau], "name": words["bureaus"][bureau],
                   "number": bureau + 2},
        "life_palace": names.BRANCH_KEYS[data[0][0]],
        "body_palace": names.BRANCH_KEYS[data[2]],
        "life_master": _star_ref(table, data[5], lang),
        "body_master": _star_ref(table, data[6], lang),
        "transforms": {kind: _star_ref(table, star, lang) for kind, star in zip(_KINDS, data[7])},
    })
    return result


def _chart_tail(chart: "Chart", lang: str) -> dict[str, Any]:
    """The items of a chart's dict after its palaces."""
    return {"patterns": pattern_dicts(chart, lang) if chart._input is not None else [],
            **_settings_entry(chart._settings.changed)}


def _palace_layout(chart: "Chart") -> tuple:
    """The palace arguments of the native plain-data writers: palace branches, stems by branch,
    body branch, bureau, decade direction, chart year of the birth, small-limit ages."""
    data = chart._data
    return (data[0], data[1], data[2], data[4], chart._direction(),
            None if data[13] is None else data[13][4], chart._small_limit_ages())


@functools.lru_cache(maxsize=16)
def _palace_words(lang: str) -> tuple[tuple[str, ...], ...]:
    """Palace keys, palace names in `lang`, branch keys and stem keys."""
    return names.PALACE_KEYS, _words(lang)["palaces"], names.BRANCH_KEYS, names.STEM_KEYS


def _school_entry(chart: "Chart") -> dict[str, Any]:
    """{"school": ...} for a chart of another school than the default; {} otherwise, so that
    a default chart's data and its horoscopes' stay as they always were."""
    school = chart.school
    return {} if school in (None, "default") else {"school": school}


def _settings_entry(changed: dict) -> dict[str, Any]:
    """{"settings": ...} for settings other than the defaults; {} otherwise, so that a chart
    drawn with the defaults reads as it always has."""
    import copy

    return {"settings": copy.deepcopy(changed)} if changed else {}


def pattern_dicts(chart: "Chart", lang: str) -> list[dict[str, Any]]:
    """The patterns a natal chart forms, as plain data in `lang`, from the engine's rows:
    (key, variant, three names, kind, palace, branch, broken, mitigated, stars, breakers)."""
    column = _PATTERN_NAME_COLUMN.get(lang)
    if column is None:  # a language after the profile's three: names from the names table
        from ..model.patterns import other_names

        def name(row: tuple) -> str:
            return other_names(row[0], row[4])[lang]
    else:
        def name(row: tuple) -> str:
            return row[column]
    palace_keys, branch_keys = names.PALACE_KEYS, names.BRANCH_KEYS
    return [{
        "key": row[0],
        "name": name(row),
        "kind": row[5],
        "variant": row[1],
        "palace": palace_keys[row[6]],
        "branch": branch_keys[row[7]],
        "broken": row[8],
        "mitigated": row[9],
        "stars": list(row[10]),
        "breaking_stars": list(row[11]),
    } for row in chart._judged_patterns()]


@functools.lru_cache(maxsize=12)
def _layer_palaces(life: int) -> dict[str, str]:
    """Branch key -> palace key of a layer whose life palace is on branch `life`; copied,
    never handed out."""
    return {names.BRANCH_KEYS[b]: names.PALACE_KEYS[(life - b) % 12] for b in range(12)}


def horoscope_dict(horoscope: "Horoscope", lang: str) -> dict[str, Any]:
    """The horoscope as plain data in `lang`, straight from the engine's layers: (level, stem,
    branch, the four transform StarIds, every star's branch)."""
    decade, small = horoscope.decade, horoscope.small_limit
    layer_words = _words(lang)["layers"]
    table = horoscope.chart._table
    star_words = _star_words(table, lang)
    flow_ids = table.flow_ids()
    branch_keys, stem_keys = names.BRANCH_KEYS, names.STEM_KEYS
    layers = []
    for level, stem, branch, transform_ids, star_branches in horoscope._raw_layers:
        transforms = {}
        for kind, star in zip(_KINDS, transform_ids):
            if star != NO_STAR:
                key, name, _category = star_words[star]
                transforms[kind] = {"key": key, "name": name}
        flow_stars = []
        for star in flow_ids:
            on = star_branches[star]
            if on != NO_BRANCH:
                key, name, _category = star_words[star]
                flow_stars.append({"key": key, "name": name, "branch": branch_keys[on]})
        layers.append({
            "level": names.LAYER_KEYS[level],
            "name": layer_words[level],
            "stem": stem_keys[stem],
            "branch": branch_keys[branch],
            "palaces": _layer_palaces(branch).copy(),
            "transforms": transforms,
            "flow_stars": flow_stars,
        })
    return {
        "schema": HOROSCOPE_SCHEMA,
        "lang": lang,
        **_school_entry(horoscope.chart),
        "at": horoscope.at.isoformat(),
        "local_time": horoscope.local_time.isoformat(),
        "lunar_date": {"year": horoscope.lunar_year, "month": horoscope.lunar_month,
                       "day": horoscope.lunar_day, "is_leap": horoscope.is_leap_month},
        "age": horoscope.age,
        "decade": {"index": decade.index, "start_age": decade.start_age,
                   "end_age": decade.end_age, "start_year": decade.start_year,
                   "end_year": decade.end_year, "is_childhood": decade.is_childhood,
                   "branch": branch_keys[decade.branch], "stem": stem_keys[decade.stem]},
        "small_limit": {"age": small.age, "branch": branch_keys[small.branch],
                        "stem": stem_keys[small.stem]},
        "layers": layers,
        **_settings_entry(horoscope.settings),
    }
