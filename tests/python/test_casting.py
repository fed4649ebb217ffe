"""Casting charts: the four ways of drawing one, the argument checks of casting, the summary."""

from __future__ import annotations

import pytest

import vorlix.errors
from conftest import DATA

CASTING_PROFILE = DATA / "profiles" / "casting" / "profile.toml"

# The casting profile's stars by id; each probe sits on the value of the one input it reads.
ZIWEI, TIANFU, BY_DAY_STEM, BY_ZHENG_KONG, BY_MONTH_STEM, BY_HOUR_BRANCH, BY_LIFE = range(7)

KEYS = ("year_stem", "year_branch", "month", "day", "hour_branch")
UNSET = dict.fromkeys(KEYS + ("update_bureau",))


def casting_input(year_stem, year_branch, month, day, hour_branch) -> dict:
    return dict(zip(KEYS, (year_stem, year_branch, month, day, hour_branch)))


def decode(number: int) -> dict:
    """The five inputs a casting number stands for, worked out independently of the engine."""
    year = number // 4320
    return casting_input(year % 10, year % 12, number // 360 % 12 + 1, number // 12 % 30 + 1,
                         number % 12)


def text_number(text: str) -> int:
    """A reference for the number a digit text stands for: FNV-1a, then mulberry32 draws."""
    digits = text.lstrip("0") or "0"
    seed = 0x811C9DC5
    for byte in b"ziwei-casting-number-v1:" + digits.encode():
        seed = ((seed ^ byte) * 16777619) & 0xFFFFFFFF
    for k in range(1, 129):
        state = (seed + k * 0x6D2B79F5) & 0xFFFFFFFF
        t = ((state ^ (state >> 15)) * (state | 1)) & 0xFFFFFFFF
        t ^= (t + ((t ^ (t >> 7)) * (t | 61))) & 0xFFFFFFFF
        output = t ^ (t >> 14)
        if output < 4294944000:
            return output % 259200
    raise AssertionError("no usable draw")


@pytest.fixture(scope="module")
def context(native):
    catalog = native.NativeZiweiDataCatalog(str(CASTING_PROFILE))
    return native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])


def test_summary_of_the_worked_example(context):
    # Year jia-zi, month 1, day 1, zi hour, gender 1, chart mode 0.
    chart = context.casting(0, casting_input(0, 0, 1, 1, 0), 1, 0, -1)
    summary = chart.summary()
    assert list(summary) == [
        "input", "original_input", "overrides", "index", "number", "method", "gender",
        "chart_mode", "bureau", "original_bureau", "body_palace", "ziwei", "tianfu",
        "life_master", "body_master", "year_transform_stem", "transforms", "update_bureau",
        "life_palace_shift", "palace_branches", "palace_stems",
    ]
    assert summary == {
        "input": casting_input(0, 0, 1, 1, 0),
        "original_input": casting_input(0, 0, 1, 1, 0),
        "overrides": UNSET,
        "index": None,
        "number": "",
        "method": 0,
        "gender": 1,
        "chart_mode": 0,
        "bureau": 4,
        "original_bureau": 4,
        "body_palace": 2,
        "ziwei": 9,
        "tianfu": 7,
        "life_master": 65535,
        "body_master": 65535,
        "year_transform_stem": 0,
        "transforms": {"lu": ZIWEI, "quan": ZIWEI, "ke": ZIWEI, "ji": ZIWEI},
        "update_bureau": False,
        "life_palace_shift": 0,
        "palace_branches": [(2 - k) % 12 for k in range(12)],
        "palace_stems": [2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1],
    }
    positions = {ZIWEI: 9, TIANFU: 7, BY_ZHENG_KONG: 10, BY_MONTH_STEM: 2, BY_HOUR_BRANCH: 0,
                 BY_LIFE: 2, BY_DAY_STEM: -1}
    assert {star: chart.star_position(star) for star in positions} == positions
    assert chart.omitted_placements() == [{"star_id": BY_DAY_STEM, "missing_inputs": [4]}]


@pytest.mark.parametrize(
    ("method", "source", "index", "number", "expected"),
    [
        (1, 0, 0, "", casting_input(0, 0, 1, 1, 0)),
        (1, 259199, 259199, "", casting_input(9, 11, 12, 30, 11)),
        (1, True, 1, "", casting_input(0, 0, 1, 1, 1)),
        (2, "42", 32269, "42", decode(32269)),
        (2, "042", 32269, "42", decode(32269)),
        (2, "0042", 32269, "42", decode(32269)),
        (2, b"0042", 32269, "42", decode(32269)),
        (2, bytearray(b"42"), 32269, "42", decode(32269)),
        (2, "000", 101426, "0", decode(101426)),
        (2, "262647", text_number("262647"), "262647", decode(209549)),
        (2, "9" * 40, text_number("9" * 40), "9" * 40, decode(text_number("9" * 40))),
    ],
    ids=["number-0", "number-259199", "number-true", "text-42", "text-042", "text-0042",
         "bytes", "bytearray", "text-000", "second-draw", "long-text"],
)
def test_numbers_and_texts(context, method, source, index, number, expected):
    summary = context.casting(method, source, 0, 0, -1).summary()
    assert (summary["method"], summary["index"], summary["number"]) == (method, index, number)
    assert summary["input"] == expected == summary["original_input"]


