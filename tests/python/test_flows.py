"""Flow layers: set_flow_calendar and _oracle_limits on the default profile, reading and
truncating layers, new charts without layers, and every error of the flow methods."""

from __future__ import annotations

import datetime as dt

import pytest

import vorlix
import vorlix.errors

CST = dt.timezone(dt.timedelta(hours=8))
DEFAULT_OPTIONS = [0, 2, 0, 1, 1, 1]
LIMIT_KEYS = [
    "effective_birth_year",
    "effective_target_year",
    "target_month",
    "target_effective_month",
    "target_month_sequence",
    "target_month_name",
    "target_palace_month_index",
    "target_month_building_branch",
    "target_day",
    "target_hour_index",
    "target_rat_hour_segment",
    "target_month_is_leap",
    "decade",
    "small_limit",
]


def cst_instant(*fields):
    return vorlix._native.SplitJulianDate.from_datetime(dt.datetime(*fields, tzinfo=CST))


def civil(*fields):
    return vorlix._native.CalendarDateTime(*fields)


def natal(context, calendar, *fields, gender=0):
    """A chart of a CST birth, its local time read as given."""
    chart, _ = context.create_chart_calendar(
        calendar, cst_instant(*fields), civil(*fields), -1, 0.0, gender, DEFAULT_OPTIONS
    )
    return chart


# Target 2024-03-10 10:00 CST: lunar 2024 month 2 day 1, si hour; five days after jingzhe.
TARGET = (2024, 3, 10, 10)


def set_flow(chart, calendar, fields=TARGET, clock_mode=-1, options=(1, 0, 0, 0), level=4):
    return chart.set_flow_calendar(
        calendar, cst_instant(*fields), civil(*fields), clock_mode, 0.0, *options, level
    )


@pytest.fixture()
def chart(default_context, calendar):
    return natal(default_context, calendar, 1984, 6, 15, 12)


@pytest.fixture()
def flowing(chart, calendar):
    set_flow(chart, calendar)
    return chart


class FailingCalendar:
    def _core_context_capsule(self):
        return 7


def test_set_flow_calendar_reports_the_target(flowing, calendar):
    limits, bridge_value = set_flow(flowing, calendar)
    assert isinstance(bridge_value, int)
    assert list(limits) == LIMIT_KEYS
    assert {key: limits[key] for key in LIMIT_KEYS[:12]} == {
        "effective_birth_year": 1984,
        "effective_target_year": 2024,
        "target_month": 2,
        "target_effective_month": 2,
        "target_month_sequence": 2,
        "target_month_name": 0,
        "target_palace_month_index": 2,
        "target_month_building_branch": 3,
        "target_day": 1,
        "target_hour_index": 5,
        "target_rat_hour_segment": 0,
        "target_month_is_leap": False,
    }
    assert list(limits["decade"]) == [
        "index", "start_age", "end_age", "start_year", "end_year", "is_childhood", "life_palace"
    ]
    assert limits["decade"]["is_childhood"] is False
    assert limits["small_limit"]["virtual_age"] == 41
    assert flowing.flow_layer_count == 5
    assert [flowing.flow_layer_summary(i)["level"] for i in range(5)] == [0, 1, 2, 3, 4]


def test_a_converted_argument_gives_what_the_common_call_gives(chart, calendar):
    """An int clock value is converted by the registered method instead of the common call's
    path: both give the same limits, in the same key order, and the same layers."""
    instant, local = cst_instant(*TARGET), civil(*TARGET)

    def outcome(clock_value):
        limits, _ = chart.set_flow_calendar(calendar, instant, local, -1, clock_value,
                                            1, 0, 0, 0, 4)
        layers = [chart.flow_layer_summary(i) for i in range(chart.flow_layer_count)]
        stars = [chart.flow_palace_stars(i, b) for i in range(5) for b in range(12)]
        return [list(limits.items()), list(limits["decade"].items()), layers, stars]

    assert outcome(0) == outcome(0.0)


def test_jie_basis_counts_days_from_the_jie(chart, calendar):
    limits, _ = set_flow(chart, calendar, options=(0, 0, 0, 0), level=1)
    assert (limits["target_month"], limits["target_day"]) == (2, 6)
    assert limits["target_month_building_branch"] == 3
    assert chart.flow_layer_count == 2


