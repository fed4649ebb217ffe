"""What a drawn chart shows, in one language: the centre block and one cell per palace.

The terminal grid and the SVG picture both draw a `ChartView`; `chart_view` builds it from a
chart (and a horoscope to overlay) once, so that the two drawings agree on every word.
"""

from __future__ import annotations

import datetime as dt
import functools
from collections import namedtuple

from ..model import names
from ..model.values import Branch, StarCategory, Stem

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

# The four twelve-star cycles in the fixed order every cell shows them: life stages (keys
# without a prefix), then the boshi, jiangqian and suijian cycles.
CYCLES = ("", "boshi.", "jiangqian.", "suijian.")

CATEGORY_KEYS = {category: category.key for category in StarCategory}
# The group a star is drawn in, by category: major stars first, lucky and malefic ones next.
GROUP_OF = {"major": "major", "lucky": "auxiliary", "malefic": "auxiliary"}

# Words of the drawing that are not names of chart things, by language.
WORDS: dict[str, dict[str, str]] = {
    "zh-Hans": {
        "solar": "公历", "lunar": "农历", "bazi": "八字(节气)", "lunar_pillars": "农历四柱",
        "gender": "性别", "bureau": "五行局", "life_master": "命主", "body_master": "身主",
        "body": "身", "hour": "时", "year": "年", "decade": "大限", "small": "小限",
        "cycles": "十二神", "cycle_names": "长生/博士/将前/岁前", "yang": "阳", "yin": "阴",
        "age": "虚岁", "mean": "平太阳时", "apparent": "真太阳时", "leap": "闰",
        "at": "运限", "self": "自", "cast": "起卦", "cast_input": "指定",
    },
    "zh-Hant": {
        "solar": "公曆", "lunar": "農曆", "bazi": "八字(節氣)", "lunar_pillars": "農曆四柱",
        "gender": "性別", "bureau": "五行局", "life_master": "命主", "body_master": "身主",
        "body": "身", "hour": "時", "year": "年", "decade": "大限", "small": "小限",
        "cycles": "十二神", "cycle_names": "長生/博士/將前/歲前", "yang": "陽", "yin": "陰",
        "age": "虛歲", "mean": "平太陽時", "apparent": "真太陽時", "leap": "閏",
        "at": "運限", "self": "自", "cast": "起卦", "cast_input": "指定",
    },
    "en": {
        "solar": "Born", "lunar": "Lunar", "bazi": "Solar-term pillars",
        "lunar_pillars": "Lunar pillars", "gender": "Gender", "bureau": "Bureau",
        "life_master": "Life master", "body_master": "Body master", "body": "Body",
        "hour": "hour", "year": "year", "decade": "Decade", "small": "small-limit ages",
        "cycles": "Cycles", "cycle_names": "life stage / Boshi / General / Year",
        "yang": "yang", "yin": "yin", "age": "age", "mean": "mean solar time",
        "apparent": "apparent solar time", "leap": "leap ", "at": "Horoscope", "self": "self ",
        "cast": "Cast from", "cast_input": "given input",
    },
}
LANGS = tuple(WORDS)

# Layer prefixes: the palace names of a layer ("大财" = the decade's wealth palace), its
# transforms ("年忌") and its life palace marker ("流年命宫").
LAYER_PREFIX = {
    "zh-Hans": ("大", "年", "月", "日", "时"),
    "zh-Hant": ("大", "年", "月", "日", "時"),
    "en": ("D.", "Y.", "M.", "d.", "H."),
}
LAYER_LIFE = {
    "zh-Hans": ("大限命宫", "流年命宫", "流月命宫", "流日命宫", "流时命宫"),
    "zh-Hant": ("大限命宮", "流年命宮", "流月命宮", "流日命宮", "流時命宮"),
    "en": ("Decade life", "Year life", "Month life", "Day life", "Hour life"),
}
# The four transforms in one character (English: their pinyin).
TRANSFORM_SHORT = {
    "zh-Hans": {"lu": "禄", "quan": "权", "ke": "科", "ji": "忌"},
    "zh-Hant": {"lu": "祿", "quan": "權", "ke": "科", "ji": "忌"},
    "en": {"lu": "Lu", "quan": "Quan", "ke": "Ke", "ji": "Ji"},
}
# Flow stars go by their layer: 运禄 on the decade layer, 流禄 on the year layer.
FLOW_PREFIX = {
    "zh-Hans": ("运", "流", "月", "日", "时"),
    "zh-Hant": ("運", "流", "月", "日", "時"),
    "en": ("D.", "Y.", "M.", "d.", "H."),
}
FLOW_SHORT = {
    "zh-Hans": {"lucun": "禄", "qingyang": "羊", "tuoluo": "陀", "tiankui": "魁",
                "tianyue": "钺", "wenchang": "昌", "wenqu": "曲", "tianma": "马",
                "hongluan": "鸾", "tianxi": "喜"},
    "zh-Hant": {"lucun": "祿", "qingyang": "羊", "tuoluo": "陀", "tiankui": "魁",
                "tianyue": "鉞", "wenchang": "昌", "wenqu": "曲", "tianma": "馬",
                "hongluan": "鸞", "tianxi": "喜"},
}


