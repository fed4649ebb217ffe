"""Charts from moments: create_chart_calendar against facts worked out by hand and against
the reference tables of the Chinese calendar, at boundaries, and its errors."""

from __future__ import annotations

import datetime as dt
import random

import pytest

import vorlix
import vorlix.errors
from conftest import pack
from reference_calendar import ReferenceCalendar

CST = dt.timezone(dt.timedelta(hours=8))
DEFAULT_OPTIONS = [0, 2, 0, 1, 1, 1]


def cst_instant(*fields):
    return vorlix._native.SplitJulianDate.from_datetime(dt.datetime(*fields, tzinfo=CST))


def civil(*fields):
    return vorlix._native.CalendarDateTime(*fields)


def chart_view(chart, star_count):
    """Everything a natal chart answers."""
    stars = range(star_count)
    return (
        chart.summary(),
        chart.anchors(),
        chart.placement(),
        chart.omitted_placements(),
        [chart.star_position(s) for s in stars],
        [chart.brightness(s) for s in stars],
        [chart.transform_mask(s) for s in stars],
    )


def read_facts(context, chart):
    """Pillars, lunar day and day count, read back through the facts profile's stars."""
    position = chart.star_position
    anchors = chart.anchors()
    return {
        "solar_pillars": [16 * anchors[i] + anchors[i + 1] for i in range(0, 8, 2)],
        "lunar_pillars": [16 * anchors[i] + anchors[i + 1] for i in range(8, 16, 2)],
        "lunar_day": 12 * position(context.find_star("lunar_day_dozens"))
        + position(context.find_star("lunar_day_units"))
        + 1,
        "solar_day_from_previous_jie": 12 * position(context.find_star("jie_day_dozens"))
        + position(context.find_star("jie_day_units"))
        + 1,
    }


@pytest.fixture(scope="module")
def reference():
    return ReferenceCalendar()


# Moments in China Standard Time with their facts worked out by hand from the published tables
# (new year 2024-02-10, lichun 2024-02-04 16:27, xiaohan 2024-01-06, the leap fourth month of
# 2020 from 2020-05-23) and the day cycle (2000-01-01 is wu-wu).
KNOWN_MOMENTS = [
    ((2024, 2, 10, 12), 0, 2, 1, 7, [(0, 4), (2, 2), (0, 4), (6, 6)], [(0, 4), (2, 2)]),
    ((2024, 2, 4, 20), 0, 2, 25, 1, [(0, 4), (2, 2), (4, 10), (8, 10)], [(9, 3), (1, 1)]),
    ((2024, 2, 4, 10), 0, 2, 25, 30, [(9, 3), (1, 1), (4, 10), (3, 5)], [(9, 3), (1, 1)]),
    ((2024, 2, 9, 23, 30), 0, 2, 1, 7, [(0, 4), (2, 2), (0, 4), (0, 0)], [(0, 4), (2, 2)]),
    ((2024, 2, 9, 23, 30), 1, 2, 30, 6, [(0, 4), (2, 2), (9, 3), (0, 0)], [(9, 3), (1, 1)]),
    ((2024, 2, 9, 23, 30), 2, 2, 30, 6, [(0, 4), (2, 2), (9, 3), (8, 0)], [(9, 3), (1, 1)]),
    ((2020, 6, 6, 12), 0, 2, 15, 2, [(6, 0), (8, 6), (6, 4), (8, 6)], [(6, 0), (7, 5)]),
    ((2020, 6, 7, 12), 0, 2, 16, 3, [(6, 0), (8, 6), (7, 5), (0, 6)], [(6, 0), (8, 6)]),
    ((2020, 6, 6, 12), 0, 1, 15, 2, [(6, 0), (8, 6), (6, 4), (8, 6)], [(6, 0), (8, 6)]),
    ((2020, 6, 7, 12), 0, 0, 16, 3, [(6, 0), (8, 6), (7, 5), (0, 6)], [(6, 0), (7, 5)]),
]


