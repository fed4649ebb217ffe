"""Natal charts from explicit facts: conversions, errors, and a chart worked out by hand."""

from __future__ import annotations

import threading

import pytest

import vorlix.errors
from conftest import pack, sample_facts

# The small profile's stars by id.
ZIWEI, TIANFU, ZUOFU, WENCHANG, HUOXING, CHANGSHENG = 0, 1, 2, 3, 4, 5


def test_chart_worked_by_hand(make_chart):
    chart = make_chart()
    # Year ding (3): palace stems start from ren (8) at yin.
    assert chart.summary() == {
        "gender": 0,
        "bureau": 2,
        "body_palace": 9,
        "life_master": WENCHANG,
        "body_master": WENCHANG,
        "transforms": {"lu": WENCHANG, "quan": HUOXING, "ke": ZIWEI, "ji": TIANFU},
        "palace_stems": [8, 9, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7],
    }
    positions = {
        ZIWEI: 3,  # the ziwei anchor: day 17 in metal4
        TIANFU: 1,  # mirror of ziwei
        ZUOFU: 8,  # month index 4 counted from chen
        WENCHANG: 7,  # mao hour counted back from xu
        HUOXING: 6,  # chou year row, mao hour
        CHANGSHENG: 5,  # metal4 starts the life stages on si
    }
    for star, branch in positions.items():
        assert chart.star_position(star) == branch, star
        assert chart.star_palace(star) == (3 - branch) % 12, star
        assert star in chart.palace_stars(branch)
    assert chart.brightness(ZIWEI) == 3
    assert chart.brightness(TIANFU) == 3, "tianfu's default brightness is option2"
    assert chart.brightness(WENCHANG) == 0
    # wenchang: birth-year lu (bit 0) and lu of its own palace stem ding (bit 4).
    assert chart.transform_mask(WENCHANG) == 0b1_0001
    assert chart.has_transform(WENCHANG, 4)
    assert not chart.has_transform(WENCHANG, 8)


def test_anchors_and_placement_of_an_unedited_chart(make_chart):
    chart = make_chart()
    stems_branches = [3, 1, 2, 6, 0, 0, 3, 3]
    assert chart.anchors() == stems_branches * 2 + [2, 3, 1] + [(3 - k) % 12 for k in range(12)]
    assert chart.placement() == {
        "input": {"year_stem": 3, "year_branch": 1, "month": 5, "day": 17, "hour_branch": 3},
        "overrides": dict.fromkeys(
            ["year_stem", "year_branch", "month", "day", "hour_branch", "update_bureau"]
        ),
        "life_palace_shift": 0,
    }
    assert chart.omitted_placements() == []


def test_star_queries_out_of_range(make_chart, small_context):
    chart = make_chart()
    beyond = small_context.star_count
    liulu = small_context.find_star("liulu")
    assert chart.star_position(liulu) == -1
    assert chart.star_palace(liulu) == -1
    assert chart.brightness(liulu) == -1
    assert chart.star_position(beyond) == -1
    assert chart.transform_mask(beyond) == 0
    with pytest.raises(TypeError):
        chart.star_position(-1)
    with pytest.raises(ValueError, match="^branch must be from 0 through 11$"):
        chart.palace_stars(12)
    with pytest.raises(TypeError):
        chart.palace_stars(256)
    with pytest.raises(ValueError, match="^invalid Ziwei transform mark$"):
        chart.has_transform(WENCHANG, 12)
    with pytest.raises(ValueError, match="^invalid Ziwei transform mark$"):
        chart.has_transform(WENCHANG, -1)
    assert chart.has_transform(WENCHANG, 11) is False


@pytest.mark.parametrize(
    ("changes", "error", "message"),
    [
        ({"lunar_pillars": None}, KeyError, "lunar_pillars"),
        ({"solar_pillars": [pack(3, 1)] * 3}, ValueError, "^four pillars required$"),
        ({"solar_pillars": [0x01, 0, 0, 0]}, ValueError, "^invalid pillar$"),
        ({"lunar_pillars": [pack(10, 0), 0, 0, 0]}, ValueError, "^invalid pillar$"),
        ({"lunar_pillars": [pack(0, 12), 0, 0, 0]}, ValueError, "^invalid pillar$"),
        ({"solar_pillars": bytes([49, 38, 0, 51])}, RuntimeError, "Unable to cast"),
        ({"solar_pillars": [256, 0, 0, 0]}, RuntimeError, "Unable to cast"),
        ({"lunar_day": 256}, RuntimeError, "Unable to cast"),
        ({"lunar_year": "1997"}, RuntimeError, "Unable to cast"),
    ],
    ids=[
        "missing-key",
        "three-pillars",
        "unequal-parity",
        "stem-10",
        "branch-12",
        "bytes",
        "byte-256",
        "day-256",
        "year-str",
    ],
)
def test_bad_facts_raise_before_the_engine(make_chart, changes, error, message):
    facts = sample_facts(**changes)
    if changes.get("lunar_pillars", 0) is None:
        del facts["lunar_pillars"]
    with pytest.raises(error, match=message):
        make_chart(facts=facts)


def test_pillars_accept_any_sequence_and_truthy_leap_flags(make_chart):
    reference = make_chart().summary()
    facts = sample_facts(solar_pillars=tuple(sample_facts()["solar_pillars"]), lunar_is_leap=None)
    assert make_chart(facts=facts).summary() == reference
    assert make_chart(facts=sample_facts(lunar_is_leap=1)).summary() == reference