# The year layer of 2024 (jia-chen) as the default school places its ten flow stars.
YEAR_LAYER_STARS = {
    "flow.lucun": 2,
    "flow.qingyang": 3,
    "flow.tuoluo": 1,
    "flow.tiankui": 1,
    "flow.tianyue": 7,
    "flow.wenchang": 5,
    "flow.wenqu": 9,
    "flow.tianma": 2,
    "flow.hongluan": 11,
    "flow.tianxi": 5,
}


def test_year_layer_places_the_default_flow_stars(default_context, flowing):
    summary = flowing.flow_layer_summary(1)
    assert summary == {
        "level": 1,
        "life_palace": 4,
        "coordinate_stem": 0,
        "coordinate_branch": 4,
        "transforms": {
            "lu": default_context.find_star("lianzhen"),
            "quan": default_context.find_star("pojun"),
            "ke": default_context.find_star("wuqu"),
            "ji": default_context.find_star("taiyang"),
        },
    }
    positions = {
        key: flowing.flow_star_position(1, default_context.find_star(key))
        for key in YEAR_LAYER_STARS
    }
    assert positions == YEAR_LAYER_STARS
    on_si = flowing.flow_palace_stars(1, 5)
    assert on_si == sorted(
        default_context.find_star(key) for key in ("flow.wenchang", "flow.tianxi")
    )
    # Natal stars are not flow stars of any layer.
    assert flowing.flow_star_position(1, default_context.find_star("ziwei")) == -1
    assert flowing.flow_star_position(1, 65535) == -1


@pytest.mark.parametrize(
    ("options", "level", "clock_mode"),
    [
        ((1, 0, 0, 0), 5, 9),
        ((1, 0, 0, 0), -1, -1),
        ((2, 0, 0, 0), 4, -1),
        ((1, 3, 0, 0), 4, -1),
        ((1, -1, 0, 0), 4, -1),
        ((1, 0, 2, 0), 4, -1),
        ((1, 0, 0, 2), 4, -1),
    ],
    ids=["level 5 before clock", "level -1", "basis 2", "rat hour 3", "rat hour -1",
         "childhood 2", "month count 2"],
)
def test_set_flow_calendar_rejects_flow_options(flowing, calendar, options, level, clock_mode):
    with pytest.raises(ValueError, match="^invalid Ziwei flow options$"):
        set_flow(flowing, calendar, clock_mode=clock_mode, options=options, level=level)
    assert flowing.flow_layer_count == 5


def test_set_flow_calendar_failures_keep_the_layers(flowing, calendar):
    with pytest.raises(ValueError, match="^invalid Ziwei clock mode$"):
        set_flow(flowing, calendar, clock_mode=3)
    with pytest.raises(TypeError, match="^Object of type 'int' is not an instance of 'capsule'$"):
        set_flow(flowing, FailingCalendar())
    with pytest.raises(vorlix.errors.VorlixError) as caught:
        set_flow(flowing, calendar, fields=(1980, 1, 1, 10), level=1)
    assert (caught.value.label, caught.value.code) == ("Ziwei set flow", -1)
    assert flowing.flow_layer_count == 5
    assert flowing.flow_layer_summary(1)["coordinate_branch"] == 4


def test_set_flow_calendar_replaces_the_list(flowing, calendar):
    set_flow(flowing, calendar, level=1)
    assert flowing.flow_layer_count == 2


def test_new_charts_start_without_layers(default_context, flowing, calendar, birth_moment):
    from conftest import sample_facts

    instant, local = birth_moment
    made = [
        default_context.create_chart(sample_facts(), instant, local, 0),
        natal(default_context, calendar, 1990, 1, 1, 8),
        flowing.modify({"month": 3}),
        flowing.shift_life_palace(2),
        flowing.reset(),
    ]
    assert [c.flow_layer_count for c in made] == [0] * 5
    assert flowing.flow_layer_count == 5


def test_flows_on_an_edited_chart(flowing, calendar):
    shifted = flowing.shift_life_palace(1)
    set_flow(shifted, calendar, level=2)
    assert shifted.flow_layer_count == 3
    assert flowing.flow_layer_count == 5