@pytest.mark.parametrize(
    ("local", "rat_hour_mode", "strategy", "lunar_day", "day_count", "solar", "lunar_year_month"),
    KNOWN_MOMENTS,
    ids=[
        "new year's day 2024",
        "evening of lichun counts 1",
        "morning of lichun under xiaohan",
        "23:30 rat-hour mode 0: next day",
        "23:30 mode 1: next day's zi hour",
        "23:30 mode 2: own zi hour",
        "leap month day 15, strategy 2",
        "leap month day 16, strategy 2",
        "leap fourth month, strategy 1",
        "leap fourth month, strategy 0",
    ],
)
@pytest.mark.parametrize("clock_mode", [-1, 0], ids=["local time given", "zone clock"])
def test_moments_with_known_facts(native, calendar, facts_context, local, rat_hour_mode, strategy,
                                  lunar_day, day_count, solar, lunar_year_month, clock_mode):
    options = [rat_hour_mode, strategy, 0, 1, 1, 1]
    given_local = civil(*local) if clock_mode == -1 else civil(1999, 9, 9, 9)
    chart, _ = facts_context.create_chart_calendar(
        calendar, cst_instant(*local), given_local, clock_mode, 0.0, 1, options
    )
    solar_packed = [pack(*p) for p in solar]
    assert read_facts(facts_context, chart) == {
        "solar_pillars": solar_packed,
        "lunar_pillars": [pack(*p) for p in lunar_year_month] + solar_packed[2:],
        "lunar_day": lunar_day,
        "solar_day_from_previous_jie": day_count,
    }
    assert chart.summary()["gender"] == 1


def random_moments(reference, rng, count):
    """UTC moments across 1900-2100, a quarter of them inside leap months, each a few minutes
    away from every solar term, with its jie away from the local day's change and outside the
    months the native calendar starts apart from the tables."""
    start = dt.datetime(1900, 3, 1)
    span = (dt.datetime(2100, 11, 30) - start).total_seconds()
    leap_months = reference.leap_months()
    moments = []
    while len(moments) < count:
        if len(moments) % 4 == 0:
            first = rng.choice(leap_months)[0]
            local = dt.datetime(first.year, first.month, first.day) + dt.timedelta(
                seconds=rng.uniform(0, 29 * 86400)
            )
            utc = local - dt.timedelta(hours=8)
        else:
            utc = start + dt.timedelta(seconds=rng.uniform(0, span))
        utc = utc.replace(microsecond=0)
        if (
            reference.minutes_to_nearest_term(utc) < 3
            or reference.jie_local_near_day_change(utc, 3)
            or reference.near_a_month_starting_apart((utc + dt.timedelta(hours=8)).date())
        ):
            continue
        moments.append(utc)
    return moments


def test_chart_from_a_moment_equals_the_chart_from_its_calendar_facts(
    native, calendar, default_context, facts_context, reference
):
    rng = random.Random(20240210)
    for utc in random_moments(reference, rng, 600):
        options = [rng.randrange(3), rng.randrange(3), rng.randrange(3)] + [
            rng.randrange(2) for _ in range(3)
        ]
        gender = rng.randrange(2)
        facts = reference.facts(utc, options[0], options[1])
        moment = vorlix._native.SplitJulianDate.from_datetime(utc.replace(tzinfo=dt.timezone.utc))
        local_dt = utc + dt.timedelta(hours=8)
        local = vorlix._native.CalendarDateTime.from_datetime(local_dt)
        clock_mode = rng.choice([-1, 0])
        keywords = dict(
            zip(
                [
                    "rat_hour_mode",
                    "leap_month_strategy",
                    "chart_mode",
                    "wu_hu_dun_boundary",
                    "sihua_boundary",
                    "body_master_boundary",
                ],
                options,
            )
        )
        label = f"{local_dt} CST, options {options}, clock {clock_mode}"
        for context in (default_context, facts_context):
            from_moment, _ = context.create_chart_calendar(
                calendar, moment, local, clock_mode, 0.0, gender, options
            )
            from_facts = context.create_chart(facts, moment, local, gender, **keywords)
            assert chart_view(from_moment, context.star_count) == chart_view(
                from_facts, context.star_count
            ), label


def month_pillar_at(context, calendar, utc):
    moment = vorlix._native.SplitJulianDate.from_datetime(utc)
    chart, _ = context.create_chart_calendar(calendar, moment, civil(2000, 1, 1), 0, 0.0, 0,
                                             DEFAULT_OPTIONS)
    return read_facts(context, chart)


@pytest.mark.parametrize("year", [1912, 1968, 2024, 2077])
def test_births_next_to_a_jie_take_the_pillars_of_their_instant(
    calendar, facts_context, reference, year
):
    # The calendar's own jie (jingzhe) found by bisection on the solar month pillar, starting
    # from the reference table's minute.
    table_utc, index, _ = reference.previous_jie(dt.datetime(year, 3, 20))
    assert index == 4
    table_utc = table_utc.replace(tzinfo=dt.timezone.utc)
    before, after = table_utc - dt.timedelta(minutes=2), table_utc + dt.timedelta(minutes=2)
    month_before = month_pillar_at(facts_context, calendar, before)["solar_pillars"][1]
    for _ in range(40):
        middle = before + (after - before) / 2
        if month_pillar_at(facts_context, calendar, middle)["solar_pillars"][1] == month_before:
            before = middle
        else:
            after = middle
    naive = table_utc.replace(tzinfo=None)
    month_pillars = {
        -1: reference.facts(naive - dt.timedelta(minutes=3), 0, 2)["solar_pillars"][:2],
        1: reference.facts(naive + dt.timedelta(minutes=3), 0, 2)["solar_pillars"][:2],
    }
    assert (after - before).total_seconds() < 1e-3
    for seconds in (-30, -0.5, 0.5, 30):
        side = -1 if seconds < 0 else 1
        facts = month_pillar_at(facts_context, calendar, after + dt.timedelta(seconds=seconds))
        assert facts["solar_pillars"][:2] == month_pillars[side], seconds
        if side > 0:
            assert facts["solar_day_from_previous_jie"] == 1, "the jie's own day"
        else:
            assert facts["solar_day_from_previous_jie"] >= 29


