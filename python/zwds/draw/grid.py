"""The traditional 4 x 4 chart grid drawn as terminal text.

The twelve palaces sit around the edge at fixed branch positions (巳 午 未 申 along the top,
辰 and 酉, 卯 and 戌 down the sides, 寅 丑 子 亥 along the bottom); the four middle cells are
merged into one centre with the birth data. Chinese characters take two terminal columns, so
widths are measured with unicodedata.east_asian_width; borders are ASCII because box-drawing
characters are of ambiguous width in CJK terminals. The compact layout fits 80 columns, the
full one 120.
"""

from __future__ import annotations

import functools
import unicodedata

from .view import WORDED, WORDS, ChartView, PalaceCell, StarMark

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Literal

    Layout = Literal["compact", "full"]


def __getattr__(name: str) -> object:
    # `Layout`, the grid's two layouts; made on first read, so that drawing does not import
    # typing.
    if name == "Layout":
        from typing import Literal

        value = globals()[name] = Literal["compact", "full"]
        return value
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")

# Text columns of a palace cell (one space of padding on each side comes on top).
CELL_WIDTH = {"compact": 16, "full": 26}
# Terminal columns each layout needs: four cells, their padding and five borders.
LAYOUT_COLUMNS = {name: 4 * (width + 2) + 5 for name, width in CELL_WIDTH.items()}
POSITIONS = {
    5: (0, 0), 6: (0, 1), 7: (0, 2), 8: (0, 3),
    4: (1, 0), 9: (1, 3),
    3: (2, 0), 10: (2, 3),
    2: (3, 0), 1: (3, 1), 0: (3, 2), 11: (3, 3),
}
# ANSI styles by category, transform kind and brightness level.
CATEGORY_STYLE = {"major": "1;35", "lucky": "32", "malefic": "31", "flow": "34"}
TRANSFORM_STYLE = {"lu": "1;32", "quan": "1;35", "ke": "1;36", "ji": "1;31"}
BRIGHT_STYLE = {0: "33", 1: "33", 5: "2", 6: "2"}
# Small-limit ages shown per cell (the first ones; a life rarely needs more).
SMALL_AGES = {"compact": 3, "full": 6}

# A line is a list of (text, style) segments; style is an SGR parameter string or "".
Segment = tuple[str, str]
Line = list[Segment]


@functools.lru_cache(maxsize=8192)
def display_width(text: str) -> int:
    """Terminal columns of `text`: two for wide and full-width characters, one otherwise."""
    return sum(2 if unicodedata.east_asian_width(char) in "WF" else 1 for char in text)


def clip(text: str, width: int) -> str:
    """`text` cut to at most `width` terminal columns."""
    out, used = [], 0
    for char in text:
        used += 2 if unicodedata.east_asian_width(char) in "WF" else 1
        if used > width:
            break
        out.append(char)
    return "".join(out)


def layout_for(columns: int) -> Layout:
    """The layout that fits a terminal `columns` wide: full from 117 columns, else compact."""
    return "full" if columns >= LAYOUT_COLUMNS["full"] else "compact"


def _line_width(line: Line) -> int:
    return sum(display_width(text) for text, _ in line)


def _split(token: Line, width: int) -> list[Line]:
    """A token too wide for a line, broken between its segments (a long star keeps its
    transforms on the next line); a segment too wide on its own is cut."""
    pieces: list[Line] = [[]]
    for text, style in token:
        segment = (clip(text, width), style)
        if pieces[-1] and _line_width(pieces[-1]) + display_width(segment[0]) > width:
            pieces.append([])
        pieces[-1].append(segment)
    return pieces


def _flow(tokens: list[Line], width: int) -> list[Line]:
    """Tokens joined by spaces into lines of at most `width` columns."""
    lines: list[Line] = []
    used = 0
    for whole in tokens:
        for token in _split(whole, width) if _line_width(whole) > width else [whole]:
            size = _line_width(token)
            if lines and used + 1 + size <= width:
                lines[-1] += [(" ", ""), *token]
                used += 1 + size
            else:
                lines.append(list(token))
                used = size
    return lines


def _words(tokens: list[Line]) -> list[Line]:
    """English names broken into words, a comma closing every name but the last, so that a
    list of many-word names wraps like prose and still reads star by star."""
    out: list[Line] = []
    for n, token in enumerate(tokens):
        last = n == len(tokens) - 1
        name, style = token[0]
        words = name.split(" ")
        pieces = [[(word, style)] for word in words]
        pieces[-1] = pieces[-1] + list(token[1:])
        if not last:
            pieces[-1] = pieces[-1] + [(",", "")]
        out += pieces
    return out


def _star_token(mark: StarMark, lang: str) -> Line:
    token: Line = [(mark.name, CATEGORY_STYLE.get(mark.category, ""))]
    if mark.brightness:
        text = mark.brightness if lang not in WORDED else f"({mark.brightness})"
        token.append((text, BRIGHT_STYLE.get(mark.level, "")))
    if mark.transforms:
        token.append(("[", ""))
        for n, (kind, text) in enumerate(mark.transforms):
            if n:
                token.append(("," if lang in WORDED else " ", ""))
            token.append((text, TRANSFORM_STYLE.get(kind, "")))
        token.append(("]", ""))
    return token


