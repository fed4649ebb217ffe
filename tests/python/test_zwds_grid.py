"""The terminal grid of zwds: branch positions, cell contents, the centre, both layouts, colour."""

from __future__ import annotations

import importlib.util
import json
import pathlib
import re

import pytest

import zwds
from zwds.draw.view import chart_view
from zwds.draw.grid import LAYOUT_COLUMNS, display_width, layout_for, render_view
from zwds.model.names import lunar_day_name

# The worked examples of the default school (China Standard Time).
EXAMPLES = {
    "example-1": ("1903-01-24T14:30+08:00", "male"),
    "example-2": ("1994-02-05T00:30+08:00", "female"),
    "example-3": ("1916-07-09T00:30+08:00", "male"),
    "example-4": ("2082-09-19T16:30+08:00", "female"),
    "sample": ("1990-05-17T14:30+08:00", "female"),
}
# The branch of the palace drawn in each edge cell.
LAYOUT = {(0, 0): 5, (0, 1): 6, (0, 2): 7, (0, 3): 8, (1, 0): 4, (1, 3): 9,
          (2, 0): 3, (2, 3): 10, (3, 0): 2, (3, 1): 1, (3, 2): 0, (3, 3): 11}
LANGS = ("zh-Hans", "zh-Hant", "en", "ja", "ko", "vi")
ANSI = re.compile(r"\x1b\[[0-9;]*m")
FULL_RULE = re.compile(r"^(\+-+){4}\+$")
# The rule between rows 1 and 2 has the centre's text between its two halves.
MIDDLE_RULE = re.compile(r"^\+-+\+(.*)\+-+\+$")


def grid(label: str, lang: str = "zh-Hans", layout: str = "full", at: str | None = None,
         colour: bool = False) -> str:
    chart = zwds.chart(*EXAMPLES[label])
    horoscope = chart.horoscope(at) if at else None
    return render_view(chart_view(chart, horoscope, lang), layout, colour)


def grid_cells(text: str) -> dict[tuple[int, int], list[str]]:
    """Edge cells of a drawn grid by (row, column), each line with its spaces collapsed."""
    rows: list[list[str]] = []
    for line in text.splitlines():
        if FULL_RULE.match(line) or MIDDLE_RULE.match(line):
            rows.append([])
        else:
            rows[-1].append(line)
    cells: dict[tuple[int, int], list[str]] = {}
    for row, lines in enumerate(rows[:4]):
        columns = (0, 1, 2, 3) if row in (0, 3) else (0, None, 3)
        for line in lines:
            for col, part in zip(columns, line.split("|")[1:-1]):
                if col is not None and part.strip():
                    cells.setdefault((row, col), []).append(" ".join(part.split()))
    return cells


def centre(text: str) -> list[str]:
    """The centre block's lines, spaces collapsed."""
    found = []
    for line in text.splitlines():
        parts = line.split("|")
        if len(parts) == 5:
            found.append(" ".join(parts[2].split()))
        elif MIDDLE_RULE.match(line):
            found.append(" ".join(MIDDLE_RULE.match(line).group(1).split()))
    return [line for line in found if line]


@pytest.mark.parametrize("layout", ["compact", "full"])
@pytest.mark.parametrize("lang", LANGS)
def test_palaces_sit_at_fixed_branch_positions(lang, layout):
    for label in EXAMPLES:
        cells = grid_cells(grid(label, lang, layout))
        assert set(cells) == set(LAYOUT), label
        for position, branch in LAYOUT.items():
            name = zwds.Branch(branch).key.capitalize() if lang == "en" \
                else zwds.Branch(branch).label(lang)
            # A title too long for the stem-branch beside it has it on the next line.
            head = cells[position][0] if cells[position][0].endswith(name) else cells[position][1]
            assert head.endswith(name), (label, position)


@pytest.mark.parametrize("layout", ["compact", "full"])
@pytest.mark.parametrize("lang", LANGS)
def test_every_line_fills_the_layout_width_exactly(lang, layout):
    for label in EXAMPLES:
        for at in (None, "2026-03-10T14:00+08:00"):
            if at and label.startswith("example-4"):
                continue  # born after the moment
            lines = grid(label, lang, layout, at).splitlines()
            assert {display_width(line) for line in lines} == {LAYOUT_COLUMNS[layout]}, label
    assert LAYOUT_COLUMNS["compact"] <= 80 and LAYOUT_COLUMNS["full"] <= 120


@pytest.mark.parametrize("lang, layout, position, expected", [
    # Life palace on wu: lianzhen is transformed to ji by its own palace stem bing.
    ("zh-Hans", "full", (0, 1), ["命宫 丙午", "廉贞平[自忌] 天相庙", "地劫", "解神 龙池 天福",
                                 "胎 喜神 将星 官符", "[2-11] 3 15 27 39 51 63"]),
    # Career on xu: wuqu ji from the birth year, quan from its own stem geng.
    ("zh-Hans", "full", (2, 3), ["官禄 庚戌", "武曲庙[忌 自权]", "陀罗庙 铃星庙",
                                 "八座 天寿 天官 蜚廉 华盖", "冠带 官府 华盖 白虎",
                                 "[42-51] 7 19 31 43 55 67"]),
    ("zh-Hant", "full", (0, 1), ["命宮 丙午", "廉貞平[自忌] 天相廟", "地劫", "解神 龍池 天福",
                                 "胎 喜神 將星 官符", "[2-11] 3 15 27 39 51 63"]),
    # Compact: the four cycles in two pairs, four small-limit ages.
    ("zh-Hans", "compact", (3, 3), ["仆役 辛亥", "太阳陷[自权]", "右弼", "文曲旺[自科]",
                                    "禄存", "天巫 天贵 天德", "天伤", "临官 博士", "劫煞 天德",
                                    "[52-61] 8 20 32"]),
], ids=["zh-life-self-ji", "zh-birth-and-self", "zh-hant", "compact-cycles"])
def test_cell_contents_of_example_1(lang, layout, position, expected):
    assert grid_cells(grid("example-1", lang, layout))[position] == expected