@pytest.mark.parametrize("rat_hour_mode", [0, 1, 2])
@pytest.mark.parametrize("seconds", [-30, -0.5, 0.5, 30], ids=lambda s: f"{s:+}s")
def test_births_next_to_local_midnight(calendar, facts_context, reference, rat_hour_mode,
                                       seconds):
    midnight = dt.datetime(1987, 11, 19)  # CST; no solar term within days
    utc = midnight - dt.timedelta(hours=8) + dt.timedelta(seconds=seconds)
    moment = vorlix._native.SplitJulianDate.from_datetime(utc.replace(tzinfo=dt.timezone.utc))
    chart, _ = facts_context.create_chart_calendar(
        calendar, moment, civil(2000, 1, 1), 0, 0.0, 0, [rat_hour_mode, 2, 0, 1, 1, 1]
    )
    expected = reference.facts(utc, rat_hour_mode, 2)
    got = read_facts(facts_context, chart)
    assert got == {key: expected[key] for key in got}


def test_bridge_value_counts_the_calendar_years_computed(small_context):
    fresh = vorlix.ChineseCalendar()
    moment = cst_instant(1955, 5, 5, 5)
    _, first = small_context.create_chart_calendar(fresh, moment, civil(1955, 5, 5, 5), 0, 0.0,
                                                   0, DEFAULT_OPTIONS)
    _, second = small_context.create_chart_calendar(fresh, moment, civil(1955, 5, 5, 5), 0, 0.0,
                                                    0, DEFAULT_OPTIONS)
    assert first >= 1
    assert second == 0


def test_chart_outlives_its_context_and_calendar(native, small_catalog):
    context = native.NativeZiweiContext(small_catalog._core_context_capsule(), {}, [])
    calendar = vorlix.ChineseCalendar()
    chart, _ = context.create_chart_calendar(calendar, cst_instant(2001, 1, 1, 1),
                                             civil(2001, 1, 1, 1), -1, 0.0, 0, DEFAULT_OPTIONS)
    expected = chart.summary()
    del context, calendar
    assert chart.summary() == expected


class CountingCalendar:
    def __init__(self):
        self.calls = 0
        self.calendar = vorlix.ChineseCalendar()

    def _core_context_capsule(self):
        self.calls += 1
        return self.calendar._core_context_capsule()


@pytest.mark.parametrize(
    ("clock_mode", "gender", "options", "message"),
    [
        (9, 2, [0, 2, 0, 1, 1], "^six birth options required$"),
        (0, 0, [0, 2, 0, 1, 1, 1, 0], "^six birth options required$"),
        (9, 2, [0, 3, 0, 1, 1, 1], "^invalid Ziwei birth option$"),
        (0, 0, [-1, 2, 0, 1, 1, 1], "^invalid Ziwei birth option$"),
        (0, 0, [0, 2, 3, 1, 1, 1], "^invalid Ziwei birth option$"),
        (0, 0, [0, 2, 0, 1, 1, 2], "^invalid Ziwei birth option$"),
        (-2, 2, DEFAULT_OPTIONS, "^invalid Ziwei clock mode$"),
        (3, 0, DEFAULT_OPTIONS, "^invalid Ziwei clock mode$"),
        (0, 2, DEFAULT_OPTIONS, "^invalid gender$"),
        (0, -1, DEFAULT_OPTIONS, "^invalid gender$"),
    ],
    ids=[
        "five options before the clock",
        "seven options",
        "strategy 3 before the clock",
        "negative rat-hour mode",
        "chart mode 3",
        "boundary 2",
        "clock mode -2 before the gender",
        "clock mode 3",
        "gender 2",
        "gender -1",
    ],
)
def test_validation_comes_first_and_leaves_the_calendar_alone(small_context, clock_mode, gender,
                                                              options, message):
    counting = CountingCalendar()
    with pytest.raises(ValueError, match=message):
        small_context.create_chart_calendar(counting, cst_instant(2000, 1, 1), civil(2000, 1, 1),
                                            clock_mode, 0.0, gender, options)
    assert counting.calls == 0


