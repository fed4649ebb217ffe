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