def test_texts_with_the_same_number_give_the_same_chart(context):
    charts = [context.casting(2, text, 0, 0, -1) for text in ("42", "042", "0042")]
    stars = [[chart.palace_stars(branch) for branch in range(12)] for chart in charts]
    assert stars[0] == stars[1] == stars[2]
    assert text_number("42") == 32269


def test_random_casting_ignores_its_source(context):
    for source in (None, object(), "not digits", -5):
        summary = context.casting(3, source, 1, 2, -1).summary()
        assert summary["method"] == 3
        assert 0 <= summary["index"] < 259200
        assert summary["input"] == decode(summary["index"])
        assert (summary["gender"], summary["chart_mode"], summary["number"]) == (1, 2, "")


@pytest.mark.parametrize("method", [0, 1, 2, 3], ids=["input", "number", "text", "random"])
def test_a_star_reading_the_day_stem_is_always_omitted(context, method):
    source = {0: casting_input(7, 3, 12, 30, 11), 1: 123456, 2: "8", 3: None}[method]
    chart = context.casting(method, source, 0, 0, -1)
    assert chart.omitted_placements() == [{"star_id": BY_DAY_STEM, "missing_inputs": [4]}]
    assert chart.star_position(BY_DAY_STEM) == -1
    assert chart.star_palace(BY_DAY_STEM) == -1
    assert chart.brightness(BY_DAY_STEM) == -1


def test_unequal_parity_year(context):
    # jia-chou: no void branches, while the year's other stars evaluate.
    chart = context.casting(0, casting_input(0, 1, 5, 17, 3), 0, 0, -1)
    assert chart.omitted_placements() == [
        {"star_id": BY_DAY_STEM, "missing_inputs": [4]},
        {"star_id": BY_ZHENG_KONG, "missing_inputs": [21]},
    ]
    assert chart.star_position(BY_MONTH_STEM) == 6, "month 5 of a jia year: geng-wu"


def test_bureau_override(context):
    source = casting_input(3, 1, 5, 17, 3)
    computed = context.casting(0, source, 0, 0, -1).summary()
    assert (computed["bureau"], computed["ziwei"]) == (2, 3)
    earth5 = context.casting(0, source, 0, 0, 3).summary()
    assert (earth5["bureau"], earth5["ziwei"], earth5["tianfu"]) == (3, 2, 2)
    assert earth5["original_bureau"] == 3


@pytest.mark.parametrize(
    "source",
    [
        [("year_stem", 0), ("year_branch", 0), ("month", 1), ("day", 1), ("hour_branch", 0)],
        type("Inputs", (dict,), {})(casting_input(0, 0, 1, 1, 0)),
        {**casting_input(0, 0, 1, 1, 0), "ignored": "x"},
    ],
    ids=["pairs", "dict-subclass", "extra-key"],
)
def test_explicit_input_accepts_any_mapping(context, source):
    assert context.casting(0, source, 0, 0, -1).summary()["input"] == casting_input(0, 0, 1, 1, 0)


