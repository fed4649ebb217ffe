"""The chart as a picture: the traditional square chart as SVG, and PNG through CairoSVG.

Twelve palaces stand around a centre block at fixed branch positions (巳 午 未 申 along the top,
寅 丑 子 亥 along the bottom). In each palace the major stars come first and larger, with their
brightness and transform badges; the palace name, stem-branch, decade range, small-limit ages
and the four cycle names close the cell at the bottom. The drawing is 800 x 800 user units and
scales to any size; text uses a named font stack with Noto CJK first.

What every chart draws alike is made once and kept: a star mark's drawing at each size (its
widths and its elements but for their position), a cell's frame and the heads of its bottom
block, the centre's labels. A chart's drawing then only places them.
"""

from __future__ import annotations

import functools
import os
import unicodedata
from html import escape
from typing import Any

from .view import WORDS, ChartView, PalaceCell, StarMark, chart_view

SIZE = 800
CELL = SIZE // 4
PAD = 7
# Branch -> (row, column) of its cell.
POSITIONS = {
    5: (0, 0), 6: (0, 1), 7: (0, 2), 8: (0, 3),
    4: (1, 0), 9: (1, 3),
    3: (2, 0), 10: (2, 3),
    2: (3, 0), 1: (3, 1), 0: (3, 2), 11: (3, 3),
}
FONTS = {
    "zh-Hans": "'Noto Sans CJK SC', 'Noto Sans SC', 'Source Han Sans SC', 'PingFang SC', "
               "'Microsoft YaHei', sans-serif",
    "zh-Hant": "'Noto Sans CJK TC', 'Noto Sans TC', 'Source Han Sans TC', 'PingFang TC', "
               "'Microsoft JhengHei', sans-serif",
    "en": "'Noto Sans CJK SC', 'Noto Sans', 'DejaVu Sans', 'Helvetica', 'Arial', sans-serif",
    "ja": "'Noto Sans CJK JP', 'Noto Sans JP', 'Source Han Sans JP', 'Hiragino Sans', "
          "'Yu Gothic', 'Meiryo', sans-serif",
    "ko": "'Noto Sans CJK KR', 'Noto Sans KR', 'Source Han Sans KR', 'Apple SD Gothic Neo', "
          "'Malgun Gothic', sans-serif",
    "vi": "'Noto Sans CJK SC', 'Noto Sans', 'DejaVu Sans', 'Helvetica', 'Arial', sans-serif",
}
TRANSFORM_COLOURS = {"lu": "#2e7d32", "quan": "#6a1b9a", "ke": "#1565c0", "ji": "#c62828"}
CATEGORY_COLOURS = {"major": "#7b1f1f", "lucky": "#1b5e20", "malefic": "#8e2b0b",
                    "minor": "#37474f", "other": "#37474f", "flow": "#0d47a1"}


# Added to each narrow character's measured width, in thousandths of an em: a browser rounds
# narrow glyphs' advances at small sizes, mostly up.
ROUNDING = 30


class CharWidths(dict):
    """Advance widths in thousandths of an em of single characters in one weight, with
    ROUNDING on each narrow one: 1000 for a wide character (ideograph, kana, hangul), the
    width scripts/font-widths measured in the fonts named first for the rest (0 for a mark
    that joins the character before it), 600 for one it did not measure. Made on first use,
    as asking unicodedata costs more than looking a character up."""

    def __init__(self, measured: dict[str, int]) -> None:
        super().__init__()
        self.measured = measured

    def __missing__(self, char: str) -> int:
        if unicodedata.east_asian_width(char) in "WF":
            width = 1000
        else:
            measured = self.measured.get(char, 600)
            width = measured + ROUNDING if measured else 0
        self[char] = width
        return width


@functools.cache
def _widths() -> tuple[CharWidths, CharWidths]:
    """The widths of characters in the regular and the bold font."""
    from ..model.names import _json_document

    with open(os.path.join(os.path.dirname(__file__), "data", "widths.json"), "rb") as file:
        table = _json_document(file.read().decode("utf-8"))
    return CharWidths(table["regular"]), CharWidths(table["bold"])