def _cycles(cell: PalaceCell, width: int, lang: str) -> list[Line]:
    names = [name for name in cell.cycles if name]
    if lang in WORDED:
        return _flow(_words([[(name, "2")] for name in names]), width)
    text = " ".join(names)
    if display_width(text) <= width:
        return [[(text, "2")]]
    # Two pairs, still in the fixed order the legend gives.
    return [[(" ".join(names[:2]), "2")], [(" ".join(names[2:]), "2")]]


def palace_lines(cell: PalaceCell, lang: str, layout: Layout) -> list[Line]:
    """A palace cell: title and stem-branch, stars by group, horoscope marks, the cycles in
    fixed order, then the decade range in brackets and the first small-limit ages."""
    width = CELL_WIDTH[layout]
    title = cell.title + (f" {WORDS[lang]['body']}" if cell.is_body else "")
    gap = width - display_width(title) - display_width(cell.pillar)
    if gap >= 1:
        lines: list[Line] = [[(title, "1"), (" " * gap, ""), (cell.pillar, "")]]
    else:  # the stem-branch right-aligned under a long title
        lines = [[(clip(title, width), "1")],
                 [(" " * (width - display_width(cell.pillar)), ""), (cell.pillar, "")]]
    for group in (cell.major, cell.auxiliary, cell.minor, cell.flow_stars):
        tokens = [_star_token(mark, lang) for mark in group]
        lines += _flow(_words(tokens) if lang in WORDED else tokens, width)
    if cell.layer_lives or cell.layer_names:
        tokens = [[(text, "1;31")] for text in cell.layer_lives]
        tokens += [[(text, "35")] for text in cell.layer_names]
        lines += _flow(tokens, width)
    lines += _cycles(cell, width, lang)
    ages = [[(str(age), "")] for age in cell.small_ages[:SMALL_AGES[layout]]]
    lines += _flow([[(f"[{cell.decade}]", "1")], *ages], width)
    return lines


def centre_lines(view: ChartView, width: int) -> list[Line]:
    """The centre: one labelled line per fact, wrapped under its label when too long, then the
    legend of the cells' last two lines."""
    lines: list[Line] = []
    words = WORDS[view.lang]
    label_width = max(display_width(label) for label, _ in view.centre)
    for label, value in view.centre:
        head = label + " " * (label_width - display_width(label) + 1) if label else ""
        indent = display_width(head)
        tokens = [[(word, "")] for word in value.split(" ") if word]
        body = _flow(tokens, width - indent) or [[]]
        lines.append([(head, "1"), *body[0]])
        lines += [[(" " * indent, ""), *rest] for rest in body[1:]]
    legend_label, legend = view.legend
    lines += _flow([[(f"{legend_label}:", "2")], *([(w, "2")] for w in legend.split(" "))], width)
    lines += _flow([[(f"[{words['decade']}]", "2")], [(words["small"], "2")]], width)
    if view.brightness:
        label, pairs = view.brightness
        lines += _flow([[(f"{label}:", "2")],
                        *([(f"({short})", BRIGHT_STYLE.get(level, "")), (f" {name}", "2")]
                          for level, (short, name) in enumerate(pairs))], width)
    return lines


def _render(line: Line, width: int, colour: bool) -> str:
    fill = " " * (width - _line_width(line))
    if not colour:
        return "".join(text for text, _ in line) + fill
    return "".join(f"\x1b[{style}m{text}\x1b[0m" if style and text.strip() else text
                   for text, style in line) + fill


def render_view(view: ChartView, layout: Layout = "full", colour: bool = False) -> str:
    """A chart view as the 4 x 4 text grid, in `layout`, with ANSI colour when `colour`."""
    width = CELL_WIDTH[layout]
    cells = {POSITIONS[branch]: palace_lines(cell, view.lang, layout)
             for branch, cell in view.cells.items()}
    heights = [max(len(lines) for (r, _), lines in cells.items() if r == row) for row in range(4)]
    centre_width = 2 * width + 3
    centre = centre_lines(view, centre_width)
    # The centre spans rows 1 and 2 and the border line between them.
    heights[2] += max(0, len(centre) - (heights[1] + 1 + heights[2]))
    centre += [[]] * (heights[1] + 1 + heights[2] - len(centre))
    side_rule = "-" * (width + 2)
    full_rule = "+" + (side_rule + "+") * 4

    def cell(row: int, col: int, line: int) -> str:
        lines = cells[(row, col)]
        return " " + _render(lines[line] if line < len(lines) else [], width, colour) + " "

    def middle(offset: int) -> str:
        return " " + _render(centre[offset], centre_width, colour) + " "

    out = [full_rule]
    for row in range(4):
        for line in range(heights[row]):
            if row in (1, 2):
                offset = line if row == 1 else heights[1] + 1 + line
                parts = [cell(row, 0, line), middle(offset), cell(row, 3, line)]
            else:
                parts = [cell(row, col, line) for col in range(4)]
            out.append("|" + "|".join(parts) + "|")
        if row == 1:
            out.append(f"+{side_rule}+{middle(heights[1])}+{side_rule}+")
        else:
            out.append(full_rule)
    return "\n".join(out)


def footer_lines(label: str, items: list[str], width: int, separator: str = " ") -> list[str]:
    """`label` and `items` as lines of at most `width` terminal columns, items kept whole
    (continuation lines indented under the first item)."""
    lines: list[str] = []
    indent = " " * (display_width(label) + 1)
    current = label
    for item in items:
        gap = " " if current == label else separator
        if current != label and display_width(current + gap + item) > width:
            lines.append(current)
            current, gap = indent.rstrip(), " "
        current = clip(current + gap + item, width)
    lines.append(current)
    return lines
