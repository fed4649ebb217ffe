"""The picture as a person sees it: every language's picture of a natal chart and of a
five-layer horoscope, drawn by headless Chromium, keeps each text inside its cell and apart
from every other text and badge (boxes read from the browser's layout). The pictures are kept
as PNGs in tmp/artefacts/picture-layout."""

from __future__ import annotations

import pathlib
import subprocess
import sys

import pytest

import zwds
from zwds.draw.picture import CELL, POSITIONS, SIZE
from zwds.draw.view import LANGS

ARTEFACTS = pathlib.Path(__file__).resolve().parents[2] / "tmp" / "artefacts" / "picture-layout"
# Crowded charts: the sample birth, and one whose cells gather many stars and flow stars.
CHARTS = {"sample": ("1990-05-17T14:30+08:00", "female", "2026-03-10T14:00+08:00"),
          "crowded": ("1907-10-03T14:00+00:00", "male", "1955-06-21T09:00+00:00")}

# Each text as its em box (0.88 em above the baseline to 0.12 em below, across the width the
# browser gave it) and each badge as its rectangle, with the cell it belongs to.
BOXES = """
const boxes = [];
for (const node of document.querySelectorAll('text, rect[rx]')) {
  const group = node.closest('g.palace, g.centre');
  if (!group || (node.tagName === 'text' && !node.textContent.trim())) continue;
  const box = node.getBBox();
  let top = box.y, bottom = box.y + box.height;
  if (node.tagName === 'text') {
    const size = parseFloat(node.getAttribute('font-size'));
    const baseline = parseFloat(node.getAttribute('y'));
    top = baseline - 0.88 * size; bottom = baseline + 0.12 * size;
  }
  boxes.push({ text: node.tagName === 'text' ? node.textContent : 'badge', badge: node.tagName === 'rect',
               where: group.dataset.branch ?? 'centre',
               left: box.x, right: box.x + box.width, top, bottom });
}
return boxes;
"""


def cell_of(where: str) -> tuple[float, float, float, float]:
    if where == "centre":
        return CELL, CELL, 3 * CELL, 3 * CELL
    row, col = POSITIONS[int(where)]
    return col * CELL, row * CELL, (col + 1) * CELL, (row + 1) * CELL


def inside(inner: dict, outer: dict, slack: float = 0.5) -> bool:
    return (inner["left"] >= outer["left"] - slack and inner["right"] <= outer["right"] + slack
            and inner["top"] >= outer["top"] - slack and inner["bottom"] <= outer["bottom"] + slack)


def faults(boxes: list[dict], slack: float = 1.0) -> list[str]:
    """Texts or badges that leave their cell, or that overlap another (a badge's own text lies
    inside it); boxes may share `slack` pixels."""
    found = []
    for box in boxes:
        left, top, right, bottom = cell_of(box["where"])
        if (box["left"] < left - slack or box["right"] > right + slack
                or box["top"] < top - slack or box["bottom"] > bottom + slack):
            found.append(f"{box['text']!r} leaves its cell {box['where']}")
    for n, one in enumerate(boxes):
        for other in boxes[n + 1:]:
            if (min(one["right"], other["right"]) - max(one["left"], other["left"]) > slack
                    and min(one["bottom"], other["bottom"]) - max(one["top"], other["top"])
                    > slack):
                if (one["badge"] and inside(other, one)) or (other["badge"] and inside(one, other)):
                    continue
                found.append(f"{one['text']!r} overlaps {other['text']!r} in {one['where']}")
    return found


@pytest.mark.parametrize("layers", ["natal", "horoscope"])
@pytest.mark.parametrize("chart", CHARTS)
@pytest.mark.parametrize("lang", LANGS)
def test_every_text_keeps_to_its_cell_and_apart(page, lang, chart, layers):
    birth, gender, target = CHARTS[chart]
    natal = zwds.chart(birth, gender)
    svg = (natal.horoscope(target) if layers == "horoscope" else natal).to_svg(lang)
    ARTEFACTS.mkdir(parents=True, exist_ok=True)
    name = f"{chart}-{layers}-{lang}"
    path = ARTEFACTS / f"{name}.svg"
    path.write_text(svg, encoding="utf-8")
    page.set_window_size(SIZE, SIZE + 140)
    page.get(path.as_uri())
    page.execute_script("return document.fonts.ready")
    found = faults(page.execute_script(BOXES))
    page.save_screenshot(str(ARTEFACTS / f"{name}.png"))
    assert not found, f"{ARTEFACTS / name}.png:\n" + "\n".join(found[:40])


def test_the_check_finds_an_overlap_and_a_text_out_of_its_cell():
    text = {"text": "x", "badge": False, "where": "5", "left": 10, "right": 60, "top": 10,
            "bottom": 25}
    badge = {**text, "text": "badge", "badge": True, "left": 8, "right": 70, "top": 8,
             "bottom": 27}
    assert faults([text, badge]) == []  # a badge's own text
    assert len(faults([text, {**text, "left": 50, "right": 90}])) == 1
    assert faults([{**text, "right": 230}]) == ["'x' leaves its cell 5"]


def test_the_width_table_is_the_fonts_own():
    pytest.importorskip("fontTools")
    script = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "font-widths"
    fonts = pathlib.Path("/usr/share/fonts/opentype/noto")
    if not (fonts / "NotoSansCJK-Regular.ttc").exists():
        pytest.skip("Noto Sans CJK is not installed")
    found = subprocess.run([sys.executable, str(script), "--check"], capture_output=True,
                           text=True, timeout=120)
    assert found.returncode == 0, found.stdout + found.stderr
