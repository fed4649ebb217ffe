"""The chart as a picture: the traditional square chart as SVG, and PNG through CairoSVG.

Twelve palaces stand around a centre block at fixed branch positions (巳 午 未 申 along the top,
寅 丑 子 亥 along the bottom). In each palace the major stars come first and larger, with their
brightness and transform badges; the palace name, stem-branch, decade range, small-limit ages
and the four cycle names close the cell at the bottom. The drawing is 800 x 800 user units and
scales to any size; text uses a named font stack with Noto CJK first.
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
}
TRANSFORM_COLOURS = {"lu": "#2e7d32", "quan": "#6a1b9a", "ke": "#1565c0", "ji": "#c62828"}
CATEGORY_COLOURS = {"major": "#7b1f1f", "lucky": "#1b5e20", "malefic": "#8e2b0b",
                    "minor": "#37474f", "other": "#37474f", "flow": "#0d47a1"}
# Star groups: (field of PalaceCell, font size, bold).
GROUPS = (("major", 17, True), ("auxiliary", 13, False), ("minor", 11, False),
          ("flow_stars", 11, False))


@functools.lru_cache(maxsize=8192)
def _em(text: str) -> float:
    """Width of `text` in em: one for wide characters, about 0.58 for the rest."""
    return sum(1.0 if unicodedata.east_asian_width(c) in "WF" else 0.58 for c in text)


def _text(x: float, y: float, size: int, text: str, fill: str = "#212121",
          anchor: str = "", weight: str = "") -> str:
    extra = f' text-anchor="{anchor}"' if anchor else ""
    if weight:
        extra += f' font-weight="{weight}"'
    if "&" in text or "<" in text or ">" in text:
        text = escape(text, quote=False)
    # Whole units: formatting them is cheaper than decimals and the eye sees no difference.
    return (f'<text x="{int(x)}" y="{int(y)}" font-size="{size}" fill="{fill}"{extra}>'
            f"{text}</text>")


def _badge(x: float, y: float, kind: str, text: str, size: int) -> tuple[str, float]:
    """A transform badge whose baseline is at `y`; returns its SVG and width."""
    small = max(9, size - 4)
    width = _em(text) * small + 4
    colour = TRANSFORM_COLOURS.get(kind, "#424242")
    return (f'<rect x="{x:.1f}" y="{y - small:.1f}" width="{width:.1f}" height="{small + 3}" '
            f'rx="2" fill="{colour}"/>'
            + _text(x + 2, y, small, text, "#ffffff")), width


def _star_width(mark: StarMark, size: int) -> float:
    width = _em(mark.name) * size
    if mark.brightness:
        width += _em(mark.brightness) * max(9, size - 5) + 1
    for _, text in mark.transforms:
        width += _em(text) * max(9, size - 4) + 6
    return width


def _stars(out: list[str], marks: tuple[StarMark, ...], left: float, right: float, y: float,
           size: int, bold: bool) -> float:
    """Draw a group of stars from `left`, wrapping at `right`: between stars, and between the
    badges of a star too wide for one line. Returns the baseline of the last line."""
    x = left
    step = size + 4
    small = max(9, size - 5)
    for mark in marks:
        if x > left and x + _star_width(mark, size) > right:
            x, y = left, y + step
        out.append(_text(x, y, size, mark.name, CATEGORY_COLOURS.get(mark.category, "#212121"),
                         weight="bold" if bold else ""))
        x += _em(mark.name) * size
        if mark.brightness:
            out.append(_text(x + 1, y, small, mark.brightness, "#757575"))
            x += _em(mark.brightness) * small + 1
        for kind, text in mark.transforms:
            width = _em(text) * max(9, size - 4) + 4
            if x + 2 + width > right:
                x, y = left + size, y + step
            badge, width = _badge(x + 2, y, kind, text, size)
            out.append(badge)
            x += width + 2
        x += size * 0.45
    return y


def _cell(cell: PalaceCell, view: ChartView) -> list[str]:
    row, col = POSITIONS[cell.branch]
    left, top = col * CELL, row * CELL
    right, bottom = left + CELL - PAD, top + CELL
    out = [f'<g class="palace" data-branch="{cell.branch}">']
    if cell.layer_lives:
        out.append(f'<rect x="{left + 1}" y="{top + 1}" width="{CELL - 2}" height="{CELL - 2}" '
                   'fill="#fff8e1"/>')
    y = top + PAD
    for field, size, bold in GROUPS:
        marks = getattr(cell, field)
        if marks:
            y = _stars(out, marks, left + PAD, right, y + size + 4, size, bold)
    # The bottom block, from the last line up.
    base = bottom - PAD
    out.append(_text(left + PAD, base, 15, cell.title, "#b71c1c", weight="bold"))
    title_end = left + PAD + _em(cell.title) * 15 + 4
    if cell.is_body:
        body = WORDS[view.lang]["body"]
        out.append(f'<rect x="{title_end:.1f}" y="{base - 13}" width="{_em(body) * 11 + 6:.1f}" '
                   'height="15" rx="3" fill="none" stroke="#b71c1c"/>')
        out.append(_text(title_end + 3, base - 2, 11, body, "#b71c1c"))
    out.append(_text(right, base, 14, cell.pillar, "#212121", anchor="end"))
    out.append(_text(left + CELL / 2 + 8, base, 12, cell.decade, "#424242", anchor="middle"))
    ages = " ".join(str(age) for age in cell.small_ages[:8])
    out.append(_text(left + PAD, base - 19, 10, ages, "#616161"))
    cycles = "  ".join(name for name in cell.cycles if name)
    out.append(_text(left + PAD, base - 33, 11, cycles, "#546e7a"))
    marks = [*cell.layer_lives, *cell.layer_names]
    if marks:
        out.append(_text(left + PAD, base - 48, 11, " ".join(marks),
                         "#c62828" if cell.layer_lives else "#6a1b9a",
                         weight="bold" if cell.layer_lives else ""))
    out.append("</g>")
    return out


def _centre(view: ChartView) -> list[str]:
    left, top = CELL + 18, CELL + 34
    out = ['<g class="centre">']
    label_width = max((_em(label) for label, _ in view.centre), default=0) * 14 + 10
    y = top
    for label, value in view.centre:
        if label:
            out.append(_text(left, y, 14, label, "#6d4c41"))
        out.append(_text(left + label_width, y, 15, value, "#212121"))
        y += 25
    legend_label, legend = view.legend
    out.append(_text(left, 3 * CELL - 18, 12, f"{legend_label}: {legend}", "#546e7a"))
    out.append("</g>")
    return out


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


def view_svg(view: ChartView) -> str:
    """The SVG document of a chart view."""
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
        f'viewBox="0 0 {SIZE} {SIZE}" font-family="{FONTS[view.lang]}">',
        f'<rect width="{SIZE}" height="{SIZE}" fill="#ffffff"/>',
    ]
    for cell in view.cells.values():
        out += _cell(cell, view)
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