# Records are named tuples: a chart view makes over a hundred of them, and tuples are quick to
# make. They are made with collections.namedtuple rather than typing.NamedTuple, whose field
# annotations cost a compile each when the module loads; the field types are given in the
# docstrings.
class StarMark(namedtuple("StarMark", "name category brightness level transforms")):
    """A star as drawn: its name, category key, brightness (name and level 0..6, or empty and
    None) and transforms as (kind key, text) pairs, the text already carrying its source
    ("禄" from the birth year, "自忌" from the palace's own stem, "年科" from the year layer).

    name: str, category: str, brightness: str, level: int | None,
    transforms: tuple[tuple[str, str], ...]"""

    __slots__ = ()


class PalaceCell(namedtuple("PalaceCell", (
        "branch index title pillar is_body major auxiliary minor cycles decade small_ages "
        "layer_names layer_lives flow_stars"))):
    """One palace as drawn: title, stem-branch, body mark, its stars by group, the four
    cycle names in fixed order, decade range and small-limit ages, and the horoscope's marks
    (layer palace names, layer life palaces, flow stars).

    branch: int, index: int, title: str, pillar: str, is_body: bool,
    major / auxiliary / minor: tuple[StarMark, ...], cycles: tuple[str, str, str, str],
    decade: str, small_ages: tuple[int, ...], layer_names: tuple[str, ...],
    layer_lives: tuple[str, ...], flow_stars: tuple[StarMark, ...]"""

    __slots__ = ()


class ChartView(namedtuple("ChartView", "lang centre cells legend")):
    """A chart ready to draw: language, the centre's (label, value) lines, the cells by
    branch and the legend of the cycle line.

    lang: str, centre: tuple[tuple[str, str], ...], cells: dict[int, PalaceCell],
    legend: tuple[str, str]"""

    __slots__ = ()


def check_lang(lang: str) -> str:
    """`lang` if it is one of the drawing languages; ValueError naming them otherwise."""
    if lang not in WORDS:
        raise ValueError(f"unknown language '{lang}' (expected one of {', '.join(LANGS)})")
    return lang


@functools.lru_cache(maxsize=4096)
def _star_name(key: str, lang: str) -> str:
    return names.star_label(key, lang)


@functools.lru_cache(maxsize=64)
def _brightness(level: Any, lang: str) -> str:
    if level is None:
        return ""
    label = level.label(lang)
    return label[:3] if lang == "en" else label


@functools.lru_cache(maxsize=256)
def _transform_marks(transforms: tuple, lang: str) -> tuple[tuple[str, str], ...]:
    """Birth and self transforms as (kind key, text) marks: 禄, 自忌."""
    marks = []
    short = TRANSFORM_SHORT[lang]
    for transform in transforms:
        kind = transform.kind.key
        source = transform.source.key
        if source == "birth":
            marks.append((kind, short[kind]))
        elif source == "self":
            marks.append((kind, WORDS[lang]["self"] + short[kind]))
    return tuple(marks)


def _star_mark(star: Any, category: str, lang: str,
               layer_marks: dict[str, list[tuple[str, str]]]) -> StarMark:
    marks = _transform_marks(star.transforms, lang) if star.transforms else ()
    extra = layer_marks.get(star.key)
    if extra:
        marks = marks + tuple(extra)
    level = star.brightness
    return StarMark(_star_name(star.key, lang), category, _brightness(level, lang),
                    None if level is None else int(level), marks)


@functools.lru_cache(maxsize=512)
def _flow_star_name(key: str, level: int, lang: str) -> str:
    """A flow star by its layer: 运禄 on the decade, 流禄 on the year; in English the layer's
    initial before the star's name."""
    short = FLOW_SHORT.get(lang, {}).get(key.removeprefix("flow."))
    return FLOW_PREFIX[lang][level] + (short or names.star_label(key, lang).removeprefix("Flow "))


@functools.lru_cache(maxsize=256)
def _layer_palace(palace: Any, level: int, lang: str) -> str:
    """A layer's palace in a cell: 大财 (the decade's wealth palace), 年兄, D.Wealth."""
    name = palace.label(lang)
    return LAYER_PREFIX[lang][level] + (name[:1] if lang != "en" else name)