@pytest.mark.parametrize(
    ("method", "source", "gender", "chart_mode", "bureau", "error", "message"),
    [
        (1, 7, 0, 0, 2, ValueError, "^invalid casting options$"),
        (0, {}, 2, 0, -1, ValueError, "^invalid casting options$"),
        (0, {}, -1, 0, -1, ValueError, "^invalid casting options$"),
        (0, {}, 0, 3, -1, ValueError, "^invalid casting options$"),
        (0, {}, 0, 0, 5, ValueError, "^invalid casting options$"),
        (0, {}, 0, 0, -2, ValueError, "^invalid casting options$"),
        (9, None, 2, 0, -1, ValueError, "^invalid casting options$"),
        (4, 7, 0, 0, -1, ValueError, "^invalid casting method$"),
        (-1, 7, 0, 0, -1, ValueError, "^invalid casting method$"),
        (0, {"year_stem": 0}, 0, 0, -1, KeyError, "year_branch"),
        (0, {**casting_input(0, 0, 1, 1, 0), "day": "1"}, 0, 0, -1, RuntimeError,
         "^Unable to cast"),
        (0, 5, 0, 0, -1, TypeError, "not iterable"),
        (1, -1, 0, 0, -1, RuntimeError, "^Unable to cast Python instance of type "),
        (1, "7", 0, 0, -1, RuntimeError, "^Unable to cast Python instance of type "),
        (1, 2**32, 0, 0, -1, RuntimeError, "^Unable to cast Python instance of type "),
        (2, 42, 0, 0, -1, RuntimeError, "^Unable to cast Python instance of type "),
    ],
    ids=["bureau-with-number", "gender-2", "gender-negative", "chart-mode-3", "bureau-5",
         "bureau-minus-2", "options-before-method", "method-4", "method-minus-1", "missing-key",
         "str-value", "not-a-mapping", "negative-number", "str-number", "number-2-32",
         "int-text"],
)
def test_argument_errors(context, method, source, gender, chart_mode, bureau, error, message):
    with pytest.raises(error, match=message):
        context.casting(method, source, gender, chart_mode, bureau)


@pytest.mark.parametrize(
    ("method", "source"),
    [
        (0, casting_input(10, 0, 1, 1, 0)),
        (0, casting_input(0, 0, 13, 1, 0)),
        (0, casting_input(0, 0, 1, 0, 0)),
        (1, 259200),
        (2, ""),
        (2, "4a"),
        (2, "\uff14\uff12"),
    ],
    ids=["stem-10", "month-13", "day-0", "number-259200", "empty-text", "letter",
         "fullwidth-digits"],
)
def test_engine_failures_carry_the_casting_label(context, method, source):
    with pytest.raises(vorlix.errors.InvalidArgumentError) as caught:
        context.casting(method, source, 0, 0, -1)
    assert caught.value.label == "ZiweiContext.casting"


def test_star_queries(context):
    chart = context.casting(0, casting_input(0, 0, 1, 1, 0), 0, 0, -1)
    assert chart.star_palace(ZIWEI) == 5, "ziwei on you: palace 5 counted back from yin"
    assert chart.brightness(ZIWEI) == 1
    assert chart.brightness(TIANFU) == -1
    assert chart.palace_stars(2) == [BY_MONTH_STEM, BY_LIFE]
    assert chart.transform_mask(ZIWEI) & 0xF == 0xF, "all four birth-year transforms of jia"
    assert chart.transform_mask(context.star_count) == 0
    assert chart.star_position(context.star_count) == -1
    for branch in (-1, 12, 256):
        with pytest.raises(ValueError, match="^branch must be from 0 through 11$"):
            chart.palace_stars(branch)
    with pytest.raises(TypeError):
        chart.star_position(-1)
    with pytest.raises(TypeError):
        chart.star_position(65536)


def test_no_constructor_and_positional_arguments(native, context):
    with pytest.raises(TypeError, match="NativeCastingChart: No constructor defined!$"):
        native.NativeCastingChart()
    with pytest.raises(TypeError):
        context.casting(method=1, source=0, gender=0, chart_mode=0, bureau=-1)


def test_chart_outlives_its_context(native):
    catalog = native.NativeZiweiDataCatalog(str(CASTING_PROFILE))
    context = native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])
    chart = context.casting(1, 0, 0, 0, -1)
    del context, catalog
    assert chart.brightness(ZIWEI) == 1
    assert chart.modify({"day": 2}).summary()["input"]["day"] == 2


def test_results_are_new_objects(context):
    chart = context.casting(1, 0, 0, 0, -1)
    summary = chart.summary()
    summary["input"]["day"] = 99
    summary["palace_branches"].append(99)
    chart.omitted_placements()[0]["missing_inputs"].append(99)
    assert chart.summary()["input"]["day"] == 1
    assert len(chart.summary()["palace_branches"]) == 12
    assert chart.omitted_placements()[0]["missing_inputs"] == [4]


@pytest.mark.parametrize(
    ("arguments", "error"),
    [
        ((1, 123456, True, 0, -1), None),
        ((1, 123456, 0, 0, -1.0), TypeError),
        ((1, 123456, 0, 0, 2**31), TypeError),
        ((True, 123456, 0, 0, -1), None),
    ],
    ids=["bool-gender", "float-bureau", "bureau-overflow", "bool-method"],
)
def test_casting_converts_arguments_as_the_binding_does(context, arguments, error):
    if error is not None:
        with pytest.raises(error, match=r"^casting\(\): incompatible function arguments"):
            context.casting(*arguments)
        return
    plain = tuple(int(value) for value in arguments)
    assert context.casting(*arguments).summary() == context.casting(*plain).summary()
