"""A natal chart as plain data: palaces with their stars, bureau, masters and body palace.

Codes become pinyin keys (stems, branches, categories, transform kinds) so that the result reads
well as JSON; star names are the profile's Chinese names, or the key for a star without one.
"""

from __future__ import annotations

from typing import Any

from . import names
from .profile import default_context, star_names

NO_STAR = 65535
# anchors(): eight solar pillar values, eight lunar ones, bureau, ziwei, tianfu, twelve palace
# branches (palace 0 first).
_LUNAR_PILLARS = slice(8, 16)
_PALACE_BRANCHES = slice(19, 31)


def _star_ref(context: Any, star: int) -> dict[str, str] | None:
    """Key and name of a star, or None for the engine's "no star"."""
    if star == NO_STAR:
        return None
    key = context.star_metadata(star)["key"]
    return {"key": key, "name": star_names().get(key, key)}


def _transforms(mask: int) -> dict[str, list[str]]:
    """The non-empty transform groups of a mask, each with its kinds in lu, quan, ke, ji order."""
    groups = {}
    for group, group_key in enumerate(names.TRANSFORM_GROUPS):
        kinds = [key for kind, key in enumerate(names.TRANSFORM_KEYS)
                 if mask >> (4 * group + kind) & 1]
        if kinds:
            groups[group_key] = kinds
    return groups


def _star(chart: Any, context: Any, star: int) -> dict[str, Any]:
    meta = context.star_metadata(star)
    level = chart.brightness(star)
    return {
        "key": meta["key"],
        "name": star_names().get(meta["key"], meta["key"]),
        "category": names.CATEGORY_KEYS[meta["category"]],
        "brightness": None if level < 0 else level,
        "transforms": _transforms(chart.transform_mask(star)),
    }


def _palace(
    chart: Any, context: Any, index: int, branch: int, stem: int, body: int
) -> dict[str, Any]:
    return {
        "index": index,
        "key": names.PALACE_KEYS[index],
        "name": names.PALACE_NAMES[index],
        "branch": names.BRANCH_KEYS[branch],
        "stem": names.STEM_KEYS[stem],
        "is_body_palace": branch == body,
        "stars": [_star(chart, context, star) for star in chart.palace_stars(branch)],
    }


def chart_summary(chart: Any, context: Any = None) -> dict[str, Any]:
    """Plain data of a natal chart made from `context` (the default context when None).

    Palaces are listed by index (0 = life palace); each lists its stars in the profile's
    declaration order, with brightness 0..6 (None where the school gives none) and transforms by
    group: "birth" (the birth year's stem), "palace" (the stem of the star's own palace) and
    "opposite" (the stem of the opposite palace).
    """
    if context is None:
        context = default_context()
    native = chart.summary()
    anchors = chart.anchors()
    lunar = anchors[_LUNAR_PILLARS]
    stems = native["palace_stems"]
    palaces = [
        _palace(chart, context, index, branch, stems[branch], native["body_palace"])
        for index, branch in enumerate(anchors[_PALACE_BRANCHES])
    ]
    return {
        "gender": names.GENDER_KEYS[native["gender"]],
        "lunar_pillars": [names.pillar_key(lunar[i], lunar[i + 1]) for i in range(0, 8, 2)],
        "bureau": {
            "key": names.BUREAU_KEYS[native["bureau"]],
            "name": names.BUREAU_NAMES[native["bureau"]],
            "number": native["bureau"] + 2,
        },
        "life_palace": palaces[0]["branch"],
        "body_palace": names.BRANCH_KEYS[native["body_palace"]],
        "life_master": _star_ref(context, native["life_master"]),
        "body_master": _star_ref(context, native["body_master"]),
        "transforms": {
            kind: _star_ref(context, native["transforms"][kind]) for kind in names.TRANSFORM_KEYS
        },
        "palaces": palaces,
    }