@pytest.mark.parametrize(
    ("instant", "clock_mode", "clock_value"),
    [
        (vorlix._native.SplitJulianDate(2000000.5, 0.0), -1, 0.0),
        (cst_instant(2000, 1, 1), 1, 3.2),
        (cst_instant(2000, 1, 1), 2, float("nan")),
    ],
    ids=["instant before 1600", "longitude beyond pi", "longitude NaN"],
)
def test_engine_failures_carry_the_create_chart_label(small_context, calendar, instant,
                                                      clock_mode, clock_value):
    with pytest.raises(vorlix.errors.VorlixError) as caught:
        small_context.create_chart_calendar(calendar, instant, civil(2000, 1, 1), clock_mode,
                                            clock_value, 0, DEFAULT_OPTIONS)
    assert (caught.value.label, caught.value.code) == ("Ziwei create chart", -1)


def test_argument_types(small_context, calendar):
    moment, local = cst_instant(2000, 1, 1), civil(2000, 1, 1)
    for options in ("012111", b"\x00\x02\x00\x01\x01\x01", None):
        with pytest.raises(TypeError):
            small_context.create_chart_calendar(calendar, moment, local, 0, 0.0, 0, options)
    with pytest.raises(TypeError):
        small_context.create_chart_calendar(calendar, local, local, 0, 0.0, 0, DEFAULT_OPTIONS)
    with pytest.raises(TypeError):
        small_context.create_chart_calendar(
            calendar=calendar, instant_utc=moment, virtual_time=local, clock_mode=0,
            clock_value=0.0, gender=0, birth_options=DEFAULT_OPTIONS
        )
    chart, _ = small_context.create_chart_calendar(calendar, moment, local, 0, 0.0, 1,
                                                   tuple(DEFAULT_OPTIONS))
    assert chart.summary()["gender"] == 1


@pytest.mark.parametrize(
    ("clock_value", "options", "plain_options"),
    [(0, DEFAULT_OPTIONS, DEFAULT_OPTIONS), (0.0, tuple(DEFAULT_OPTIONS), DEFAULT_OPTIONS),
     (0.0, [True, 2, 0, 1, 1, 1], [1, 2, 0, 1, 1, 1])],
    ids=["int-clock-value", "options-tuple", "bool-option"],
)
def test_converted_arguments_draw_the_same_chart(small_context, calendar, clock_value, options,
                                                 plain_options):
    moment, local = cst_instant(2000, 1, 1), civil(2000, 1, 1)
    plain, _ = small_context.create_chart_calendar(calendar, moment, local, 0, 0.0, 1,
                                                   plain_options)
    converted, _ = small_context.create_chart_calendar(calendar, moment, local, 0, clock_value,
                                                       1, options)
    assert converted.summary() == plain.summary()


# The last hour of the calendar's range: with rat_hour_mode 0, 23:00-23:59 of 2400-12-31 belongs
# to a day the calendar does not hold, so the time is out of range (an invalid argument), not an
# internal error; with rat_hour_mode 1 the hour keeps its own day and works.
@pytest.mark.parametrize("operation", ["create chart", "set flow", "reverse lookup"])
@pytest.mark.parametrize(
    ("local", "clock_mode"),
    [((2400, 12, 31, 23, 0), -1), ((2400, 12, 31, 23, 59, 59.5), -1), ((2400, 12, 31, 23, 30), 0)],
    ids=["23:00 as given", "23:59:59.5 as given", "23:30 zone time"],
)
def test_the_last_hour_of_the_range_is_an_invalid_argument(default_context, calendar, operation,
                                                           local, clock_mode):
    moment = cst_instant(*[int(f) for f in local[:5]])
    options = list(DEFAULT_OPTIONS)

    def run(rat_hour_mode):
        options[0] = rat_hour_mode
        if operation == "create chart":
            return default_context.create_chart_calendar(calendar, moment, civil(*local),
                                                         clock_mode, 0.0, 0, options)
        if operation == "set flow":
            birth, _ = default_context.create_chart_calendar(
                calendar, cst_instant(2000, 1, 1), civil(2000, 1, 1), -1, 0.0, 0, DEFAULT_OPTIONS
            )
            return birth.set_flow_calendar(calendar, moment, civil(*local), clock_mode, 0.0,
                                           1, rat_hour_mode, 0, 0, 4)
        return default_context.reverse_calendar(calendar, moment, moment, civil(*local),
                                                clock_mode, 0.0, 0, options,
                                                [-1] * 8 + [0])

    with pytest.raises(vorlix.errors.VorlixError) as caught:
        run(0)
    assert caught.value.label == "Ziwei " + operation
    assert (caught.value.code, caught.value.name) == (-1, "VORLIX_ERROR_INVALID_ARGUMENT")
    run(1)
