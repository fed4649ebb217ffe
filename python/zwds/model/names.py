"""Names of the chart's building blocks: keys and names in Simplified Chinese, Traditional
Chinese, English, Japanese, Korean and Vietnamese.

The engine reports stems, branches, palaces, brightness levels, transform kinds and bureaus as
small integers; these tables give each code its key (used in plain data and JSON). Names in the
six languages, for every star of the default profile too, are data shipped with the package
(data/names.json); `label` and `star_label` read them, `lookup` and `star_key` go back from a
name to its key.
"""

from __future__ import annotations

import functools
import os

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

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
LAYER_KEYS = ("decade", "year", "month", "day", "hour")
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


LANGUAGES = ("zh-Hans", "zh-Hant", "en", "ja", "ko", "vi")
# Other words people use for a few things, by table.
_ALIASES = {
    "genders": {"乾": "male", "坤": "female", "男命": "male", "女命": "female"},
    "transforms": {"禄": "lu", "权": "quan", "權": "quan", "祿": "lu", "科": "ke", "忌": "ji"},
    # 禄存's English name before it was told apart from 化禄's.
    "stars": {"Prosperity": "lucun", "Flow Prosperity": "flow.lucun"},
}


@functools.cache
def names_data() -> dict[str, Any]:
    """The names table shipped with the package: table -> key -> a name per LANGUAGES."""
    # Read beside this file: importlib.resources would cost more at start than the read itself.
    with open(os.path.join(os.path.dirname(__file__), "data", "names.json"), "rb") as file:
        return _json_document(file.read().decode("utf-8"))


class _JsonRules:
    """The settings of json.loads' defaults, as the C scanner reads them."""

    strict = True
    object_hook = object_pairs_hook = None
    parse_float = float
    parse_int = int
    parse_constant = float  # NaN, Infinity, -Infinity


def _json_document(text: str) -> Any:
    """`json.loads(text)` for a document that is one JSON value, by the C scanner that json
    itself uses; importing json would compile its regular expressions (and import `re`) at
    every start of the command."""
    try:
        from _json import make_scanner
    except ImportError:  # an interpreter without the C scanner
        import json

        return json.loads(text)
    body = text.strip(" \t\n\r")
    try:
        value, end = make_scanner(_JsonRules)(body, 0)
    except StopIteration:
        end = -1
    if end != len(body):
        import json

        return json.loads(text)  # not one JSON value: json's own error
    return value


def language_index(lang: str) -> int:
    """The column of a language in the names table; ValueError for an unknown language."""
    try:
        return LANGUAGES.index(lang)
    except ValueError:
        raise ValueError(f"unknown language {lang!r} (expected one of {', '.join(LANGUAGES)})"
                         ) from None


def label(table: str, key: str, lang: str = "zh-Hans") -> str:
    """The name of `key` in table `table` ("stems", "palaces", ...) in `lang`."""
    return names_data()[table][key][language_index(lang)]


def pillar_label(stem: str, branch: str, lang: str) -> str:
    """A stem-branch pair from their names in `lang`: 壬寅, 임인, Ren-Yin, Nhâm Dần."""
    if lang == "en":
        return f"{stem}-{branch}"
    return f"{stem} {branch}" if lang == "vi" else stem + branch


def star_label(key: str, lang: str = "zh-Hans") -> str:
    """The name of a star in `lang`; the key itself for a star without a name (a star of a
    user rule module)."""
    column = language_index(lang)
    found = names_data()["stars"].get(key)
    return key if found is None else found[column]


@functools.cache
def _reverse(table: str) -> dict[str, str]:
    """Every name and key of a table (case-folded, 宫 suffix dropped) -> key; the first
    entry wins where two share a name."""
    reverse: dict[str, str] = {}
    for key, words in names_data()[table].items():
        for word in (key, *words):
            reverse.setdefault(_fold(word), key)
    for word, key in _ALIASES.get(table, {}).items():
        reverse.setdefault(_fold(word), key)
    return reverse


def _fold(word: str) -> str:
    word = word.strip().casefold()
    if len(word) > 1 and word[-1] in "宫宮":
        word = word[:-1]
    return word


def key_of(table: str, name: str) -> str | None:
    """The key of a name (a key or a name in any language) in a table, or None."""
    return _reverse(table).get(_fold(name))


def lookup(enum_class: Any, value: object) -> Any:
    """The member of a coded enum named by `value` (a member, its code, key or a name in any
    language); None when nothing matches."""
    if isinstance(value, enum_class):
        return value
    if isinstance(value, str):
        key = key_of(enum_class._table, value)
        return None if key is None else enum_class[key.upper()]
    if isinstance(value, int) and not isinstance(value, bool):
        try:
            return enum_class(value)
        except ValueError:
            return None
    return None


def star_key(name: str) -> str | None:
    """The key of a star from its key or its name in any language, or None."""
    return key_of("stars", name)


def stem_key(name: str) -> str | None:
    """The key of a stem from its key or name, or None."""
    return key_of("stems", name)


def lunar_date_label(month: int, day: int, is_leap: bool, lang: str = "zh-Hans") -> str:
    """A lunar month and day as read: 四月廿三, 閏四月十六, "leap month 4, day 16", 윤4월 16일,
    "ngày 16 tháng 4 nhuận"."""
    language_index(lang)
    if lang == "en":
        return f"{'leap ' if is_leap else ''}month {month}, day {day}"
    if lang == "ko":
        return f"{'윤' if is_leap else ''}{month}월 {day}일"
    if lang == "vi":
        return f"ngày {day} tháng {month}{' nhuận' if is_leap else ''}"
    leap = ("闰" if lang == "zh-Hans" else "閏") if is_leap else ""  # ja writes it as zh-Hant
    return f"{leap}{LUNAR_MONTH_NAMES[month - 1]}月{lunar_day_name(day)}"