@pytest.mark.parametrize(
    ("level", "remaining"),
    [(0, 0), (2, 2), (4, 4)],
    ids=["level 0 empties", "level 2 keeps decade and year", "level 4 drops the hour"],
)
def test_truncate_flow(flowing, level, remaining):
    assert flowing.truncate_flow(level) is None
    assert flowing.flow_layer_count == remaining
    flowing.truncate_flow(level)
    assert flowing.flow_layer_count == remaining


@pytest.mark.parametrize("level", [5, -1], ids=["level 5", "level -1"])
def test_truncate_flow_rejects_other_levels(flowing, level):
    with pytest.raises(ValueError, match="^first_removed_level must be a ZiweiFlowLevel$"):
        flowing.truncate_flow(level)
    assert flowing.flow_layer_count == 5


@pytest.mark.parametrize(
    "call",
    [
        lambda c, i: c.flow_layer_summary(i),
        lambda c, i: c.flow_star_position(i, 0),
        lambda c, i: c.flow_palace_stars(i, 12),
    ],
    ids=["flow_layer_summary", "flow_star_position", "flow_palace_stars before branch"],
)
def test_absent_layers_raise_index_error(default_context, calendar, flowing, call):
    with pytest.raises(IndexError, match="^flow layer is not present$"):
        call(natal(default_context, calendar, 1984, 6, 15, 12), 0)
    for index in (-1, 5):
        with pytest.raises(IndexError, match="^flow layer is not present$"):
            call(flowing, index)


def test_flow_palace_stars_checks_the_branch(flowing):
    with pytest.raises(ValueError, match="^branch must be from 0 through 11$"):
        flowing.flow_palace_stars(0, 12)
    with pytest.raises(TypeError):
        flowing.flow_palace_stars(0, 256)


def oracle_record(**values):
    record = [0] * 25
    # 2024 jia-chen, lunar month 2 (sequence 2), day 6 of stem geng, si hour of stem ji.
    defaults = {1: 1984, 2: 2024, 13: 2, 14: 2, 15: 0, 18: 6, 19: 6, 22: 5, 23: 5}
    for index, value in {**defaults, **{int(k[1:]): v for k, v in values.items()}}.items():
        record[index] = value
    return record


def test_oracle_limits_builds_five_layers(default_context, chart):
    limits = chart._oracle_limits(oracle_record())
    assert list(limits) == LIMIT_KEYS
    assert chart.flow_layer_count == 5
    assert (limits["effective_target_year"], limits["target_day"]) == (2024, 6)
    assert limits["small_limit"]["virtual_age"] == 41
    assert chart.flow_layer_summary(1)["coordinate_branch"] == 4
    assert chart.flow_star_position(1, default_context.find_star("flow.lucun")) == 2
    assert chart.flow_layer_summary(4)["coordinate_stem"] == 5
    # A zi hour counts as the zi hour of rat-hour mode 0.
    limits = chart._oracle_limits(oracle_record(r22=0, r23=4))
    assert limits["target_rat_hour_segment"] == 1


@pytest.mark.parametrize(
    "record",
    [[0] * 24, [0] * 26, "x" * 25, [0] * 24 + [2**31], [0] * 24 + [1.0], 25],
    ids=["24 values", "26 values", "a string", "beyond 32 bits", "a float", "an int"],
)
def test_oracle_limits_rejects_malformed_records(flowing, record):
    with pytest.raises(ValueError, match="^invalid limit oracle record$"):
        flowing._oracle_limits(record)
    assert flowing.flow_layer_count == 5


@pytest.mark.parametrize(
    ("values", "label"),
    [
        ({"r2": 1983}, "oracle decade"),
        ({"r13": 13}, "oracle month"),
        ({"r18": 0}, "oracle day"),
        ({"r22": 0, "r23": 1}, "oracle hour"),
    ],
    ids=["target before birth", "month 13", "day 0", "hour of unequal parity"],
)
def test_oracle_limits_labels_each_step(flowing, values, label):
    with pytest.raises(vorlix.errors.VorlixError) as caught:
        flowing._oracle_limits(oracle_record(**values))
    assert (caught.value.label, caught.value.code) == (label, -1)
    assert flowing.flow_layer_count == 5
