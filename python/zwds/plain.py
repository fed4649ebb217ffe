"""Charts and horoscopes as plain data (dicts, lists, strings, numbers, None) for JSON.

The layout is documented by the JSON Schemas docs/chart.schema.json and
docs/horoscope.schema.json; keys are stable, names follow the chosen language. The chart dict is
built straight from the engine's data, without making the model's objects.
"""

from __future__ import annotations

import functools
from typing import TYPE_CHECKING, Any

from . import names
from .model import Branch

if TYPE_CHECKING:
    from .chart import Chart, Horoscope, StarTable

CHART_SCHEMA = "zwds.chart/1"
HOROSCOPE_SCHEMA = "zwds.horoscope/1"
NO_STAR = 65535
NO_BRANCH = 255
_KINDS = ("lu", "quan", "ke", "ji")
_SOURCES = ("birth", "self", "opposite")
_BRIGHTNESS = (None, *names.BRIGHTNESS_KEYS)
_CATEGORIES = names.CATEGORY_KEYS


@functools.lru_cache(maxsize=16)
def _words(lang: str) -> dict[str, tuple[str, ...]]:
    """The names of every coded table in one language, by code."""
    column = names.language_index(lang)
    data = names.names_data()
    return {table: tuple(row[column] for row in data[table].values())
            for table in ("stems", "branches", "palaces", "bureaus", "genders", "brightness")}


@functools.lru_cache(maxsize=64)
def _star_words(table: "StarTable", lang: str) -> tuple[tuple[str, str, str], ...]:
    """(key, name, category key) of every star of a context in one language."""
    return tuple((key, names.star_label(key, lang),
                  _CATEGORIES[table.categories[star]])
                 for star, key in enumerate(table.keys))


@functools.lru_cache(maxsize=4096)
def _mask_transforms(mask: int) -> tuple[tuple[str, str], ...]:
    return tuple((_KINDS[bit & 3], _SOURCES[bit >> 2]) for bit in range(12) if mask >> bit & 1)


def _star_ref(table: "StarTable", star: int, lang: str) -> dict[str, str] | None:
    if star == NO_STAR:
        return None
    key = table.keys[star]
    return {"key": key, "name": names.star_label(key, lang)}


def birth_dict(chart: "Chart", lang: str) -> dict[str, Any] | None:
    """The birth part of a chart's dict; None for a casting chart."""
    birth = chart.birth
    if birth is None:
        return None
    lunar = birth.lunar_date
    offset = birth.utc_offset
    return {
        "instant": birth.instant.isoformat(),
        "local_time": birth.local_time.isoformat(),
        "utc_offset_minutes": None if offset is None else int(offset.total_seconds() // 60),
        "clock": str(birth.clock),
        "longitude": birth.longitude,
        "lunar_date": {
            "year": lunar.year, "month": lunar.month, "day": lunar.day,
            "is_leap": lunar.is_leap, "chart_year": lunar.chart_year,
            "chart_month": lunar.chart_month, "name": lunar.label(lang),
        },
        "solar_pillars": [p.key for p in birth.solar_pillars],
        "lunar_pillars": [p.key for p in birth.lunar_pillars],
    }


def chart_dict(chart: "Chart", lang: str) -> dict[str, Any]:
    """The chart as plain data in `lang`."""
    words = _words(lang)
    data = chart._data
    table = chart._table
    stars = _star_words(table, lang)
    branches_of, levels, star_branches = data[0], data[9], data[8]
    masks = memoryview(data[10]).cast("H")
    natal = table.natal
    on_branch: list[list[dict[str, Any]]] = [[] for _ in range(12)]
    for star, branch in enumerate(star_branches):
        if branch == NO_BRANCH or not natal[star]:
            continue
        key, name, category = stars[star]
        mask = masks[star]
        on_branch[branch].append({
            "key": key, "name": name, "category": category,
            "brightness": _BRIGHTNESS[levels[star]],
            "transforms": [{"kind": k, "source": s} for k, s in _mask_transforms(mask)]
            if mask else [],
        })
    stems = data[1]
    body = data[2]
    bureau = data[4]
    direction = chart._direction()
    ages = chart._small_limit_ages()
    birth_year = None if data[13] is None else data[13][4]
    palace_words = words["palaces"]
    palaces = []
    for index, branch in enumerate(branches_of):
        start_age = bureau + 2 + 10 * (((branch - branches_of[0]) * direction) % 12)
        palaces.append({
            "index": index,
            "key": names.PALACE_KEYS[index],
            "name": palace_words[index],
            "branch": names.BRANCH_KEYS[branch],
            "stem": names.STEM_KEYS[stems[branch]],
            "is_body_palace": branch == body,
            "decade": {
                "index": (start_age - bureau - 2) // 10 + 1, "start_age": start_age,
                "end_age": start_age + 9,
                "start_year": None if birth_year is None else birth_year + start_age - 1,
                "end_year": None if birth_year is None else birth_year + start_age + 8,
            },
            "small_limit_ages": list(ages[branch]),
            "stars": on_branch[branch],
        })
    return {
        "schema": CHART_SCHEMA,
        "lang": lang,
        "kind": "natal" if chart._input is not None else "casting",
        "birth": birth_dict(chart, lang),
        "gender": names.GENDER_KEYS[data[3]],
        "bureau": {"key": names.BUREAU_KEYS[bureau], "name": words["bureaus"][bureau],
                   "number": bureau + 2},
        "life_palace": names.BRANCH_KEYS[branches_of[0]],
        "body_palace": names.BRANCH_KEYS[body],
        "life_master": _star_ref(table, data[5], lang),
        "body_master": _star_ref(table, data[6], lang),
        "transforms": {kind: _star_ref(table, star, lang) for kind, star in zip(_KINDS, data[7])},
        "palaces": palaces,
    }


def horoscope_dict(horoscope: "Horoscope", lang: str) -> dict[str, Any]:
    """The horoscope as plain data in `lang`."""
    decade, small = horoscope.decade, horoscope.small_limit
    layers = []
    for layer in horoscope.layers:
        layers.append({
            "level": layer.level.key,
            "name": layer.level.label(lang),
            "stem": layer.stem.key,
            "branch": layer.branch.key,
            "palaces": {Branch(b).key: name.key for b, name in enumerate(layer.palace_names)},
            "transforms": {kind.key: {"key": key, "name": names.star_label(key, lang)}
                           for kind, key in layer.transforms.items()},
            "flow_stars": [{"key": s.key, "name": s.label(lang), "branch": s.branch.key}
                           for s in layer.flow_stars],
        })
    return {
        "schema": HOROSCOPE_SCHEMA,
        "lang": lang,
        "at": horoscope.at.isoformat(),
        "local_time": horoscope.local_time.isoformat(),
        "lunar_date": {"year": horoscope.lunar_year, "month": horoscope.lunar_month,
                       "day": horoscope.lunar_day, "is_leap": horoscope.is_leap_month},
        "age": horoscope.age,
        "decade": {"index": decade.index, "start_age": decade.start_age,
                   "end_age": decade.end_age, "start_year": decade.start_year,
                   "end_year": decade.end_year, "is_childhood": decade.is_childhood,
                   "branch": decade.branch.key, "stem": decade.stem.key},
        "small_limit": {"age": small.age, "branch": small.branch.key, "stem": small.stem.key},
        "layers": layers,
    }