@functools.lru_cache(maxsize=8192)
def _units(text: str) -> int:
    """Width of `text` in thousandths of an em in the regular font: the sum of its
    characters', so that the width of texts joined is the sum of theirs."""
    return sum(map(_widths()[False].__getitem__, text))


@functools.lru_cache(maxsize=8192)
def _em(text: str, bold: bool = False) -> float:
    """Width of `text` in em in the picture's font."""
    return sum(map(_widths()[bold].__getitem__, text)) / 1000


def _squeezed(width: float, room: float) -> str:
    """The attributes that fit a text `width` wide into `room` by narrowing its glyphs, ""
    when it fits as it is."""
    if width <= room:
        return ""
    return f' textLength="{room:.1f}" lengthAdjust="spacingAndGlyphs"'


class PositionTexts(dict):
    """Positions in whole units as text, by value; made once for the drawing's own range, as
    looking one up costs a fraction of formatting it, and formatted when asked for any other."""

    def __missing__(self, position: int) -> str:
        return str(position)


POSITION_TEXTS = PositionTexts((n, str(n)) for n in range(2 * SIZE + 1))


def _escaped(text: str) -> str:
    if "&" in text or "<" in text or ">" in text:
        return escape(text, quote=False)
    return text


def _attributes(size: int, fill: str, anchor: str = "", weight: str = "") -> str:
    """A text's attributes after its position: ` font-size="15" fill="#b71c1c"`, then its
    anchor and weight when given."""
    extra = f' text-anchor="{anchor}"' if anchor else ""
    if weight:
        extra += f' font-weight="{weight}"'
    return f' font-size="{size}" fill="{fill}"{extra}'


def _text_head(x: float, y: float, size: int, fill: str = "#212121", anchor: str = "",
               weight: str = "") -> str:
    """A <text> element up to its text. Positions are written in whole units: formatting them
    is cheaper than decimals and the eye sees no difference."""
    return (f'<text x="{POSITION_TEXTS[int(x)]}" y="{POSITION_TEXTS[int(y)]}"'
            f'{_attributes(size, fill, anchor, weight)}>')


def _text_tail(size: int, text: str, fill: str, weight: str = "") -> str:
    """A <text> element after its position."""
    return f"{_attributes(size, fill, weight=weight)}>{_escaped(text)}</text>"


def _text(x: float, y: float, size: int, text: str, fill: str = "#212121",
          anchor: str = "", weight: str = "") -> str:
    return f"{_text_head(x, y, size, fill, anchor, weight)}{_escaped(text)}</text>"


# The star groups of a cell in drawing order (major, auxiliary, minor and flow stars), as
# (font size, bold, line step, gap after a star, badge font size, brightness font size, the
# drawings of the marks drawn in this style so far, by mark), in sets from the largest down:
# a cell draws its stars in the first set that leaves room for its bottom block. Marks combine
# the layers' transforms freely, so a long-running process meets ever new ones: a table that
# grows to DRAWINGS_KEPT starts afresh.
DRAWINGS_KEPT = 4096
STYLE_SETS = tuple(
    tuple((size, bold, size + 4, size * 0.45, max(least, size - 4), max(least, size - 5), {})
          for size, bold in zip(sizes, (True, False, False, False)))
    for sizes, least in (((17, 13, 11, 11), 9), ((15, 12, 10, 10), 8), ((14, 11, 9, 9), 8),
                         ((13, 10, 8, 8), 7), ((12, 9, 7, 7), 6), ((11, 8, 6, 6), 5)))
STAR_STYLES = STYLE_SETS[0]
LINE = CELL - 2 * PAD  # the width of a cell's lines