@pytest.mark.parametrize(
    ("options", "label"),
    [
        ({"chart_mode": 3}, "ZiweiContext.compute_anchors"),
        ({"wu_hu_dun_boundary": 2}, "ZiweiContext.compute_anchors"),
        ({"sihua_boundary": 258}, "ZiweiContext.compute_anchors"),
    ],
    ids=["chart-mode-3", "wu-hu-dun-2", "sihua-low-byte-2"],
)
def test_bad_options_fail_in_the_engine(make_chart, options, label):
    with pytest.raises(vorlix.errors.InvalidArgumentError) as caught:
        make_chart(**options)
    assert caught.value.label == label


def test_gender_is_checked_by_the_assembly(make_chart):
    with pytest.raises(vorlix.errors.InvalidArgumentError) as caught:
        make_chart(gender=2)
    assert caught.value.label == "ZiweiContext.create_chart"


def test_keyword_arguments_and_defaults(small_context, birth_moment):
    instant, local = birth_moment
    by_keyword = small_context.create_chart(
        facts=sample_facts(),
        instant_utc=instant,
        virtual_time=local,
        gender=1,
        chart_mode=1,
        body_master_boundary=1,
    )
    by_position = small_context.create_chart(sample_facts(), instant, local, 1, 0, 2, 1, 1, 1, 1)
    assert by_keyword.anchors() == by_position.anchors()
    assert by_keyword.anchors()[19] == 9, "chart mode 1 puts the life palace on the body palace"


def test_chart_outlives_its_context_and_catalog(native, birth_moment):
    from conftest import SMALL_PROFILE

    catalog = native.NativeZiweiDataCatalog(str(SMALL_PROFILE))
    context = native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])
    chart = context.create_chart(sample_facts(), *birth_moment, 0)
    del context, catalog
    assert chart.brightness(ZIWEI) == 3


def test_results_are_new_objects(make_chart):
    chart = make_chart()
    summary = chart.summary()
    summary["palace_stems"].append(99)
    chart.palace_stars(3).append(99)
    assert chart.summary()["palace_stems"][-1] == 7
    assert 99 not in chart.palace_stars(3)


def test_charts_from_several_threads_match(default_context, birth_moment):
    births = [
        sample_facts(lunar_day=day, effective_lunar_month=month)
        for day in range(1, 31)
        for month in (1, 6, 12)
    ]
    def all_stars(facts):
        chart = default_context.create_chart(facts, *birth_moment, 0)
        return [chart.palace_stars(branch) for branch in range(12)]

    expected = [all_stars(facts) for facts in births]
    results = {}

    def draw(worker):
        results[worker] = [all_stars(facts) for facts in births]

    threads = [threading.Thread(target=draw, args=(n,)) for n in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(result == expected for result in results.values())


class FactsDict(dict):
    """A dict subclass: converted as any mapping, not read directly."""


def _outcome(call):
    try:
        return call().anchors()
    except Exception as error:  # noqa: BLE001 - the outcome compared is the error itself
        # The first line: the binding's TypeError goes on to list the call as it was written.
        return type(error), str(error).splitlines()[0], getattr(error, "label", None)


@pytest.mark.parametrize(
    ("positional", "keywords"),
    [
        ((0, 0, 2, 0, 1, 1, 1), {}),
        ((1, 2, 2, 1, 0, 1, 0), dict(rat_hour_mode=2, chart_mode=1, wu_hu_dun_boundary=0,
                                     body_master_boundary=0)),
        ((0, 0, 2, 3), dict(chart_mode=3)),
        ((2,), {}),
        ((True,), {}),
        ((0, 1.0), dict(rat_hour_mode=1.0)),
        ((0, 0, 2, 0, 1, 1, 2**31), dict(body_master_boundary=2**31)),
    ],
    ids=["defaults", "all-options", "engine-error", "gender-2", "bool-gender", "float-option",
         "option-overflow"],
)
@pytest.mark.parametrize("facts_type", [dict, FactsDict], ids=["dict", "dict-subclass"])
def test_positional_and_keyword_calls_agree(small_context, birth_moment, positional, keywords,
                                            facts_type):
    instant, local = birth_moment
    facts = facts_type(sample_facts())
    gender = positional[0]
    by_position = _outcome(lambda: small_context.create_chart(facts, instant, local, *positional))
    by_keyword = _outcome(lambda: small_context.create_chart(
        facts=facts, instant_utc=instant, virtual_time=local, gender=gender, **keywords))
    assert by_position == by_keyword


def _rebuilt_keys(facts: dict) -> dict:
    """The same facts under equal keys made at run time (not the interned literals)."""
    return {"".join(list(key)): value for key, value in facts.items()}


@pytest.mark.parametrize(
    "arrange",
    [
        lambda facts: dict(reversed(list(facts.items()))),
        lambda facts: {"note": "x", **facts},
        lambda facts: {**facts, "note": "x"},
        lambda facts: {key: facts[key] for key in sorted(facts)},
        _rebuilt_keys,
        lambda facts: {key: value for key, value in facts.items() if key != "lunar_pillars"},
        lambda facts: {**facts, "lunar_day": 256},
        lambda facts: facts,
    ],
    ids=["reversed", "extra-key-first", "extra-key-last", "sorted", "rebuilt-keys",
         "missing-last-key", "bad-value", "reading-order"],
)
def test_facts_in_any_key_order_give_the_same_chart(small_context, birth_moment, arrange):
    """A dict read in one pass (keys in reading order) or key by key gives what the converting
    read of the registered method gives for the same facts (a dict subclass takes that read)."""
    instant, local = birth_moment
    arranged = arrange(sample_facts())
    expected = _outcome(lambda: small_context.create_chart(FactsDict(arranged), instant, local, 0))
    assert _outcome(lambda: small_context.create_chart(arranged, instant, local, 0)) == expected