@pytest.mark.parametrize("layout", ["compact", "full"])
def test_english_grid_has_names_not_keys(layout):
    for label in EXAMPLES:
        text = grid(label, "en", layout)
        assert not re.search(r"[\u4e00-\u9fff]", text), label
        assert not re.search(r"\b[a-z]+[._][a-z]+\b", text), label


def test_cycles_are_in_fixed_order_with_a_legend():
    chart = zwds.chart(*EXAMPLES["sample"])
    view = chart_view(chart)
    for palace in chart.palaces:
        cycle = {star.key: star.label() for star in palace.stars_of("cycle")}
        boshi = next(v for k, v in cycle.items() if k.startswith("boshi."))
        jiangqian = next(v for k, v in cycle.items() if k.startswith("jiangqian."))
        suijian = next(v for k, v in cycle.items() if k.startswith("suijian."))
        stage = next(v for k, v in cycle.items() if "." not in k)
        assert view.cells[int(palace.branch)].cycles == (stage, boshi, jiangqian, suijian)
    assert "十二神: 长生/博士/将前/岁前" in centre(render_view(view))


@pytest.mark.parametrize("layout", ["compact", "full"])
def test_english_brightness_shorthands_have_a_legend(layout):
    text = grid("sample", "en", layout)
    shown = set(re.findall(r"\((\w{3})\)", "\n".join(sum(grid_cells(text).values(), []))))
    legend = " ".join(centre(text))
    assert shown and legend.count("Brightness:") == 1
    for short in shown:
        name = next(b.label("en") for b in zwds.Brightness if b.label("en").startswith(short))
        assert f"({short}) {name}" in legend
    assert "Brightness" not in " ".join(centre(grid("sample", "zh-Hans", layout)))


@pytest.mark.parametrize("label, lang, expected", [
    ("example-1", "zh-Hans", ["公历 1903-01-24 14:30 +08:00", "农历 壬寅年 十二月廿六 未时",
                              "八字(节气) 壬寅 癸丑 壬子 丁未", "农历四柱 壬寅 癸丑 壬子 丁未",
                              "性别 阳男", "五行局 水二局", "命主 破军", "身主 天梁"]),
    ("example-4", "zh-Hans", ["农历 壬寅年 闰七月廿七 申时", "性别 阳女"]),
    ("example-2", "zh-Hans", ["八字(节气) 甲戌 丙寅 壬戌 庚子", "农历四柱 癸酉 乙丑 壬戌 庚子"]),
], ids=["zh", "zh-leap", "zh-pillars-apart-across-lichun"])
def test_centre_shows_birth_lunar_date_both_pillar_sets_bureau_and_masters(label, lang,
                                                                             expected):
    found = centre(grid(label, lang))
    assert all(line in found for line in expected), found


def test_horoscope_marks_the_layer_life_palaces_and_flow_stars():
    chart = zwds.chart(*EXAMPLES["sample"])
    horoscope = chart.horoscope("2026-03-10T14:00+08:00")
    text = render_view(chart_view(chart, horoscope, "zh-Hans", depth=2), "full")
    cells = grid_cells(text)
    where = {branch: position for position, branch in LAYOUT.items()}
    decade = " ".join(cells[where[int(horoscope.decade.branch)]])
    year = " ".join(cells[where[int(horoscope.year.branch)]])
    assert "大限命宫" in decade and "流年命宫" in year
    assert "流月命宫" not in text  # the moment was asked to the year only
    lucun = next(f for f in horoscope.year.flow_stars if f.key == "flow.lucun")
    assert "流禄" in " ".join(cells[where[int(lucun.branch)]])
    assert any(line.startswith("大限 ") for line in centre(text))


@pytest.mark.parametrize("layout", ["compact", "full"])
def test_colour_changes_nothing_but_escapes(layout):
    plain = grid("sample", "zh-Hans", layout)
    coloured = grid("sample", "zh-Hans", layout, colour=True)
    assert "\x1b[" in coloured and "\x1b[" not in plain
    assert ANSI.sub("", coloured) == plain


@pytest.mark.parametrize("columns, layout", [(80, "compact"), (116, "compact"), (117, "full"),
                                             (200, "full")], ids=str)
def test_layout_is_chosen_from_the_terminal_width(columns, layout):
    assert layout_for(columns) == layout


@pytest.mark.parametrize("day, name", [(1, "初一"), (10, "初十"), (11, "十一"), (19, "十九"),
                                       (20, "二十"), (21, "廿一"), (29, "廿九"), (30, "三十")],
                         ids=str)
def test_lunar_day_names(day, name):
    assert lunar_day_name(day) == name


GRIDS = pathlib.Path(__file__).parents[1] / "data" / "grids"
_grids_spec = importlib.util.spec_from_file_location("record_grids", GRIDS / "record.py")
record_grids = importlib.util.module_from_spec(_grids_spec)
_grids_spec.loader.exec_module(record_grids)
RECORDED_GRIDS = json.loads((GRIDS / "grids.json").read_text())


@pytest.mark.parametrize("case", RECORDED_GRIDS, ids=lambda c: f"{c['birth']}-{c['lang']}")
def test_drawings_keep_their_bytes(case):
    # The grids, the flow tables and pictures of 2..5 layers, as recorded in grids.json.
    found = record_grids.drawings(case, case["n"])
    changed = sorted(name for name, digest in found.items() if case["drawings"][name] != digest)
    assert not changed, f"drawings changed: {changed}"
