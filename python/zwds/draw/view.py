"""What a drawn chart shows, in one language: the centre block and one cell per palace.

The terminal grid and the SVG picture both draw a `ChartView`; `chart_view` builds it from a
chart (and a horoscope to overlay) once, so that the two drawings agree on every word.
"""

from __future__ import annotations

import datetime as dt
import functools
from collections import namedtuple

from ..model import names
from ..model.moments import from_local_fields
from ..model.values import Branch, Stem
from .codes import (
    NO_BRANCH, NO_STAR, decades_by_branch, labels, layer_codes, star_codes, star_names,
    transform_bits,
)

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

# The four twelve-star cycles in the fixed order every cell shows them: life stages (keys
# without a prefix), then the boshi, jiangqian and suijian cycles.
CYCLES = ("", "boshi.", "jiangqian.", "suijian.")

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
        "cast": "Cast from", "cast_input": "given input", "brightness": "Brightness",
    },
    "ja": {
        "solar": "西暦", "lunar": "旧暦", "bazi": "八字(節気)", "lunar_pillars": "旧暦四柱",
        "gender": "性別", "bureau": "五行局", "life_master": "命主", "body_master": "身主",
        "body": "身", "hour": "時", "year": "年", "decade": "大限", "small": "小限",
        "cycles": "十二神", "cycle_names": "長生/博士/将前/歳前", "yang": "陽", "yin": "陰",
        "age": "数え年", "mean": "平均太陽時", "apparent": "真太陽時", "leap": "閏",
        "at": "運限", "self": "自", "cast": "起卦", "cast_input": "指定",
    },
    "ko": {
        "solar": "양력", "lunar": "음력", "bazi": "사주(절기)", "lunar_pillars": "음력 사주",
        "gender": "성별", "bureau": "오행국", "life_master": "명주", "body_master": "신주",
        "body": "신", "hour": "시", "year": "년", "decade": "대한", "small": "소한",
        "cycles": "십이신", "cycle_names": "장생/박사/장전/세전", "yang": "양", "yin": "음",
        "age": "세는나이", "mean": "평균태양시", "apparent": "진태양시", "leap": "윤",
        "at": "운한", "self": "자", "cast": "기괘", "cast_input": "지정",
    },
    "vi": {
        "solar": "Dương lịch", "lunar": "Âm lịch", "bazi": "Tứ trụ (tiết khí)",
        "lunar_pillars": "Tứ trụ âm lịch", "gender": "Giới tính", "bureau": "Cục",
        "life_master": "Mệnh chủ", "body_master": "Thân chủ", "body": "Thân", "hour": "giờ",
        "year": "năm", "decade": "Đại hạn", "small": "tuổi tiểu hạn", "cycles": "Vòng sao",
        "cycle_names": "Trường Sinh / Bác Sĩ / Tướng Tinh / Tuế Kiến", "yang": "dương",
        "yin": "âm", "age": "tuổi", "mean": "giờ mặt trời trung bình",
        "apparent": "giờ mặt trời thực", "leap": "nhuận ", "at": "Vận hạn", "self": "Tự ",
        "cast": "Lập quẻ", "cast_input": "theo dữ liệu",
    },
}
# Languages whose names are words between spaces: a name wraps between its words.
WORDED = ("en", "vi")
LANGS = tuple(WORDS)

