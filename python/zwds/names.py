"""Names of the chart's building blocks in Chinese and in pinyin or English.

The engine reports stems, branches, palaces, brightness levels, transform kinds and bureaus as
small integers; these tables give each code its pinyin key (used in plain data and JSON) and the
word a chart reader expects in each language. Star names come from the profile, not from here.
"""

from __future__ import annotations

STEM_KEYS = ("jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui")
STEM_NAMES = "甲乙丙丁戊己庚辛壬癸"

BRANCH_KEYS = ("zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai")
BRANCH_NAMES = "子丑寅卯辰巳午未申酉戌亥"

# Palace k of a chart; palace 0 is the life palace.
PALACE_KEYS = ("life", "siblings", "spouse", "children", "wealth", "health",
               "travel", "friends", "career", "property", "fortune", "parents")
PALACE_NAMES = ("命宫", "兄弟", "夫妻", "子女", "财帛", "疾厄",
                "迁移", "仆役", "官禄", "田宅", "福德", "父母")

# Brightness levels 0..6; -1 (none) has no name.
BRIGHTNESS_KEYS = ("miao", "wang", "de", "li", "ping", "bu", "xian")
BRIGHTNESS_NAMES = "庙旺得利平不陷"

# Transform kinds 0..3, and the three groups of a star's transform mask (bit 4 * group + kind).
TRANSFORM_KEYS = ("lu", "quan", "ke", "ji")
TRANSFORM_NAMES = "禄权科忌"
TRANSFORM_GROUPS = ("birth", "palace", "opposite")

BUREAU_KEYS = ("water2", "wood3", "metal4", "earth5", "fire6")
BUREAU_NAMES = ("水二局", "木三局", "金四局", "土五局", "火六局")

# The engine's StarCategory codes.
CATEGORY_KEYS = ("major", "lucky", "minor", "malefic", "cycle", "other")

GENDER_KEYS = ("male", "female")
GENDER_NAMES = "男女"

LUNAR_MONTH_NAMES = ("正", "二", "三", "四", "五", "六", "七", "八", "九", "十", "十一", "十二")
_DIGITS = "一二三四五六七八九十"


def lunar_day_name(day: int) -> str:
    """The Chinese name of lunar day 1..30: 初一 .. 初十, 十一 .. 二十, 廿一 .. 廿九, 三十."""
    if day <= 10:
        return "初" + _DIGITS[day - 1]
    if day < 20:
        return "十" + _DIGITS[day - 11]
    if day == 20:
        return "二十"
    if day < 30:
        return "廿" + _DIGITS[day - 21]
    return "三十"


def pillar_key(stem: int, branch: int) -> str:
    """A stem-branch pair in pinyin, e.g. "ren-yin"."""
    return f"{STEM_KEYS[stem]}-{BRANCH_KEYS[branch]}"


def pillar_name(stem: int, branch: int) -> str:
    """A stem-branch pair in Chinese, e.g. "壬寅"."""
    return STEM_NAMES[stem] + BRANCH_NAMES[branch]


def pillar_codes(key: str) -> tuple[int, int]:
    """Stem and branch codes of a pinyin pair such as "ren-yin"."""
    stem, branch = key.split("-")
    return STEM_KEYS.index(stem), BRANCH_KEYS.index(branch)
