"""`zwds flow` as terminal text: the horoscope alone, layer by layer.

The first table gives each layer's period, pillar, life palace, four transforms and flow stars;
the second gives, branch by branch, the palace each layer puts there and the natal palace, so
that a reader follows one branch across the layers."""

from __future__ import annotations

from typing import Any

from ..model import names
from .view import FLOW_PREFIX, FLOW_SHORT, LAYER_LIFE, TRANSFORM_SHORT, WORDED, WORDS, \
    branch_text
from .grid import display_width
from ..model.values import Branch

# Widest line of the output: the tables are narrower, the lists wrap.
WIDTH = 78
HEAD = {
    "zh-Hans": ("层", "天干", "命宫", "四化", "流曜", "宫位", "本命"),
    "zh-Hant": ("層", "天干", "命宮", "四化", "流曜", "宮位", "本命"),
    "en": ("Layer", "Stem", "Life", "Transforms", "Flow stars", "Branch", "Natal"),
    "ja": ("層", "天干", "命宮", "四化", "流曜", "宮位", "本命"),
    "ko": ("층", "천간", "명궁", "사화", "유성", "궁위", "본명"),
    "vi": ("Tầng", "Can", "Mệnh", "Tứ hóa", "Sao lưu", "Cung", "Bản mệnh"),
}


def _table(rows: list[list[str]]) -> list[str]:
    widths = [max(display_width(row[c]) for row in rows) for c in range(len(rows[0]))]
    return ["  ".join(cell + " " * (widths[c] - display_width(cell))
                      for c, cell in enumerate(row)).rstrip() for row in rows]


def _wrap(text: str, width: int, first: str, rest: str) -> list[str]:
    """`text` wrapped at spaces into lines of at most `width` terminal columns."""
    lines = [first]
    for word in text.split(" "):
        if lines[-1].strip() and display_width(lines[-1]) + 1 + display_width(word) > width:
            lines.append(rest)
        lines[-1] += ("" if not lines[-1].strip() else " ") + word
    return lines


def _paint(text: str, style: str, colour: bool) -> str:
    return f"\x1b[{style}m{text}\x1b[0m" if colour and style else text


def _period(horoscope: Any, level: int, lang: str) -> str:
    """The period a layer stands for: the decade's ages, the lunar year with the age, the lunar
    month, day or double hour."""
    words = WORDS[lang]
    if level == 0:
        return f"{horoscope.decade.start_age}-{horoscope.decade.end_age}"
    if level == 1:
        return f"{horoscope.lunar_year} {words['age']} {horoscope.small_limit.age}"
    date = names.lunar_date_label(horoscope.lunar_month, horoscope.lunar_day,
                                  horoscope.is_leap_month, lang)
    if level in (2, 3):
        return _month_day(date, lang)[level - 2]
    branch = Branch((horoscope.local_time.hour + 1) // 2 % 12)
    if lang == "en":
        return branch.key.capitalize()
    if lang == "vi":
        return f"{words['hour']} {branch.label(lang)}"
    return branch.label(lang) + words["hour"]


def _month_day(date: str, lang: str) -> tuple[str, str]:
    """The month and the day of a lunar date as names.lunar_date_label writes it: (4, 23),
    (四月, 廿三), (4월, 23일), (tháng 4, ngày 23)."""
    if lang == "en":
        month, day = date.split(", ")
        return month.removeprefix("month ").replace("leap month ", "leap "), \
            day.removeprefix("day ")
    if lang == "ko":
        month, day = date.split(" ")
        return month, day
    if lang == "vi":
        day, _, month = date.partition(" tháng ")
        return "tháng " + month, day
    cut = date.index("月") + 1
    return date[:cut], date[cut:]


def flow_grids(chart: Any, horoscope: Any, depth: int, lang: str, colour: bool) -> str:
    """The horoscope of `chart` for its first `depth` layers as two text tables."""
    head = HEAD[lang]
    titles = [names.label("layers", key, lang) for key in names.LAYER_KEYS]
    layers = horoscope.layers[:depth]
    sep = ", " if lang in WORDED else " "
    words = WORDS[lang]
    rows = [[head[0], head[1], head[2]]]
    changes = []
    flows = []
    for layer in layers:
        level = int(layer.level)
        # The stem that transforms the layer's stars; the branch is the layer's life palace
        # (below the year the two are not a sexagenary pair).
        stem = layer.stem.key.capitalize() if lang == "en" else layer.stem.label(lang)
        title = titles[level] + " " + _period(horoscope, level, lang)
        transforms = sep.join(f"{kind.label(lang)}{names.star_label(key, lang)}"
                              if lang not in WORDED else f"{names.star_label(key, lang)} "
                              f"({TRANSFORM_SHORT[lang][kind.key]})"
                              for kind, key in layer.transforms.items())
        rows.append([title, stem, branch_text(layer.branch, lang)])
        changes.append(f"{titles[level]}: {transforms}")
        stars = []
        for flow in layer.flow_stars:
            short = FLOW_SHORT.get(lang, {}).get(flow.key.removeprefix("flow."))
            name = FLOW_PREFIX[lang][level] + (short or flow.label(lang).removeprefix("Flow "))
            stars.append(f"{name}@{branch_text(flow.branch, lang)}")
        flows.append(f"{titles[level]}: {sep.join(stars)}" if stars else "")
    out = _table(rows)
    for title, lines in ((head[3], changes), (head[4], flows)):
        out += ["", f"{title}:"]
        for line in lines:
            out += _wrap(line, WIDTH, "  ", "    ") if line else []
    out.append("")
    # Branch by branch: the natal palace and each layer's palace there.
    natal = {int(p.branch): p for p in chart.palaces}
    life = names.label("terms", "life_palace", lang)
    table = [[head[5], head[6], *(titles[int(layer.level)] for layer in layers)]]
    for branch in range(12):
        row = [branch_text(Branch(branch), lang), natal[branch].label(lang)]
        for layer in layers:
            name = layer.palace_names[branch].label(lang)
            if int(layer.branch) == branch:
                # Vietnamese layer names are long (Lưu nguyệt Mệnh): the column names the
                # layer, so that five columns fit 80.
                name = life if lang == "vi" else LAYER_LIFE[lang][int(layer.level)]
            row.append(name)
        table.append(row)
    lines = _table(table)
    lives = {int(layer.branch) for layer in layers}
    out.append(lines[0])
    for branch, line in enumerate(lines[1:]):
        out.append(_paint(line, "1;31", colour) if branch in lives else line)
    return "\n".join(out)