def _star_drawing(mark: StarMark, size: int, bold: bool, badge_size: int, small: int) -> tuple:
    """A star mark drawn at one size, all but where, as a plain tuple (unpacked for every
    star): its whole width, for the line break; the width of its name and the end of the
    name's <text> element, what follows its position (a name wider than a line narrowed to
    it); the same of its brightness, "" without one; its transform badges as (width, the end of the <rect> after its position, the end of
    the badge's <text>)."""
    colour = CATEGORY_COLOURS.get(mark.category, "#212121")
    name_width = _em(mark.name, bold) * size
    name = _text_tail(size, mark.name, colour, "bold" if bold else "")
    if name_width > LINE:
        name = name.replace(">", _squeezed(name_width, LINE) + ">", 1)
        name_width = LINE
    brightness_width, brightness = 0.0, ""
    if mark.brightness:
        brightness_width = _em(mark.brightness) * small + 1
        brightness = _text_tail(small, mark.brightness, "#757575")
    badges = []
    for kind, text in mark.transforms:
        width = _em(text) * badge_size + 4
        rect = (f'" width="{width:.1f}" height="{badge_size + 3}" rx="2" '
                f'fill="{TRANSFORM_COLOURS.get(kind, "#424242")}"/>')
        badges.append((width, rect, _text_tail(badge_size, text, "#ffffff")))
    whole = name_width + brightness_width + sum(badge[0] + 2 for badge in badges)
    return whole, name_width, name, brightness_width, brightness, tuple(badges)


def _star_groups(out: list[str], groups: tuple[tuple[StarMark, ...], ...], left: int,
                 right: int, y: int, styles: tuple = STAR_STYLES) -> float:
    """Draw a cell's star groups below `y`, each from a new line at `left`, wrapping at
    `right`: between stars, and between the parts of a star too wide for one line (its
    brightness and its badges; a badge's baseline is the star's). Returns the lowest point
    drawn."""
    at = POSITION_TEXTS
    left, right = float(left), float(right)  # x is a float from the first name on
    bottom = y
    for marks, (size, bold, step, gap, badge_size, small, drawings) in zip(groups, styles):
        if not marks:
            continue
        x = left
        y += size + 4
        baseline = f'" y="{at[y]}"'  # the line's y attribute, the same for all its texts
        for mark in marks:
            drawing = drawings.get(mark)
            if drawing is None:
                if len(drawings) >= DRAWINGS_KEPT:
                    drawings.clear()
                drawing = drawings[mark] = _star_drawing(mark, size, bold, badge_size, small)
            width, name_width, name, brightness_width, brightness, badges = drawing
            if x > left and x + width > right:
                x, y = left, y + step
                baseline = f'" y="{at[y]}"'
            out.append(f'<text x="{at[int(x)]}{baseline}{name}')
            x += name_width
            if brightness:
                if x + 1 + brightness_width > right:
                    x, y = left + size, y + step
                    baseline = f'" y="{at[y]}"'
                out.append(f'<text x="{at[int(x + 1)]}{baseline}{brightness}')
                x += brightness_width
            for width, rect, text in badges:
                if x + 2 + width > right:
                    x, y = left + size, y + step
                    baseline = f'" y="{at[y]}"'
                # y is a whole number: "{y - badge_size}.0" is what the format ".1f" writes.
                out.append(f'<rect x="{x + 2:.1f}" y="{y - badge_size}.0{rect}'
                           f'<text x="{at[int(x + 2 + 2)]}{baseline}{text}')
                x += width + 2
                bottom = y + 3
            x += gap
        bottom = max(bottom, y + 0.12 * size)  # the letters' descent
    return bottom


@functools.lru_cache(maxsize=12)
def _cell_frame(branch: int) -> tuple:
    """What the cell of a branch draws the same in every chart, as a plain tuple (unpacked for
    every cell): its left and top edge, its right margin, the opening of its group, the
    background of a layer's life palace, and the <text> elements up to their text of the
    bottom block's lines: title, stem-branch, decade, ages, cycles, and the layer marks with a
    layer's life palace among them or without."""
    row, col = POSITIONS[branch]
    left, top = col * CELL, row * CELL
    base = top + CELL - PAD  # the bottom block's last baseline
    return (
        left, top, left + CELL - PAD,
        f'<g class="palace" data-branch="{branch}">',
        f'<rect x="{left + 1}" y="{top + 1}" width="{CELL - 2}" height="{CELL - 2}" '
        'fill="#fff8e1"/>',
        _text_head(left + PAD, base, 15, "#b71c1c", weight="bold"),
        _text_head(left + CELL - PAD, base, 14, "#212121", anchor="end"),
        _text_head(left + CELL / 2 + 8, base, 12, "#424242", anchor="middle"),
        _text_head(left + PAD, base - 19, 10, "#616161"),
        _text_head(left + PAD, base - 33, 11, "#546e7a"),
        _text_head(left + PAD, base - 48, 11, "#c62828", weight="bold"),
        _text_head(left + PAD, base - 48, 11, "#6a1b9a"),
    )


