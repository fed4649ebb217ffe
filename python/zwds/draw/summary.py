"""A natal chart as plain data: palaces with their stars, bureau, masters and body palace.

Codes become pinyin keys (stems, branches, categories, transform kinds) so that the result reads
well as JSON; star names are the profile's Chinese names, or the key for a star without one.
"""

from __future__ import annotations

from typing import Any

from .. import _core
from ..model import names
from ..model.profile import star_names

NO_STAR = 65535
NO_BRANCH = 255


def _transforms(mask: int) -> dict[str, list[str]]:
    """The non-empty transform groups of a mask, each with its kinds in lu, quan, ke, ji order."""
    if not mask:
        return {}
    groups = {}
    for group, group_key in enumerate(names.TRANSFORM_GROUPS):
        kinds = [key for kind, key in enumerate(names.TRANSFORM_KEYS)
                 if mask >> (4 * group + kind) & 1]
        if kinds:
            groups[group_key] = kinds
    return groups


def chart_summary(chart: Any, context: Any = None) -> dict[str, Any]:
    """Plain data of a natal chart (a `zwds.Chart` or the engine's chart object).

    Palaces are listed by index (0 = life palace); each lists its stars in the profile's
    declaration order, with brightness 0..6 (None where the school gives none) and transforms by
    group: "birth" (the birth year's stem), "palace" (the stem of the star's own palace) and
    "opposite" (the stem of the opposite palace). Star keys and categories come from the context
    the chart was drawn with, so charts of contexts with rule modules work too; `context` is
    accepted for compatibility and not needed. `Chart.to_dict` is the richer form.
    """
    del context
    native = getattr(chart, "native", chart)
    data = _core.chart_data(native)
    keys, categories, _natal = _core.chart_star_table(native)
    (palace_branches, stems, body, gender, bureau, life_master, body_master, transforms,
     star_branches, levels, masks, _solar, lunar) = data[:13]
    masks = memoryview(masks).cast("H")
    chinese = star_names()

    def name_of(key: str) -> str:
        # A star the default profile lacks (another school's) by the package's names table.
        return chinese.get(key) or names.star_label(key)

    def ref(star: int) -> dict[str, str] | None:
        if star == NO_STAR:
            return None
        return {"key": keys[star], "name": name_of(keys[star])}

    on_branch: list[list[dict[str, Any]]] = [[] for _ in range(12)]
    for star, branch in enumerate(star_branches):
        if branch == NO_BRANCH:
            continue
        key = keys[star]
        on_branch[branch].append({
            "key": key,
            "name": name_of(key),
            "category": names.CATEGORY_KEYS[min(categories[star], 5)],
            "brightness": None if levels[star] == 0 else levels[star] - 1,
            "transforms": _transforms(masks[star]),
        })
    palaces = [{
        "index": index,
        "key": names.PALACE_KEYS[index],
        "name": names.PALACE_NAMES[index],
        "branch": names.BRANCH_KEYS[branch],
        "stem": names.STEM_KEYS[stems[branch]],
        "is_body_palace": branch == body,
        "stars": on_branch[branch],
    } for index, branch in enumerate(palace_branches)]
    return {
        "gender": names.GENDER_KEYS[gender],
        "lunar_pillars": [names.pillar_key(lunar[i], lunar[i + 1]) for i in range(0, 8, 2)],
        "bureau": {
            "key": names.BUREAU_KEYS[bureau],
            "name": names.BUREAU_NAMES[bureau],
            "number": bureau + 2,
        },
        "life_palace": palaces[0]["branch"],
        "body_palace": names.BRANCH_KEYS[body],
        "life_master": ref(life_master),
        "body_master": ref(body_master),
        "transforms": {kind: ref(star) for kind, star in zip(names.TRANSFORM_KEYS, transforms)},
        "palaces": palaces,
    }
