"""Charts and horoscopes pickle by what defines them and come back equal, in this process and
across processes; copies are the chart itself (a chart never changes)."""

from __future__ import annotations

import concurrent.futures
import copy
import multiprocessing
import operator
import pickle

import pytest

import zwds

BIRTH = "1990-05-17T14:30+08:00"


def _module() -> dict:
    return {"label": "mine",
            "stars": [{"key": "tianxi2", "type": "lucky",
                       "rule": {"type": "anchor_offset", "anchor": "ming", "offset": 2}}]}


CHARTS = {
    "plain": lambda: zwds.chart(BIRTH, "female"),
    "zone-and-solar-time": lambda: zwds.chart(
        "1990-07-17T14:30", "male", tz="America/New_York", longitude=-74.0,
        solar_time="apparent"),
    "options": lambda: zwds.chart(BIRTH, "female", options={
        "sihua": "option2", "placement": {"tiankui": "option2"},
        "patterns": {"ling_tan": "option2"}}),
    "module": lambda: zwds.chart(BIRTH, "female", context=zwds.context(modules=[_module()])),
    "lunar": lambda: zwds.chart_from_lunar(1990, 4, 23, 14, "female", minute=30),
    "edited": lambda: zwds.chart(BIRTH, "female").modify(month=3).shift_life_palace(2),
    "shifted-then-edited": lambda: zwds.chart(BIRTH, "male").shift_life_palace(5).modify(
        day=3, update_bureau=True),
    "settings": lambda: zwds.chart(BIRTH, "female", settings={
        "astro_type": "human", "day_divide": "current", "age_divide": "birthday",
        "mutagens": {"庚": ["taiyang", "wuqu", "tiantong", "taiyin"]}}),
    "cast-number": lambda: zwds.cast(number=1234, gender="male", chart_mode=1),
    "cast-text": lambda: zwds.cast(text="20261225", gender="female"),
    "cast-random-edited": lambda: zwds.cast(gender="male").modify(hour_branch="wu"),
}


def _same(again, chart) -> None:
    assert type(again) is type(chart) and again == chart
    assert again.to_dict("en") == chart.to_dict("en")
    assert repr(again) == repr(chart)
    assert [s.key for s in again.stars()] == [s.key for s in chart.stars()]
    if chart.birth is not None:
        assert [h.key for h in again.patterns()] == [h.key for h in chart.patterns()]
        assert [(h.key, h.variant) for h in again.patterns()] == \
            [(h.key, h.variant) for h in chart.patterns()]


@pytest.mark.parametrize("make", list(CHARTS.values()), ids=list(CHARTS))
def test_a_chart_pickles_and_comes_back_the_same(make):
    chart = make()
    again = pickle.loads(pickle.dumps(chart))
    _same(again, chart)
    assert again.reset() == chart.reset()
    assert copy.copy(chart) is chart and copy.deepcopy({"c": chart})["c"] is chart


def test_a_horoscope_pickles_with_its_chart():
    chart = zwds.chart(BIRTH, "female", options={"sihua": "option2"})
    horoscope = chart.horoscope("2026-03-10T14:00")
    again = pickle.loads(pickle.dumps(horoscope))
    assert again.to_dict() == horoscope.to_dict() and again.chart == chart
    assert again.to_text("en") == horoscope.to_text("en")


def test_a_horoscope_keeps_its_own_target_settings_when_pickled():
    """A horoscope may set the target's settings over its chart's, back to a default too."""
    chart = zwds.chart(BIRTH, "female", settings={"age_divide": "birthday"})
    horoscope = chart.horoscope("2026-03-10T14:00", settings={
        "age_divide": "normal", "flow_star_branch": "period"})
    again = pickle.loads(pickle.dumps(horoscope))
    assert again.to_dict() == horoscope.to_dict()
    assert (again.age, again.settings) == (horoscope.age, horoscope.settings)


def test_a_chart_of_a_context_made_outside_zwds_is_refused_by_name():
    import _ziwei_native

    catalog = zwds.default_catalog()
    context = _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])
    chart = zwds.chart(BIRTH, "female", context=context)
    with pytest.raises(TypeError, match="context not made by zwds"):
        pickle.dumps(chart)


def test_charts_cross_to_a_process_and_back():
    charts = [make() for make in CHARTS.values()]
    spawn = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=spawn) as pool:
        moved = list(pool.map(operator.methodcaller("shift_life_palace", 1), charts))
        horoscope = pool.submit(operator.methodcaller("horoscope", "2026"), charts[0]).result()
    for again, chart in zip(moved, charts):
        _same(again, chart.shift_life_palace(1))
    assert horoscope.to_dict() == charts[0].horoscope("2026").to_dict()


def test_a_chart_of_a_search_run_pickles_with_its_clock_and_birth_options():
    # The late rat hour split and apparent solar time: a chart a plain zwds.chart of the
    # run's start would not give.
    found = zwds.search("ziwei@zi", start="2000-01-01", end="2000-01-08", gender="female",
                        clock=zwds.Clock.apparent_solar(100.0, 420), options=(1, 2, 0, 1, 1, 1),
                        limit=3)
    charts = [run.chart() for run in found]
    assert charts
    for chart in charts:
        _same(pickle.loads(pickle.dumps(chart)), chart)
        _same(pickle.loads(pickle.dumps(chart.modify(day=2))), chart.modify(day=2))