@functools.lru_cache(maxsize=16)
def _ages_text(ages: tuple[int, ...]) -> str:
    return " ".join(str(age) for age in ages[:8])


def _body_mark(title_end: float, base: int, body: str) -> list[str]:
    """The framed body mark after a palace's title, which ends at `title_end`."""
    return [f'<rect x="{title_end:.1f}" y="{base - 13}" width="{_em(body) * 11 + 6:.1f}" '
            'height="15" rx="3" fill="none" stroke="#b71c1c"/>',
            _text(title_end + 3, base - 2, 11, body, "#b71c1c")]


def _lines_of(items: list[str], size: int, room: float, separator: str) -> list[str]:
    """Items joined by `separator` into lines no wider than `room` at `size`, each item kept
    whole on one line. A line's width is summed in thousandths of an em as it grows."""
    lines: list[str] = []
    line: list[str] = []
    apart, width = _units(separator), 0
    for item in items:
        item_width = _units(item)
        if line and (width + apart + item_width) / 1000 * size > room:
            lines.append(separator.join(line))
            line = []
        width = width + apart + item_width if line else item_width
        line.append(item)
    lines.append(separator.join(line))
    return lines


@functools.lru_cache(maxsize=4096)
def _cycle_lines(cycles: tuple[str, str, str, str]) -> tuple[tuple[str, float], ...]:
    """A cell's cycle names as lines that fit it, each escaped and with its width: charts
    share their cells' few thousand combinations of cycle names."""
    return tuple((_escaped(line), _em(line) * 11)
                 for line in _lines_of([name for name in cycles if name], 11, LINE, "  "))


def _squeezed_head(head: str, width: float, room: float) -> str:
    """A <text> element's head, narrowed to `room` when its text is `width` wide."""
    return head[:-1] + _squeezed(width, room) + ">" if width > room else head


def _cell(cell: PalaceCell, lang: str) -> list[str]:
    """A palace's cell: its stars from the top, in the largest sizes that leave room for the
    bottom block, and the bottom block from the last line up: title, decade and stem-branch;
    small-limit ages (after the decade when the last line has no room for it); the cycles;
    the layers' marks. Lines that outgrow the cell's width wrap between their items."""
    (left, top, right, opening, highlight, title_head, pillar_head, decade_head, ages_head,
     cycles_head, lives_head, names_head) = _cell_frame(cell.branch)
    (_, _, title, pillar, is_body, major, auxiliary, minor, cycles, decade, small_ages,
     layer_names, layer_lives, flow_stars) = cell
    base = top + CELL - PAD
    body = WORDS[lang]["body"] if is_body else ""
    title_width = _em(title, True) * 15
    body_width = _em(body) * 11 + 10 if body else 0.0
    pillar_width = _em(pillar) * 14
    middle, decade_width = left + CELL / 2 + 8, _em(decade) * 12
    decade_apart = (left + PAD + title_width + body_width + 4 <= middle - decade_width / 2
                    and middle + decade_width / 2 + 4 <= right - pillar_width)
    ages_left = left + PAD if decade_apart else left + PAD + _em(decade) * 11 + 6
    ages = _ages_text(small_ages)
    while ages and ages_left + _em(ages) * 10 > right:
        ages = ages.rpartition(" ")[0]
    cycle_lines = _cycle_lines(cycles)
    marks = [*layer_lives, *layer_names]
    mark_lines = _lines_of(marks, 11, LINE, " ") if marks else []
    # The bottom block's upper lines, from the top: the layers' marks, then the cycles.
    cycles_top = base - 33 - 14 * (len(cycle_lines) - 1)
    marks_top = cycles_top - 15 - 14 * (len(mark_lines) - 1)
    limit = (marks_top if mark_lines else cycles_top) - 0.88 * 11  # above its letters' ascent
    groups = (major, auxiliary, minor, flow_stars)
    for styles in STYLE_SETS:
        stars: list[str] = []
        if _star_groups(stars, groups, left + PAD, right, top + PAD, styles) <= limit:
            break
    out = [opening, highlight] if layer_lives else [opening]
    out += stars
    room = LINE - pillar_width - 6 - body_width
    out.append(f"{_squeezed_head(title_head, title_width, room)}{_escaped(title)}</text>")
    if is_body:
        out += _body_mark(left + PAD + min(title_width, room) + 4, base, body)
    out.append(f"{pillar_head}{_escaped(pillar)}</text>")
    if decade_apart:
        out.append(f"{decade_head}{_escaped(decade)}</text>")
    else:
        out.append(_text(left + PAD, base - 19, 11, decade, "#424242"))
    if not decade_apart:
        ages_head = _text_head(ages_left, base - 19, 10, "#616161")
    out.append(f"{ages_head}{ages}</text>")
    for n, (line, width) in enumerate(cycle_lines):
        head = cycles_head if n == len(cycle_lines) - 1 else _text_head(
            left + PAD, cycles_top + 14 * n, 11, "#546e7a")
        out.append(f"{_squeezed_head(head, width, LINE)}{line}</text>")
    for n, line in enumerate(mark_lines):
        head = lives_head if layer_lives else names_head
        if n < len(mark_lines) - 1 or len(cycle_lines) > 1:
            fill, weight = ("#c62828", "bold") if layer_lives else ("#6a1b9a", "")
            head = _text_head(left + PAD, marks_top + 14 * n, 11, fill, weight=weight)
        out.append(f"{_squeezed_head(head, _em(line, bool(layer_lives)) * 11, LINE)}"
                   f"{_escaped(line)}</text>")
    out.append("</g>")
    return out