# Layer prefixes: the palace names of a layer ("大财" = the decade's wealth palace), its
# transforms ("年忌") and its life palace marker ("流年命宫").
LAYER_PREFIX = {
    "zh-Hans": ("大", "年", "月", "日", "时"),
    "zh-Hant": ("大", "年", "月", "日", "時"),
    "en": ("D.", "Y.", "M.", "d.", "H."),
    "ja": ("大", "年", "月", "日", "時"),
    "ko": ("대", "년", "월", "일", "시"),
    "vi": ("Đ.", "L.", "Th.", "Ng.", "G."),
}
LAYER_LIFE = {
    "zh-Hans": ("大限命宫", "流年命宫", "流月命宫", "流日命宫", "流时命宫"),
    "zh-Hant": ("大限命宮", "流年命宮", "流月命宮", "流日命宮", "流時命宮"),
    "en": ("Decade life", "Year life", "Month life", "Day life", "Hour life"),
    "ja": ("大限命宮", "流年命宮", "流月命宮", "流日命宮", "流時命宮"),
    "ko": ("대한명궁", "유년명궁", "유월명궁", "유일명궁", "유시명궁"),
    "vi": ("Đại hạn Mệnh", "Lưu niên Mệnh", "Lưu nguyệt Mệnh", "Lưu nhật Mệnh", "Lưu thời Mệnh"),
}
# The four transforms in one character (English: their pinyin).
TRANSFORM_SHORT = {
    "zh-Hans": {"lu": "禄", "quan": "权", "ke": "科", "ji": "忌"},
    "zh-Hant": {"lu": "祿", "quan": "權", "ke": "科", "ji": "忌"},
    "en": {"lu": "Lu", "quan": "Quan", "ke": "Ke", "ji": "Ji"},
    "ja": {"lu": "禄", "quan": "権", "ke": "科", "ji": "忌"},
    "ko": {"lu": "록", "quan": "권", "ke": "과", "ji": "기"},
    "vi": {"lu": "Lộc", "quan": "Quyền", "ke": "Khoa", "ji": "Kỵ"},
}
# Flow stars go by their layer: 运禄 on the decade layer, 流禄 on the year layer.
FLOW_PREFIX = {
    "zh-Hans": ("运", "流", "月", "日", "时"),
    "zh-Hant": ("運", "流", "月", "日", "時"),
    "en": ("D.", "Y.", "M.", "d.", "H."),
    "ja": ("運", "流", "月", "日", "時"),
    "ko": ("운", "유", "월", "일", "시"),
    "vi": ("Đ.", "L.", "Th.", "Ng.", "G."),
}
FLOW_SHORT = {
    "zh-Hans": {"lucun": "禄", "qingyang": "羊", "tuoluo": "陀", "tiankui": "魁",
                "tianyue": "钺", "wenchang": "昌", "wenqu": "曲", "tianma": "马",
                "hongluan": "鸾", "tianxi": "喜"},
    "zh-Hant": {"lucun": "祿", "qingyang": "羊", "tuoluo": "陀", "tiankui": "魁",
                "tianyue": "鉞", "wenchang": "昌", "wenqu": "曲", "tianma": "馬",
                "hongluan": "鸞", "tianxi": "喜"},
    "ja": {"lucun": "禄", "qingyang": "羊", "tuoluo": "陀", "tiankui": "魁",
           "tianyue": "鉞", "wenchang": "昌", "wenqu": "曲", "tianma": "馬",
           "hongluan": "鸞", "tianxi": "喜"},
    "ko": {"lucun": "록", "qingyang": "양", "tuoluo": "타", "tiankui": "괴",
           "tianyue": "월", "wenchang": "창", "wenqu": "곡", "tianma": "마",
           "hongluan": "란", "tianxi": "희"},
    "vi": {"lucun": "Lộc", "qingyang": "Dương", "tuoluo": "Đà", "tiankui": "Khôi",
           "tianyue": "Việt", "wenchang": "Xương", "wenqu": "Khúc", "tianma": "Mã",
           "hongluan": "Loan", "tianxi": "Hỷ"},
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


class ChartView(namedtuple("ChartView", "lang centre cells legend brightness",
                           defaults=(None,))):
    """A chart ready to draw: language, the centre's (label, value) lines, the cells by
    branch, the legend of the cycle line and, where the cells shorten brightness names
    (English), the legend of the short names as (label, [(short, name), ...]), else None.

    lang: str, centre: tuple[tuple[str, str], ...], cells: dict[int, PalaceCell],
    legend: tuple[str, str], brightness: tuple[str, tuple[tuple[str, str], ...]] | None"""

    __slots__ = ()


def check_lang(lang: str) -> str:
    """`lang` if it is one of the drawing languages; ValueError naming them otherwise."""
    if lang not in WORDS:
        raise ValueError(f"unknown language '{lang}' (expected one of {', '.join(LANGS)})")
    return lang


GROUPS = ("major", "auxiliary", "minor")
CYCLE_SLOT = len(GROUPS)  # where a cycle star goes in a cell's slots


@functools.lru_cache(maxsize=64)
def _brightness(level: int, lang: str) -> str:
    """A brightness level (0 for none, else the code + 1) as a cell shows it."""
    label = labels(lang).brightness[level]
    return label[:3] if lang == "en" else label


def _transform_marks(mask: int, lang: str) -> tuple[tuple[str, str], ...]:
    """Birth and self transforms as (kind key, text) marks: 禄, 自忌."""
    short = TRANSFORM_SHORT[lang]
    marks = []
    for kind, source in transform_bits(mask):
        kind_key = names.TRANSFORM_KEYS[kind]
        if source == 0:
            marks.append((kind_key, short[kind_key]))
        elif source == 1:
            marks.append((kind_key, WORDS[lang]["self"] + short[kind_key]))
    return tuple(marks)


class CellStars(dict):
    """What a natal star adds to its cell, by its codes (star, branch, level, mask), made on
    first use: (slot, mark) with the slot 4 * branch + 0, 1 or 2 for the major, auxiliary or
    minor group of the cell and the star's `StarMark`, or 4 * branch + CYCLE_SLOT for a cycle
    star and its (place in the fixed cycle order, name); None for a star the chart does not
    place and for a flow star."""

    def __init__(self, table: Any, lang: str) -> None:
        super().__init__()
        self.lang = lang
        self.table = table
        self.names = star_names(table, lang)

    def __missing__(self, codes: tuple[int, int, int, int]) -> tuple[int, Any] | None:
        star, branch, level, mask = codes
        value = None
        if branch != NO_BRANCH and self.table.natal[star]:
            category = self.table.categories[star].key
            if category == "cycle":
                value = (4 * branch + CYCLE_SLOT, _cycle(self.table.keys[star], self.lang))
            else:
                value = (4 * branch + GROUPS.index(GROUP_OF.get(category, "minor")),
                         StarMark(self.names[star], category, _brightness(level, self.lang),
                                  level - 1 if level else None,
                                  _transform_marks(mask, self.lang)))
        self[codes] = value
        return value


@functools.lru_cache(maxsize=64)
def cell_stars(table: Any, lang: str) -> CellStars:
    """The cell stars of a star table in `lang`, shared by every chart of the table."""
    return CellStars(table, lang)


@functools.lru_cache(maxsize=512)
def _flow_mark(key: str, level: int, lang: str) -> StarMark:
    """A flow star by its layer: 运禄 on the decade, 流禄 on the year; in English the layer's
    initial before the star's name."""
    short = FLOW_SHORT.get(lang, {}).get(key.removeprefix("flow."))
    name = FLOW_PREFIX[lang][level] + (short or names.star_label(key, lang).removeprefix("Flow "))
    return StarMark(name, "flow", "", None, ())


@functools.lru_cache(maxsize=256)
def _layer_cells(life: int, level: int, lang: str) -> tuple[str, ...]:
    """What a layer whose life palace is on branch `life` writes in each cell, by branch: its
    life palace marker (流年命宫) there, elsewhere its palace there (大财, 年兄, D.Wealth)."""
    words = labels(lang)
    cells = []
    for branch in range(12):
        if branch == life:
            cells.append(LAYER_LIFE[lang][level])
        else:
            name = words.palaces[(life - branch) % 12]
            cells.append(LAYER_PREFIX[lang][level] + _palace_short(name, lang))
    return tuple(cells)


def _palace_short(name: str, lang: str) -> str:
    """A palace's name in a layer's mark: its first character in Chinese and Japanese (财,
    兄), its first word in Vietnamese (Tài, Phu), whole in English and Korean (Korean
    syllables alone would read alike: 부처 and 부모)."""
    if lang in ("en", "ko"):
        return name
    return name.split(" ")[0] if lang == "vi" else name[:1]


@functools.lru_cache(maxsize=8)
def _pillar_texts(lang: str) -> tuple[tuple[str, ...], ...]:
    """`pillar_text` of every stem and branch, by their codes."""
    return tuple(tuple(pillar_text(stem, branch, lang) for branch in Branch) for stem in Stem)


# The horoscope's moment shown to the precision it was asked to (by the number of layers),
# each format a start of the last one: the format and the length of what it writes.
MOMENT_FORMATS = {2: ("%Y", 4), 3: ("%Y-%m", 7), 4: ("%Y-%m-%d", 10),
                  5: ("%Y-%m-%d %H:%M", 16)}


def _minutes(moment: dt.datetime, depth: int = 5) -> str:
    """`moment` to the minute as strftime("%Y-%m-%d %H:%M") writes it, or cut to the format
    of MOMENT_FORMATS[depth]. Written out here (strftime costs several times more), but for a
    year before 1000, which strftime pads or not by platform."""
    fmt, length = MOMENT_FORMATS.get(depth, MOMENT_FORMATS[5])
    if moment.year < 1000:
        return moment.strftime(fmt)
    return (f"{moment.year}-{moment.month:02d}-{moment.day:02d} "
            f"{moment.hour:02d}:{moment.minute:02d}")[:length]


def _four_pillars(raw: bytes, lang: str) -> str:
    """Four pillars from the engine's (stem, branch) bytes, e.g. "庚午 辛巳 壬午 丁未"."""
    pillars = _pillar_texts(lang)
    return " ".join([pillars[raw[i]][raw[i + 1]] for i in range(0, 8, 2)])


def _birth_lines(chart: Any, lang: str) -> list[tuple[str, str]]:
    words = WORDS[lang]
    given, data = chart._input, chart._data
    utc_offset = given.moment.utcoffset()
    if utc_offset is not None:
        when = _minutes(given.moment.astimezone(dt.timezone(utc_offset)))
        minutes = int(utc_offset.total_seconds() // 60)
        sign = "+" if minutes >= 0 else "-"
        when += f" {sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"
    else:
        when = _minutes(from_local_fields(data[15]))
    lines = [(words["solar"], when)]
    clock = getattr(given.clock, "value", "zone")
    if clock in ("mean", "apparent"):
        # The chart reads the solar time at the birth place, shown on a line of its own.
        east = given.longitude >= 0
        if lang in WORDED:
            place = f"{abs(given.longitude):.2f}{'E' if east else 'W'}"
        else:
            place = LONGITUDE[lang][0 if east else 1] + f"{abs(given.longitude):.2f}"
        local_time = from_local_fields(data[15])
        lines.append((words[clock], f"{_minutes(local_time)} ({place})"))
    year, month, day, is_leap = data[13][:4]
    lunar_pillars = data[12]
    date = names.lunar_date_label(month, day, is_leap, lang)
    if lang == "en":
        hour = names.BRANCH_KEYS[lunar_pillars[7]].capitalize()
        lunar_text = f"{year}, {date}, {hour} {words['hour']}"
    elif lang == "vi":
        code_names = labels(lang)
        lunar_text = (f"{words['year']} {code_names.pillars[lunar_pillars[0]][lunar_pillars[1]]}, "
                      f"{date}, {words['hour']} {code_names.branches[lunar_pillars[7]]}")
    else:
        code_names = labels(lang)
        lunar_text = (f"{code_names.pillars[lunar_pillars[0]][lunar_pillars[1]]}{words['year']} "
                      f"{date} {code_names.branches[lunar_pillars[7]]}{words['hour']}")
    return [*lines, (words["lunar"], lunar_text), (words["bazi"], _four_pillars(data[11], lang))]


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
    elif lang == "vi":
        date = (f"{words['year']} {pillar_text(stem, branch, lang)}, "
                f"{names.lunar_date_label(entry['month'], entry['day'], False, lang)}, "
                f"{words['hour']} {branch_text(hour, lang)}")
    else:
        date = (f"{pillar_text(stem, branch, lang)}{words['year']} "
                f"{names.lunar_date_label(entry['month'], entry['day'], False, lang)} "
                f"{branch_text(hour, lang)}{words['hour']}")
    return [("", title), (words["lunar"], date)], entry["year_stem"]


def _centre(chart: Any, horoscope: Any, lang: str, depth: int) -> list[tuple[str, str]]:
    words = WORDS[lang]
    data = chart._data
    if chart._input is None or data[13] is None:
        lines, year_stem = _casting_lines(chart, lang)
    else:
        year_stem = data[12][0]
        lines = _birth_lines(chart, lang)
        lines.append((words["lunar_pillars"], _four_pillars(data[12], lang)))
    polarity = words["yin"] if year_stem % 2 else words["yang"]
    code_names = labels(lang)
    gender = code_names.genders[data[3]]
    stars = star_names(chart._table, lang)
    lines += [
        (words["gender"], _gender_text(polarity, gender, data[3], lang)),
        (words["bureau"], code_names.bureaus[data[4]]),
        (words["life_master"], "-" if data[5] == NO_STAR else stars[data[5]]),
        (words["body_master"], "-" if data[6] == NO_STAR else stars[data[6]]),
    ]
    if horoscope is not None:
        lines += _horoscope_lines(horoscope, lang, depth)
    return lines


def _gender_text(polarity: str, gender: str, code: int, lang: str) -> str:
    """Gender with the polarity of the birth year: 阳女, 양녀, Dương Nữ, "Female, yang year"."""
    if lang == "en":
        return f"{gender}, {polarity} year"
    if lang == "vi":
        return f"{polarity.capitalize()} {gender}"
    if lang == "ko":
        return polarity + "남녀"[code]  # 녀 inside a word
    return f"{polarity}{gender}"


# "East" and "west" before a longitude, where it is not written as 116.40E.
LONGITUDE = {"zh-Hans": ("东经", "西经"), "zh-Hant": ("東經", "西經"), "ja": ("東経", "西経"),
             "ko": ("동경 ", "서경 ")}


def pillar_text(stem: Any, branch: Any, lang: str) -> str:
    """A stem-branch pair: 丙午 in Chinese, Bing-Wu (pinyin, as English texts write it),
    Bính Ngọ in Vietnamese."""
    if lang == "en":
        return f"{stem.key.capitalize()}-{branch_text(branch, lang)}"
    return names.pillar_label(stem.label(lang), branch.label(lang), lang)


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


def _horoscope_lines(horoscope: Any, lang: str, depth: int) -> list[tuple[str, str]]:
    words = WORDS[lang]
    pillars = _pillar_texts(lang)
    decade = horoscope.decade
    moment = _minutes(horoscope.local_time, depth)
    lines = [(words["at"], moment),
             (words["decade"], f"{decade.start_age}-{decade.end_age} "
                               f"{pillars[decade.stem][decade.branch]}")]
    for _, stem, branch, _, _ in layer_codes(horoscope, depth)[1:2]:  # the year layer
        lines.append((names.label("layers", "year", lang),
                      f"{horoscope.lunar_year} {pillars[stem][branch]} "
                      f"{words['age']} {horoscope.small_limit.age}"))
    return lines


def _cell_slots(chart: Any, lang: str) -> list[list]:
    """The marks of each cell's major, auxiliary and minor stars, and its cycle stars as (place
    in the cycle order, name), each in the profile's order: the four lists of the cell on
    branch b from 4 * b on."""
    slots: list[list] = [[] for _ in range(48)]
    for slot, shown in filter(None, map(cell_stars(chart._table, lang).__getitem__,
                                        star_codes(chart))):
        slots[slot].append(shown)
    return slots


@functools.lru_cache(maxsize=256)
def _layer_transforms(level: int, transforms: tuple[int, ...], lang: str
                      ) -> tuple[tuple[int, tuple[str, str]], ...]:
    """A layer's transforms (StarIds in kind order, NO_STAR for none) as (star, mark): 大禄,
    年忌. A layer's transforms follow from its stem, so there are few."""
    prefix, short = LAYER_PREFIX[lang][level], TRANSFORM_SHORT[lang]
    return tuple((star, (key, prefix + short[key]))
                 for key, star in zip(names.TRANSFORM_KEYS, transforms) if star != NO_STAR)


def _mark_layer_transforms(slots: list[list], chart: Any, layers: tuple, lang: str) -> None:
    """Adds the layers' transforms to the marks of the stars they fall on, layer by layer after
    the star's own marks."""
    extra: dict[int, list[tuple[str, str]]] = {}
    for level, _, _, transforms, _ in layers:
        for star, mark in _layer_transforms(level, transforms, lang):
            extra.setdefault(star, []).append(mark)
    stars = cell_stars(chart._table, lang)
    data = chart._data
    masks = memoryview(data[10]).cast("H")
    for star, marks in extra.items():
        shown = stars[(star, data[8][star], data[9][star], masks[star])]
        if shown is not None and shown[0] % 4 != CYCLE_SLOT:
            slot, mark = shown
            group = slots[slot]
            # The star's own mark, found by identity: another star may look the same.
            at = [found is mark for found in group].index(True)
            name, category, brightness, level, transforms = mark
            group[at] = StarMark(name, category, brightness, level, transforms + tuple(marks))


@functools.lru_cache(maxsize=64)
def _flow_marks_by_level(table: Any, lang: str) -> tuple[dict[int, StarMark], ...]:
    """By layer level: the mark of every flow star, by StarId."""
    return tuple({star: _flow_mark(table.keys[star], level, lang) for star in table.flow_ids()}
                 for level in range(len(LAYER_LIFE[lang])))


def _flow_marks(chart: Any, layers: tuple, lang: str) -> list[list[StarMark]]:
    """By branch: the flow stars of the layers, layer by layer."""
    flows: list[list[StarMark]] = [[] for _ in range(12)]
    by_level = _flow_marks_by_level(chart._table, lang)
    for level, _, _, _, branches in layers:
        for star, mark in by_level[level].items():
            branch = branches[star]
            if branch != NO_BRANCH:
                flows[branch].append(mark)
    return flows


def chart_view(chart: Any, horoscope: Any = None, lang: str = "zh-Hans",
               depth: int = 5) -> ChartView:
    """The drawing of `chart` in `lang`, with the first `depth` layers of `horoscope` (a
    horoscope of that chart) overlaid: their palace names and life palaces, flow stars and
    flow transforms."""
    check_lang(lang)
    layers = layer_codes(horoscope, depth) if horoscope is not None else ()
    slots = _cell_slots(chart, lang)
    if layers:
        _mark_layer_transforms(slots, chart, layers, lang)
    flows = _flow_marks(chart, layers, lang)
    # Per layer: what it writes in each cell, and the branch of its life palace.
    layer_cells = [(_layer_cells(life, level, lang), life) for level, _, life, _, _ in layers]
    data = chart._data
    stems, body = data[1], data[2]
    titles, pillars = labels(lang).palaces, _pillar_texts(lang)
    decades = decades_by_branch(chart)
    ages = chart._small_limit_ages()
    cells: dict[int, PalaceCell] = {}
    for index, branch in enumerate(data[0]):
        major, auxiliary, minor, cycle_names = slots[4 * branch:4 * branch + 4]
        cycles = ["", "", "", ""]
        for slot, name in cycle_names:
            cycles[slot] = name
        cells[branch] = PalaceCell(
            branch, index, titles[index], pillars[stems[branch]][branch], branch == body,
            tuple(major), tuple(auxiliary), tuple(minor), tuple(cycles), decades[branch][1],
            ages[branch], tuple([row[branch] for row, life in layer_cells if life != branch]),
            tuple([row[branch] for row, life in layer_cells if life == branch]),
            tuple(flows[branch]))
    words = WORDS[lang]
    return ChartView(lang, tuple(_centre(chart, horoscope, lang, depth)), cells,
                     (words["cycles"], words["cycle_names"]), brightness_legend(lang))


@functools.lru_cache(maxsize=16)
def brightness_legend(lang: str) -> tuple[str, tuple[tuple[str, str], ...]] | None:
    """What each short brightness name of the cells stands for, under its label; None where
    the cells write the names whole."""
    full = labels(lang).brightness[1:]
    shown = [_brightness(level + 1, lang) for level in range(len(full))]
    if shown == list(full):
        return None
    return WORDS[lang]["brightness"], tuple(zip(shown, full))
