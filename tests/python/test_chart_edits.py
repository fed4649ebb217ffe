"""Editing natal and casting charts: modify, shift_life_palace and reset."""

from __future__ import annotations

import pytest

import vorlix.errors
from conftest import DATA

CASTING_PROFILE = DATA / "profiles" / "casting" / "profile.toml"
BY_ZHENG_KONG, BY_LIFE = 3, 6  # stars of the casting profile

KEYS = ("year_stem", "year_branch", "month", "day", "hour_branch")
UNSET = dict.fromkeys(KEYS + ("update_bureau",))


def overrides(**values) -> dict:
    return {**UNSET, **values}


def state(chart) -> tuple:
    """Everything a natal chart shows, for comparing two charts."""
    return (
        chart.anchors(),
        chart.summary(),
        chart.placement(),
        chart.omitted_placements(),
        [chart.palace_stars(branch) for branch in range(12)],
        [chart.transform_mask(star) for star in range(17)],
    )


def casting_state(chart) -> tuple:
    return (
        chart.summary(),
        chart.omitted_placements(),
        [chart.palace_stars(branch) for branch in range(12)],
        [chart.transform_mask(star) for star in range(7)],
    )


def turned(branches, by):
    return [(branch + by) % 12 for branch in branches]


@pytest.fixture(scope="module")
def casting_context(native):
    catalog = native.NativeZiweiDataCatalog(str(CASTING_PROFILE))
    return native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])


@pytest.fixture()
def chart(make_chart):
    # The sample birth: ding-chou, month 5, day 17, mao hour; life palace mao, bureau metal4.
    return make_chart()


# Natal charts.


def test_modify_with_nothing_set_gives_an_equal_new_chart(chart):
    before = state(chart)
    edited = chart.modify({})
    assert edited is not chart
    assert state(edited) == before
    assert state(chart) == before


def test_two_modifies_merge(chart):
    edited = chart.modify({"month": 3}).modify({"day": 5})
    assert edited.placement() == {
        "input": {"year_stem": 3, "year_branch": 1, "month": 3, "day": 5, "hour_branch": 3},
        "overrides": overrides(month=3, day=5),
        "life_palace_shift": 0,
    }
    both = chart.modify({"month": 3, "day": 5})
    assert state(edited) == state(both)


def test_modify_reads_the_six_keys(chart):
    edited = chart.modify(
        {"year_branch": True, "month": None, "hour_branch": 5, "update_bureau": 0, "other": "x"}
    )
    assert edited.placement()["overrides"] == overrides(
        year_branch=1, hour_branch=5, update_bureau=False
    )
    assert edited.placement()["input"]["hour_branch"] == 5


@pytest.mark.parametrize(
    ("shifts", "turn"),
    [([1], 1), ([13], 1), ([1, -1], 0), ([-1], 11), ([2, 3], 5), ([2**31 - 1], 7), ([-(2**31)], 4)],
    ids=["one", "thirteen", "undone", "minus-one", "two-then-three", "int32-max", "int32-min"],
)
def test_shift_life_palace(chart, shifts, turn):
    shifted = chart
    for n in shifts:
        shifted = shifted.shift_life_palace(n)
    assert shifted.anchors()[19:] == turned(chart.anchors()[19:], turn)
    assert shifted.anchors()[:19] == chart.anchors()[:19]
    assert shifted.placement()["life_palace_shift"] == turn
    assert [shifted.palace_stars(b) for b in range(12)] == [chart.palace_stars(b) for b in range(12)]


def test_modify_keeps_the_shift(chart):
    edited = chart.shift_life_palace(2).modify({"day": 5})
    assert edited.anchors()[19:] == turned(chart.anchors()[19:], 2)
    assert edited.placement()["life_palace_shift"] == 2
    assert edited.placement()["overrides"] == overrides(day=5)


def test_reset_returns_the_original(chart):
    original = state(chart)
    edited = chart.shift_life_palace(5).modify({"year_stem": 0, "update_bureau": 1})
    edited = edited.shift_life_palace(-3).modify({"month": 2})
    assert state(edited) != original
    assert state(edited.reset()) == original
    assert state(chart.reset()) == original


def test_update_bureau_request_is_kept_until_replaced_or_reset(chart):
    requested = chart.modify({"update_bureau": True})
    assert requested.placement()["overrides"]["update_bureau"] is True
    assert requested.shift_life_palace(1).placement()["overrides"]["update_bureau"] is True
    assert requested.modify({"day": 3}).placement()["overrides"]["update_bureau"] is True
    assert requested.modify({"update_bureau": 0}).placement()["overrides"]["update_bureau"] is False
    assert requested.reset().placement()["overrides"]["update_bureau"] is None


def test_edits_keep_the_chart_options(make_chart):
    # Chart mode 1 gives this birth the earth5 bureau; a recomputed bureau must use it again.
    chart = make_chart(chart_mode=1)
    assert chart.summary()["bureau"] == 3
    assert chart.shift_life_palace(1).modify({"update_bureau": 1}).summary()["bureau"] == 3
    assert make_chart().modify({"update_bureau": 1}).summary()["bureau"] == 2