@functools.lru_cache(maxsize=256)
def _label_em(label: str) -> float:
    """A centre label's width in em, never less than 0.58 em for a character that is not
    wide: the label column was first laid out so, and charts keep the look they had."""
    return max(_em(label), sum(1.0 if unicodedata.east_asian_width(c) in "WF" else 0.58
                               for c in label))


@functools.lru_cache(maxsize=64)
def _centre_heads(labels: tuple[str, ...]) -> tuple[str, ...]:
    """The centre's <text> elements for lines with these labels, by line: the label's whole
    element and a newline ("" for a line without a label), then the value's element up to
    its text. The values line up after the widest label."""
    left, top = CELL + 18, CELL + 34
    label_width = max((_label_em(label) for label in labels), default=0) * 14 + 10
    heads = []
    for line, label in enumerate(labels):
        y = top + 25 * line
        heads.append(_text(left, y, 14, label, "#6d4c41") + "\n" if label else "")
        heads.append(_text_head(left + label_width, y, 15, "#212121"))
    return tuple(heads)


def _centre(view: ChartView) -> list[str]:
    """The centre block: a label and its value on each line, a value too wide for the room
    after the labels wrapped between its words; the lines closer together when they would
    reach the legends below them."""
    labels = [label for label, _ in view.centre]
    legends = _legends(view.legend, view.brightness)
    left, top, right = CELL + 18, CELL + 34, 3 * CELL - 18
    value_left = left + max((_label_em(label) for label in labels), default=0) * 14 + 10
    room = right - value_left
    values = [[value] if _em(value) * 15 <= room
              else _lines_of(value.split(" "), 15, room, " ") for _, value in view.centre]
    count = sum(len(lines) for lines in values)
    lowest = right - 16 * (len(legends) - 1) - 20  # above the legends, 16 apart
    out = ['<g class="centre">']
    if count == len(values) and top + 25 * (count - 1) <= lowest:
        heads = _centre_heads(tuple(labels))
        for line, (_, value) in enumerate(view.centre):
            out.append(f"{heads[2 * line]}{heads[2 * line + 1]}{_escaped(value)}</text>")
    else:
        step = min(25.0, (lowest - top) / max(1, count - 1))
        y = float(top)
        for label, lines in zip(labels, values):
            if label:
                out.append(_text(left, y, 14, label, "#6d4c41"))
            for line in lines:
                head = _text_head(value_left, y, 15, "#212121")
                out.append(f"{_squeezed_head(head, _em(line) * 15, room)}{_escaped(line)}</text>")
                y += step
    out += legends
    out.append("</g>")
    return out


