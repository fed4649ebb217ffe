"""The chart as a picture: SVG structure and content, PNG through CairoSVG, notebook hooks."""

from __future__ import annotations

import struct
import xml.etree.ElementTree as ET

import pytest

import zwds
from zwds.draw.view import chart_view
from zwds.draw.picture import POSITIONS, svg_to_png, view_svg

SVG = "{http://www.w3.org/2000/svg}"
BIRTHS = [("1990-05-17T14:30+08:00", "female"), ("1903-01-24T14:30+08:00", "male"),
          ("2082-09-19T16:30+08:00", "female")]


def palace_texts(svg: str) -> dict[int, str]:
    """The text of each palace group, by branch, words joined by spaces."""
    root = ET.fromstring(svg)
    return {int(group.get("data-branch")): " ".join("".join(t.itertext())
                                                    for t in group.iter(f"{SVG}text"))
            for group in root.iter(f"{SVG}g") if group.get("class") == "palace"}


@pytest.mark.parametrize("lang", ["zh-Hans", "zh-Hant", "en", "ja", "ko", "vi"])
@pytest.mark.parametrize("birth", BIRTHS, ids=[b[0][:10] for b in BIRTHS])
def test_svg_carries_every_palace_and_star_at_its_branch(birth, lang):
    chart = zwds.chart(*birth)
    svg = chart.to_svg(lang)
    root = ET.fromstring(svg)
    assert (root.get("width"), root.get("height")) == ("800", "800")
    assert root.get("font-family").startswith("'Noto Sans CJK")
    texts = palace_texts(svg)
    assert set(texts) == set(POSITIONS)
    for palace in chart.palaces:
        text = texts[int(palace.branch)]
        assert palace.label(lang) in text
        for star in palace.stars:
            name = star.label(lang)
            assert (name[:name.index(" (")] if " (" in name else name) in text, star.key


def test_horoscope_picture_marks_layers_and_flow_stars():
    chart = zwds.chart(*BIRTHS[0])
    horoscope = chart.horoscope("2026-03-10T14:00+08:00")
    texts = palace_texts(horoscope.to_svg())
    assert "大限命宫" in texts[int(horoscope.decade.branch)]
    assert "流年命宫" in texts[int(horoscope.year.branch)]
    lucun = next(f for f in horoscope.year.flow_stars if f.key == "flow.lucun")
    assert "流禄" in texts[int(lucun.branch)]
    assert "2026-03-10 14:00" in horoscope.to_svg()


def test_the_english_picture_explains_its_brightness_shorthands():
    svg = zwds.chart(*BIRTHS[0]).to_svg("en")
    centre = next(g for g in ET.fromstring(svg).iter(f"{SVG}g") if g.get("class") == "centre")
    legend = " ".join("".join(t.itertext()) for t in centre.iter(f"{SVG}text"))
    for brightness in zwds.Brightness:
        name = brightness.label("en")
        assert f"{name[:3]} {name}" in legend
    assert "Brightness" not in zwds.chart(*BIRTHS[0]).to_svg("zh-Hans")


def test_text_is_escaped():
    view = chart_view(zwds.chart(*BIRTHS[0]))
    cell = view.cells[0]
    odd = cell._replace(title="<命>&\"'")
    svg = view_svg(view._replace(cells={**view.cells, 0: odd}))
    assert "<命>&\"'" in palace_texts(svg)[0]


def test_notebook_hooks_show_the_picture():
    chart = zwds.chart(*BIRTHS[0])
    horoscope = chart.horoscope("2026-06-01T12:00+08:00")
    assert chart._repr_svg_() == chart.to_svg()
    assert horoscope._repr_svg_() == horoscope.to_svg()


@pytest.mark.parametrize("width", [600, 2480], ids=["screen", "a4-300dpi"])
def test_png_through_cairosvg(width):
    data = svg_to_png(zwds.chart(*BIRTHS[0]).to_svg(), width)
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    assert struct.unpack(">II", data[16:24]) == (width, width)