def _birth_lines(birth: Any, lang: str) -> list[tuple[str, str]]:
    words = WORDS[lang]
    zone_time = birth.local_time
    if birth.utc_offset is not None:
        zone_time = birth.instant.astimezone(dt.timezone(birth.utc_offset))
    when = zone_time.strftime("%Y-%m-%d %H:%M")
    if birth.utc_offset is not None:
        minutes = int(birth.utc_offset.total_seconds() // 60)
        sign = "+" if minutes >= 0 else "-"
        when += f" {sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"
    lines = [(words["solar"], when)]
    clock = getattr(birth.clock, "value", "zone")
    if clock in ("mean", "apparent"):
        # The chart reads the solar time at the birth place, shown on a line of its own.
        east = birth.longitude >= 0
        if lang == "en":
            place = f"{abs(birth.longitude):.2f}{'E' if east else 'W'}"
        else:
            place = ("东经" if east else "西经") + f"{abs(birth.longitude):.2f}"
            if lang == "zh-Hant":
                place = place.replace("东经", "東經").replace("西经", "西經")
        lines.append((words[clock], f"{birth.local_time:%Y-%m-%d %H:%M} ({place})"))
    lunar = birth.lunar_date
    hour = birth.lunar_pillars.hour.branch.label(lang)
    if lang == "en":
        hour = branch_text(birth.lunar_pillars.hour.branch, lang)
        lunar_text = f"{lunar.year}, {lunar.label(lang)}, {hour} {words['hour']}"
    else:
        lunar_text = (f"{birth.lunar_pillars.year.label(lang)}{words['year']} "
                      f"{lunar.label(lang)} {hour}{words['hour']}")
    return [*lines, (words["lunar"], lunar_text),
            (words["bazi"], " ".join(pillar_text(p.stem, p.branch, lang)
                                     for p in birth.solar_pillars))]


def _casting_lines(chart: Any, lang: str) -> tuple[list[tuple[str, str]], int]:
    """The centre lines of a casting chart (its method and number, and the year, lunar month,
    day and hour it was cast from), and its year stem."""
    words = WORDS[lang]
    summary = chart.native.summary()
    entry = summary["input"]
    method = ("input", "number", "text", "random")[summary["method"]]
    title = words["cast"] + " " + (summary["number"] or str(summary["index"])
                                   if method != "input" else words["cast_input"])
    stem, branch = Stem(entry["year_stem"]), Branch(entry["year_branch"])
    hour = Branch(entry["hour_branch"])
    if lang == "en":
        date = (f"{pillar_text(stem, branch, lang)} year, "
                f"{names.lunar_date_label(entry['month'], entry['day'], False, lang)}, "
                f"{branch_text(hour, lang)} {words['hour']}")
    else:
        date = (f"{pillar_text(stem, branch, lang)}{words['year']} "
                f"{names.lunar_date_label(entry['month'], entry['day'], False, lang)} "
                f"{branch_text(hour, lang)}{words['hour']}")
    return [("", title), (words["lunar"], date)], entry["year_stem"]


def _centre(chart: Any, horoscope: Any, lang: str, depth: int) -> list[tuple[str, str]]:
    words = WORDS[lang]
    birth = chart.birth
    if birth is None:
        lines, year_stem = _casting_lines(chart, lang)
    else:
        lunar_pillars = chart.lunar_pillars
        year_stem = int(lunar_pillars.year.stem)
        lines = _birth_lines(birth, lang)
        lines.append((words["lunar_pillars"], " ".join(pillar_text(p.stem, p.branch, lang)
                                                       for p in lunar_pillars)))
    polarity = words["yin"] if year_stem % 2 else words["yang"]
    gender = chart.gender.label(lang)
    lines += [
        (words["gender"], f"{polarity}{gender}" if lang != "en" else f"{gender}, {polarity} year"),
        (words["bureau"], chart.bureau.label(lang)),
        *((words[word], names.star_label(key, lang) if key else "-")
          for word, key in (("life_master", chart.life_master),
                            ("body_master", chart.body_master))),
    ]
    if horoscope is not None:
        lines += _horoscope_lines(horoscope, lang, depth)
    return lines


def pillar_text(stem: Any, branch: Any, lang: str) -> str:
    """A stem-branch pair: 丙午 in Chinese, Bing-Wu (pinyin, as English texts write it)."""
    if lang == "en":
        return f"{stem.key.capitalize()}-{branch_text(branch, lang)}"
    return stem.label(lang) + branch.label(lang)


def branch_text(branch: Any, lang: str) -> str:
    """A branch: 午 in Chinese, Wu in English."""
    return branch.key.capitalize() if lang == "en" else branch.label(lang)


@functools.lru_cache(maxsize=512)
def _cycle(key: str, lang: str) -> tuple[int, str]:
    """The slot of a cycle star in the fixed order and its name; the order and the legend tell
    the cycles apart, so a "(... cycle)" suffix is dropped."""
    slot = next((n for n in (1, 2, 3) if key.startswith(CYCLES[n])), 0)
    name = names.star_label(key, lang)
    return slot, name[:name.index(" (")] if " (" in name else name


# The horoscope's moment shown to the precision it was asked to (by the number of layers).
MOMENT_FORMATS = {2: "%Y", 3: "%Y-%m", 4: "%Y-%m-%d", 5: "%Y-%m-%d %H:%M"}


def _horoscope_lines(horoscope: Any, lang: str, depth: int) -> list[tuple[str, str]]:
    words = WORDS[lang]
    decade = horoscope.decade
    moment = horoscope.local_time.strftime(MOMENT_FORMATS.get(depth, MOMENT_FORMATS[5]))
    lines = [(words["at"], moment),
             (words["decade"], f"{decade.start_age}-{decade.end_age} "
                               f"{pillar_text(decade.stem, decade.branch, lang)}")]
    for layer in horoscope.layers[1:min(depth, 2)]:
        lines.append((LAYER_LIFE[lang][1][:2] if lang != "en" else "Year",
                      f"{horoscope.lunar_year} {pillar_text(layer.stem, layer.branch, lang)} "
                      f"{words['age']} {horoscope.small_limit.age}"))
    return lines


def chart_view(chart: Any, horoscope: Any = None, lang: str = "zh-Hans",
               depth: int = 5) -> ChartView:
    """The drawing of `chart` in `lang`, with the first `depth` layers of `horoscope` (a
    horoscope of that chart) overlaid: their palace names and life palaces, flow stars and
    flow transforms."""
    check_lang(lang)
    layers = tuple(horoscope.layers[:depth]) if horoscope is not None else ()
    layer_marks: dict[str, list[tuple[str, str]]] = {}
    for layer in layers:
        prefix = LAYER_PREFIX[lang][int(layer.level)]
        for kind, key in layer.transforms.items():
            layer_marks.setdefault(key, []).append((kind.key,
                                                    prefix + TRANSFORM_SHORT[lang][kind.key]))
    # Per layer: its level, life palace branch, palace names and flow stars by branch.
    layer_facts = [(int(layer.level), int(layer.branch), layer.palace_names) for layer in layers]
    flows_by_branch: dict[int, dict[int, list[StarMark]]] = {}
    for layer in layers:
        level = int(layer.level)
        placed = flows_by_branch.setdefault(level, {})
        for flow in layer.flow_stars:
            placed.setdefault(int(flow.branch), []).append(
                StarMark(_flow_star_name(flow.key, level, lang), "flow", "", None, ()))
    cells: dict[int, PalaceCell] = {}
    for palace in chart.palaces:
        branch = int(palace.branch)
        groups: dict[str, list[StarMark]] = {"major": [], "auxiliary": [], "minor": []}
        cycles = ["", "", "", ""]
        for star in palace.stars:
            category = CATEGORY_KEYS[star.category]
            if category == "cycle":
                slot, name = _cycle(star.key, lang)
                cycles[slot] = name
            else:
                groups[GROUP_OF.get(category, "minor")].append(
                    _star_mark(star, category, lang, layer_marks))
        palace_names: list[str] = []
        lives: list[str] = []
        flows: list[StarMark] = []
        for level, layer_branch, layer_palaces in layer_facts:
            if layer_branch == branch:
                lives.append(LAYER_LIFE[lang][level])
            else:
                palace_names.append(_layer_palace(layer_palaces[branch], level, lang))
            flows += flows_by_branch[level].get(branch, ())
        decade = palace.decade
        cells[branch] = PalaceCell(
            branch=branch, index=palace.index, title=palace.label(lang),
            pillar=pillar_text(palace.stem, palace.branch, lang),
            is_body=palace.is_body_palace,
            major=tuple(groups["major"]), auxiliary=tuple(groups["auxiliary"]),
            minor=tuple(groups["minor"]), cycles=tuple(cycles),  # type: ignore[arg-type]
            decade=f"{decade.start_age}-{decade.end_age}",
            small_ages=tuple(palace.small_limit_ages),
            layer_names=tuple(palace_names), layer_lives=tuple(lives), flow_stars=tuple(flows),
        )
    words = WORDS[lang]
    return ChartView(lang, tuple(_centre(chart, horoscope, lang, depth)), cells,
                     (words["cycles"], words["cycle_names"]))