@functools.lru_cache(maxsize=16)
def _legends(legend: tuple[str, str], brightness: tuple | None) -> tuple[str, ...]:
    """The legends at the foot of the centre, the same for every chart in a language: the
    short brightness names where the cells write them so, then the cycle line's."""
    cycles = _text(CELL + 18, 3 * CELL - 18, 12, f"{legend[0]}: {legend[1]}", "#546e7a")
    return (*(_brightness_legend(*brightness) if brightness else ()), cycles)


def _brightness_legend(label: str, pairs: tuple[tuple[str, str], ...]) -> list[str]:
    """The short brightness names and what they stand for, above the cycle legend: lines of
    "short name" pairs that fit the centre's width."""
    right = 3 * CELL - 18
    lines: list[list[str]] = [[f"{label}:"]]
    for short, name in pairs:
        item = f"{short} {name}"
        if _em(" ".join([*lines[-1], item])) * 12 > right - (CELL + 18):
            lines.append([])
        lines[-1].append(item)
    top = 3 * CELL - 18 - 16 * len(lines)
    return [_text(CELL + 18, top + 16 * n, 12, "  ".join(line), "#546e7a")
            for n, line in enumerate(lines)]


def _borders() -> str:
    # Drawn last so that cell backgrounds never cover them.
    out = ['<g fill="none" stroke="#37474f">',
           f'<rect x="1" y="1" width="{SIZE - 2}" height="{SIZE - 2}" stroke-width="2"/>']
    for k in (1, 2, 3):
        out.append(f'<line x1="{k * CELL}" y1="0" x2="{k * CELL}" y2="{CELL}"/>')
        out.append(f'<line x1="{k * CELL}" y1="{3 * CELL}" x2="{k * CELL}" y2="{SIZE}"/>')
        out.append(f'<line x1="0" y1="{k * CELL}" x2="{CELL}" y2="{k * CELL}"/>')
        out.append(f'<line x1="{3 * CELL}" y1="{k * CELL}" x2="{SIZE}" y2="{k * CELL}"/>')
    out.append(f'<rect x="{CELL}" y="{CELL}" width="{2 * CELL}" height="{2 * CELL}"/>')
    out.append("</g></svg>")
    return "\n".join(out)


BORDERS = _borders()


@functools.lru_cache(maxsize=8)
def _opening(lang: str) -> list[str]:
    return [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
        f'viewBox="0 0 {SIZE} {SIZE}" font-family="{FONTS[lang]}">',
        f'<rect width="{SIZE}" height="{SIZE}" fill="#ffffff"/>',
    ]


def view_svg(view: ChartView) -> str:
    """The SVG document of a chart view."""
    out = list(_opening(view.lang))
    for cell in view.cells.values():
        out += _cell(cell, view.lang)
    out += _centre(view)
    out.append(BORDERS)
    return "\n".join(out)


def to_svg(chart: Any, horoscope: Any = None, lang: str = "zh-Hans") -> str:
    """The SVG picture of `chart`, with `horoscope` overlaid when given."""
    return view_svg(chart_view(chart, horoscope, lang))


def svg_to_png(svg: str, width: int = SIZE) -> bytes:
    """PNG bytes of an SVG document, `width` pixels wide, rendered by CairoSVG."""
    try:
        import cairosvg
    except ImportError:
        raise RuntimeError("PNG output needs CairoSVG: pip install 'vorlix-ziwei[picture]'") \
            from None
    return cairosvg.svg2png(bytestring=svg.encode("utf-8"), output_width=width,
                            output_height=width)


def write_picture(svg: str, path: str | os.PathLike[str], fmt: str) -> None:
    """Write an SVG document to `path` as "svg" or "png"."""
    data = svg.encode("utf-8") if fmt == "svg" else svg_to_png(svg)
    with open(path, "wb") as file:
        file.write(data)
