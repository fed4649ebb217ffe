"""zwds._core: the second extension module takes the _ziwei_native objects as arguments."""

from __future__ import annotations

import pytest

import zwds
import zwds._core as core
from test_zwds import example_chart


def test_star_branches_of_a_chart_in_one_call(birth_moment):
    chart = example_chart("1994-02-05 00:30 female", birth_moment)
    branches = core.star_branches(chart)
    count = zwds.default_context().star_count
    assert len(branches) == count
    expected = [chart.star_position(star) for star in range(count)]
    assert list(branches) == [0xFF if branch == -1 else branch for branch in expected]


def test_star_branches_refuses_other_objects():
    with pytest.raises(TypeError):
        core.star_branches(zwds.default_context())


PLAIN_VALUES = [
    {"a": [1, -7, 2**70, 2.5, -0.0, 1e16, 1e-7, True, False, None], "b": {}, "c": [], "d": ()},
    {"text": 'quote " backslash \\ newline \n tab \t nul \x00 unit \x1f del \x7f'},
    {"cjk": "紫微天府", "latin": "é", "line": "\u2028", "nested": [[[{"x": [[]]}]]]},
    [float("nan"), float("inf"), -float("inf")],
    "x" * 40000,
    [],
    7,
]


@pytest.mark.parametrize("indent", [None, 0, 2, 4])
@pytest.mark.parametrize("value", PLAIN_VALUES, ids=["scalars", "escapes", "unicode",
                                                     "non-finite", "long", "empty", "int"])
def test_json_text_writes_what_json_dumps_writes(value, indent):
    import json

    assert core.json_text(value, indent) == json.dumps(value, ensure_ascii=False, indent=indent)


def _nested(depth: int) -> list:
    value: list = []
    for _ in range(depth):
        value = [value]
    return value


@pytest.mark.parametrize(("value", "indent"), [
    ({1: "int key"}, None), ({"s": "\ud800"}, 2), ({"astral": "😀"}, 2), (object(), 2),
    ({"sub": type("Text", (str,), {})("x")}, 2), ([1], "  "), ([1], -1), ([1], True),
    (_nested(300), 2),
], ids=["int key", "lone surrogate", "astral", "object", "str subclass", "str indent",
        "negative indent", "bool indent", "deep"])
def test_json_text_leaves_other_values_to_the_json_module(value, indent):
    assert core.json_text(value, indent) is None


@pytest.mark.parametrize("indent", [None, 0, 2, 4, "\t"], ids=["line", "0", "2", "4", "tab"])
def test_chart_json_is_the_json_module_text_of_the_chart_dict(indent):
    """The chart's JSON is written from its data natively; a tab indent, which the native
    writer leaves alone, goes through the dict and the json module."""
    import json

    from zwds.model.names import LANGUAGES

    charts = [zwds.chart("1994-02-05T00:30+08:00", gender="female"),
              zwds.chart("1903-01-24T14:30+08:00", gender="male"),
              zwds.cast(number=1234, gender="male")]
    for chart in charts:
        for lang in LANGUAGES:
            expected = json.dumps(chart.to_dict(lang), ensure_ascii=False, indent=indent)
            assert chart.to_json(lang, indent) == expected, (chart, lang)
