"""The terminal grid of zwds: branch positions, cell contents, the centre and alignment."""

from __future__ import annotations

import datetime as dt

import pytest

import zwds
from test_default_profile import EXAMPLES
from test_default_profile_charts import example_facts
from zwds.cli import birth_data
from zwds.grid import render_grid
from zwds.names import lunar_day_name

EXAMPLE_1 = "1903-01-24 14:30 male"
EXAMPLE_4 = "2082-09-19 16:30 female, leap month"
# The branch of the palace drawn in each edge cell.
LAYOUT = {(0, 0): "巳", (0, 1): "午", (0, 2): "未", (0, 3): "申",
          (1, 0): "辰", (1, 3): "酉", (2, 0): "卯", (2, 3): "戌",
          (3, 0): "寅", (3, 1): "丑", (3, 2): "子", (3, 3): "亥"}


def example_document(label: str, birth_moment) -> dict:
    """The chart document of an example drawn from its explicit facts."""
    facts = example_facts(EXAMPLES[label])
    chart = zwds.default_context().create_chart(facts, *birth_moment, 1 if "female" in label else 0)
    moment = dt.datetime.fromisoformat(label[:16].replace(" ", "T") + "+08:00")
    lunar = {"year": facts["lunar_year"], "month": facts["lunar_month"],
             "day": facts["lunar_day"], "is_leap": facts["lunar_is_leap"]}
    return {"birth": birth_data(moment, lunar), "chart": zwds.chart_summary(chart)}


def grid_cells(text: str) -> dict[tuple[int, int], list[str]]:
    """Edge cells of a drawn grid by (row, column), each line with its spaces collapsed."""
    rows: list[list[str]] = []
    for line in text.splitlines():
        if line.startswith("+"):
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


@pytest.mark.parametrize("label", list(EXAMPLES), ids=str)
def test_palaces_sit_at_fixed_branch_positions(birth_moment, label):
    cells = grid_cells(render_grid(example_document(label, birth_moment)))
    assert {position: lines[0][-1] for position, lines in cells.items()} == LAYOUT


@pytest.mark.parametrize("lang, encoding", [("zh", "gb18030"), ("en", "ascii")], ids=["zh", "en"])
def test_grid_lines_have_equal_terminal_width(birth_moment, lang, encoding):
    # In GB 18030 a Chinese character takes two bytes and ASCII one: its byte count is the width.
    for label in EXAMPLES:
        lines = render_grid(example_document(label, birth_moment), lang).splitlines()
        assert len({len(line.encode(encoding)) for line in lines}) == 1, label


@pytest.mark.parametrize("lang, position, expected", [
    ("zh", (0, 1), ["命宫 丙午", "廉贞平 天相庙", "地劫", "解神 龙池 天福", "胎 喜神 将星 官符"]),
    ("zh", (0, 3), ["福德 身宫 戊申", "七杀庙", "天马 火星陷", "天刑 凤阁 天才 天虚", "年解",
                    "长生 大耗 岁驿 大耗"]),
    ("zh", (3, 0), ["财帛 壬寅", "紫微旺[权] 天府庙", "天月 截路", "病 小耗 指背 岁建"]),
    ("zh", (2, 0), ["子女 癸卯", "太阴陷", "左辅[科] 文昌利 天魁", "恩光 空亡 天空 咸池",
                    "死 将军 咸池 晦气"]),
    ("en", (0, 1), ["life bing-wu", "lianzhen(ping)", "tianxiang(miao)", "dijie",
                    "jieshen longchi", "tianfu_fortune", "tai boshi.xishen",
                    "jiangqian.jiangxing", "suijian.guanfu"]),
    ("en", (2, 3), ["career geng-xu", "wuqu(miao)[ji]", "tuoluo(miao)", "lingxing(miao)",
                    "bazuo tianshou tianguan", "feilian huagai", "guandai boshi.guanfu",
                    "jiangqian.huagai", "suijian.baihu"]),
], ids=["zh-life", "zh-body", "zh-transform", "zh-lucky-wrap", "en-life", "en-transform"])
def test_cell_contents_of_example_1(birth_moment, lang, position, expected):
    cells = grid_cells(render_grid(example_document(EXAMPLE_1, birth_moment), lang))
    assert cells[position] == expected


@pytest.mark.parametrize("label, lang, expected", [
    (EXAMPLE_1, "zh", ["阳历 1903-01-24 14:30+08:00", "农历 壬寅年 十二月廿六 未时",
                       "四柱 壬寅 癸丑 壬子 丁未", "性别 阳男", "五行局 水二局",
                       "命主 破军  身主 天梁"]),
    (EXAMPLE_1, "en", ["solar   1903-01-24 14:30+08:00", "lunar   1902 month 12 day 26, wei hour",
                       "pillars ren-yin gui-chou ren-zi ding-wei", "gender  male, yang year",
                       "bureau  water2", "masters life pojun, body tianliang"]),
    (EXAMPLE_4, "zh", ["农历 壬寅年 闰七月廿七 申时", "性别 阳女"]),
    (EXAMPLE_4, "en", ["lunar   2082 month 7 (leap) day 27, shen hour"]),
], ids=["zh", "en", "zh-leap", "en-leap"])
def test_centre_shows_birth_lunar_date_bureau_and_masters(birth_moment, label, lang, expected):
    text = render_grid(example_document(label, birth_moment), lang)
    centre = [line.split("|")[2] if line.startswith("|") else line.split("+")[2]
              for line in text.splitlines() if line.count("|") == 4 or line.count("+") == 4]
    centre = [part.strip() for part in centre if part.strip()]
    assert all(line in centre for line in expected), centre


@pytest.mark.parametrize("day, name", [(1, "初一"), (10, "初十"), (11, "十一"), (19, "十九"),
                                       (20, "二十"), (21, "廿一"), (29, "廿九"), (30, "三十")],
                         ids=str)
def test_lunar_day_names(day, name):
    assert lunar_day_name(day) == name