def test_recomputed_bureau_moves_ziwei(chart):
    kept = chart.modify({"month": 2, "day": 9})
    recomputed = chart.modify({"month": 2, "day": 9, "update_bureau": 1})
    assert kept.summary()["bureau"] == 2, "the original's metal4"
    assert kept.anchors()[17] == 1, "day 9 in metal4"
    assert recomputed.summary()["bureau"] == 1, "wood3 of the edited month's life palace"
    assert recomputed.anchors()[17] == 4, "day 9 in wood3"
    assert recomputed.anchors()[19:] == chart.anchors()[19:], "the palaces stay"


@pytest.mark.parametrize(
    ("call", "error", "match"),
    [
        (lambda c: c.modify({"month": 13}), vorlix.errors.InvalidArgumentError, None),
        (lambda c: c.modify({"update_bureau": 2}), vorlix.errors.InvalidArgumentError, None),
        (lambda c: c.modify({"year_stem": -2}), vorlix.errors.InvalidArgumentError, None),
        (lambda c: c.modify({"month": "3"}), RuntimeError, "^Unable to cast"),
        (lambda c: c.modify({"day": 2**31}), RuntimeError, "^Unable to cast"),
        (lambda c: c.modify([("month", 3)]), TypeError, None),
        (lambda c: c.modify(overrides={}), TypeError, None),
        (lambda c: c.shift_life_palace(2**31), TypeError, None),
        (lambda c: c.shift_life_palace(1.5), TypeError, None),
    ],
    ids=["month-13", "update-bureau-2", "year-stem-minus-2", "str-value", "int32-overflow",
         "not-a-dict", "keyword", "shift-overflow", "shift-float"],
)
def test_edit_errors_leave_the_chart_unchanged(chart, call, error, match):
    edited = chart.shift_life_palace(3).modify({"day": 4})
    before = state(edited)
    with pytest.raises(error, match=match) as caught:
        call(edited)
    if error is vorlix.errors.InvalidArgumentError:
        assert caught.value.label == "ZiweiChart.modify"
    assert state(edited) == before


def test_unequal_parity_year_override(chart):
    edited = chart.modify({"year_stem": 0, "year_branch": 1})
    assert edited.placement()["input"]["year_stem"] == 0
    assert edited.omitted_placements() == [], "the small profile reads no void branches"
    assert edited.summary()["transforms"] == {"lu": 0, "quan": 1, "ke": 2, "ji": 3}, "jia row"


# Casting charts.


def test_casting_modify_shift_reset(casting_context):
    original = casting_context.casting(2, "42", 1, 0, -1)
    first = original.summary()
    edited = original.modify({"month": 3}).shift_life_palace(13)
    edited = edited.modify({"day": 5, "update_bureau": 1})
    summary = edited.summary()
    assert summary["input"] == {**first["input"], "month": 3, "day": 5}
    assert summary["original_input"] == first["input"]
    assert summary["overrides"] == overrides(month=3, day=5, update_bureau=True)
    assert summary["update_bureau"] is True
    assert summary["life_palace_shift"] == 1
    assert summary["palace_branches"] == turned(first["palace_branches"], 1)
    assert summary["original_bureau"] == first["bureau"]
    assert (summary["method"], summary["index"], summary["number"]) == (2, 32269, "42")
    assert summary["body_palace"] == first["body_palace"]
    assert summary["palace_stems"] == first["palace_stems"]
    assert edited.star_position(BY_LIFE) == first["palace_branches"][0], "the original's life"
    assert casting_state(edited.reset()) == casting_state(original)
    assert original.summary() == first


def test_casting_recomputed_bureau(casting_context):
    original = casting_context.casting(0, dict(zip(KEYS, (3, 1, 5, 17, 3))), 0, 0, -1)
    assert original.summary()["bureau"] == 2
    kept = original.modify({"month": 2, "day": 9}).summary()
    recomputed = original.modify({"month": 2, "day": 9, "update_bureau": 1}).summary()
    assert (kept["bureau"], kept["ziwei"], kept["update_bureau"]) == (2, 1, False)
    assert (recomputed["bureau"], recomputed["ziwei"]) == (1, 4)
    assert recomputed["original_bureau"] == 2


def test_casting_unequal_parity_override(casting_context):
    chart = casting_context.casting(1, 0, 0, 0, -1).modify({"year_branch": 1})
    assert {"star_id": BY_ZHENG_KONG, "missing_inputs": [21]} in chart.omitted_placements()


@pytest.mark.parametrize(
    ("call", "label"),
    [
        (lambda c: c.modify({"day": 31}), "CastingChart.modify"),
        (lambda c: c.modify({"hour_branch": 12}), "CastingChart.modify"),
    ],
    ids=["day-31", "hour-12"],
)
def test_casting_edit_errors(casting_context, call, label):
    chart = casting_context.casting(1, 7, 0, 0, -1)
    before = casting_state(chart)
    with pytest.raises(vorlix.errors.InvalidArgumentError) as caught:
        call(chart)
    assert caught.value.label == label
    assert casting_state(chart) == before
    with pytest.raises(TypeError):
        chart.shift_life_palace(2**31)
