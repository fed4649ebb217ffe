"""The traditional 4 x 4 chart grid drawn as terminal text.

The twelve palaces sit around the edge at fixed branch positions (si wu wei shen along the top,
chen and you, mao and xu down the sides, yin chou zi hai along the bottom); the four middle
cells are merged into one centre with the birth data. Chinese characters take two terminal
columns, so widths are measured with unicodedata.east_asian_width; borders are ASCII because
box-drawing characters are of ambiguous width in CJK terminals.
"""

from __future__ import annotations

import datetime as dt
import unicodedata
from typing import Any

from . import names

# Branch -> (row, column) in the 4 x 4 grid.
POSITIONS = {
    5: (0, 0), 6: (0, 1), 7: (0, 2), 8: (0, 3),
    4: (1, 0), 9: (1, 3),
    3: (2, 0), 10: (2, 3),
    2: (3, 0), 1: (3, 1), 0: (3, 2), 11: (3, 3),
}
# Text columns inside a cell (one space of padding on each side comes on top).
CELL_WIDTH = {"zh": 20, "en": 24}
# Star categories drawn on lines of their own, in this order.
GROUPS = (("major",), ("lucky", "malefic"), ("minor", "other"), ("cycle",))


def display_width(text: str) -> int:
    """Terminal columns of `text`: two for wide and full-width characters, one otherwise."""
    return sum(2 if unicodedata.east_asian_width(char) in "WF" else 1 for char in text)


def pad(text: str, width: int) -> str:
    """`text` filled with spaces on the right to `width` terminal columns."""
    return text + " " * (width - display_width(text))


def wrap(tokens: list[str], width: int) -> list[str]:
    """Tokens joined by spaces into lines of at most `width` columns; a longer token stands
    alone."""
    lines: list[str] = []
    for token in tokens:
        if lines and display_width(lines[-1]) + 1 + display_width(token) <= width:
            lines[-1] += " " + token
        else:
            lines.append(token)
    return lines


def star_label(star: dict[str, Any], lang: str) -> str:
    """A star with its brightness and birth-year transforms: 紫微旺[权] or ziwei(wang)[quan]."""
    level, kinds = star["brightness"], star["transforms"].get("birth", [])
    if lang == "zh":
        text = star["name"] + ("" if level is None else names.BRIGHTNESS_NAMES[level])
        marks = "".join(names.TRANSFORM_NAMES[names.TRANSFORM_KEYS.index(k)] for k in kinds)
    else:
        text = star["key"] + ("" if level is None else f"({names.BRIGHTNESS_KEYS[level]})")
        marks = ",".join(kinds)
    return text + (f"[{marks}]" if marks else "")


def palace_lines(palace: dict[str, Any], lang: str) -> list[str]:
    """A palace cell: its name and stem-branch, then its stars by category group."""
    width = CELL_WIDTH[lang]
    codes = names.pillar_codes(f"{palace['stem']}-{palace['branch']}")
    if lang == "zh":
        title = palace["name"] + (" 身宫" if palace["is_body_palace"] else "")
        pillar = names.pillar_name(*codes)
    else:
        title = palace["key"] + (" (body)" if palace["is_body_palace"] else "")
        pillar = names.pillar_key(*codes)
    lines = [pad(title, width - display_width(pillar)) + pillar]
    for categories in GROUPS:
        lines += wrap([star_label(s, lang) for s in palace["stars"] if s["category"] in categories],
                      width)
    return lines


def _lunar_line(lunar: dict[str, Any] | None, pillars: list[str], lang: str) -> list[str]:
    if lunar is None:
        return []
    hour = names.pillar_codes(pillars[3])[1]
    if lang == "zh":
        month = ("闰" if lunar["is_leap"] else "") + names.LUNAR_MONTH_NAMES[lunar["month"] - 1]
        return [f"农历 {names.pillar_name(*names.pillar_codes(pillars[0]))}年 {month}月"
                f"{names.lunar_day_name(lunar['day'])} {names.BRANCH_NAMES[hour]}时"]
    leap = " (leap)" if lunar["is_leap"] else ""
    return [f"lunar   {lunar['year']} month {lunar['month']}{leap} day {lunar['day']}, "
            f"{names.BRANCH_KEYS[hour]} hour"]


def centre_lines(document: dict[str, Any], lang: str) -> list[str]:
    """The centre: birth moment, lunar date, lunar pillars, gender, bureau and masters."""
    birth, chart = document["birth"], document["chart"]
    moment = dt.datetime.fromisoformat(birth["local_time"]).isoformat(" ", "minutes")
    pillars = chart["lunar_pillars"]
    yin_year = names.pillar_codes(pillars[0])[0] % 2
    lunar = _lunar_line(birth.get("lunar_date"), pillars, lang)
    if lang == "zh":
        life, body = (m["name"] if m else "-" for m in (chart["life_master"], chart["body_master"]))
        gender = names.GENDER_NAMES[names.GENDER_KEYS.index(chart["gender"])]
        return [
            f"阳历 {moment}",
            *lunar,
            "四柱 " + " ".join(names.pillar_name(*names.pillar_codes(p)) for p in pillars),
            f"性别 {'阳阴'[yin_year]}{gender}",
            f"五行局 {chart['bureau']['name']}",
            f"命主 {life}  身主 {body}",
        ]
    life, body = (m["key"] if m else "-" for m in (chart["life_master"], chart["body_master"]))
    return [
        f"solar   {moment}",
        *lunar,
        f"pillars {' '.join(pillars)}",
        f"gender  {chart['gender']}, {('yang', 'yin')[yin_year]} year",
        f"bureau  {chart['bureau']['key']}",
        f"masters life {life}, body {body}",
    ]


def render_grid(document: dict[str, Any], lang: str = "zh") -> str:
    """A chart document ({"birth": ..., "chart": chart_summary(...)}) as the 4 x 4 text grid."""
    width = CELL_WIDTH[lang]
    cells = {POSITIONS[names.BRANCH_KEYS.index(p["branch"])]: palace_lines(p, lang)
             for p in document["chart"]["palaces"]}
    heights = [max(len(lines) for (r, _), lines in cells.items() if r == row) for row in range(4)]
    # The centre spans rows 1 and 2 and the border line between them.
    centre = centre_lines(document, lang)
    heights[2] += max(0, len(centre) - (heights[1] + 1 + heights[2]))
    centre += [""] * (heights[1] + 1 + heights[2] - len(centre))
    side_rule = "-" * (width + 2)
    full_rule = "+" + (side_rule + "+") * 4

    def cell(row: int, col: int, line: int) -> str:
        lines = cells[(row, col)]
        return " " + pad(lines[line] if line < len(lines) else "", width) + " "

    out = [full_rule]
    for row in range(4):
        for line in range(heights[row]):
            if row in (1, 2):
                offset = line if row == 1 else heights[1] + 1 + line
                parts = [cell(row, 0, line), " " + pad(centre[offset], 2 * width + 3) + " ",
                         cell(row, 3, line)]
            else:
                parts = [cell(row, col, line) for col in range(4)]
            out.append("|" + "|".join(parts) + "|")
        if row == 1:
            out.append(f"+{side_rule}+ {pad(centre[heights[1]], 2 * width + 3)} +{side_rule}+")
        else:
            out.append(full_rule)
    return "\n".join(out)
