"""The Zhongzhou school (中州派) beside the default school: chosen by name, its worked examples,
and a sweep showing that the two schools differ in exactly the stars and quantities the school
changes."""

import json
import tomllib
from pathlib import Path

import jsonschema
import numpy as np
import pytest

import zwds
import zwds.batch

REPO = Path(__file__).resolve().parents[2]
BRANCHES = ("zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai")
# Life master by branch 子..亥 (the Zhongzhou school reads it by the birth year branch).
LIFE_MASTERS = ("tanlang", "jumen", "lucun", "wenqu", "lianzhen", "wuqu",
                "pojun", "wuqu", "lianzhen", "wenqu", "lucun", "jumen")

# Worked examples: a birth, then the default chart's values and the Zhongzhou chart's values of
# the stars and masters the school changes (None: the school has no such star).
CHANGED = ("jielu", "kongwang", "jiekong", "dahao", "longde", "jiesha", "tianshang", "tianshi",
           "suijian.dahao", "suijian.suipo", "life_master", "body_master")
EXAMPLES = [
    pytest.param(
        "1903-01-24T14:30+08:00", "male", "wu",
        dict(jielu="yin", kongwang="mao", tianshang="hai", tianshi="chou",
             **{"suijian.dahao": "shen"}, life_master="pojun", body_master="tianliang"),
        dict(jiekong="yin", dahao="you", longde="you", jiesha="hai", tianshang="hai",
             tianshi="chou", **{"suijian.suipo": "shen"}, life_master="lucun",
             body_master="tianliang"),
        id="Z1-ren-yin-male-forward"),
    pytest.param(
        "1995-03-15T10:00+08:00", "male", "xu",
        dict(jielu="wu", kongwang="wei", tianshang="mao", tianshi="si",
             **{"suijian.dahao": "si"}, life_master="lucun", body_master="tianji"),
        dict(jiekong="wei", dahao="chen", longde="wu", jiesha="shen", tianshang="si",
             tianshi="mao", **{"suijian.suipo": "si"}, life_master="jumen",
             body_master="tianji"),
        id="Z2-yi-hai-male-backward"),
    pytest.param(
        "1984-10-10T20:00+08:00", "female", "zi",
        dict(jielu="shen", kongwang="you", tianshang="si", tianshi="wei",
             **{"suijian.dahao": "wu"}, life_master="tanlang", body_master="huoxing"),
        dict(jiekong="shen", dahao="wei", longde="wei", jiesha="si", tianshang="wei",
             tianshi="si", **{"suijian.suipo": "wu"}, life_master="tanlang",
             body_master="huoxing"),
        id="Z3-jia-zi-female-backward"),
]


def changed_values(chart):
    values = {}
    for key in CHANGED:
        if key in ("life_master", "body_master"):
            values[key] = getattr(chart, key)
            continue
        try:
            values[key] = chart.star(key).branch.key
        except ValueError:  # not a star of this school
            pass
    return values


@pytest.mark.parametrize("birth, gender, life, default, zhongzhou", EXAMPLES)
def test_worked_examples(birth, gender, life, default, zhongzhou):
    plain = zwds.chart(birth, gender)
    school = zwds.chart(birth, gender, school="zhongzhou")
    assert (plain.life_palace.branch.key, school.life_palace.branch.key) == (life, life)
    assert changed_values(plain) == default
    assert changed_values(school) == zhongzhou
    # The new stars have no brightness.
    assert all(school.star(key).brightness is None
               for key in ("jiekong", "dahao", "longde", "jiesha", "suijian.suipo"))


def test_schools_are_listed_default_first():
    assert zwds.schools() == ("default", "zhongzhou")
    from zwds.cli.common import SCHOOLS

    assert SCHOOLS == zwds.schools()


@pytest.mark.parametrize("call", [
    lambda school: zwds.chart("1995-03-15T10:00+08:00", "male", school=school),
    lambda school: zwds.chart_from_lunar(1995, 2, 15, 10, "male", school=school),
    lambda school: zwds.cast(number=1234, gender="male", school=school),
    lambda school: zwds.context(school=school),
    lambda school: zwds.search("ziwei@yin", start=1990, end=1990, school=school),
    lambda school: zwds.batch.charts(["1995-03-15T10:00+08:00"], "male", school=school),
    lambda school: zwds.batch.horoscopes(["1995-03-15T10:00+08:00"], "male",
                                         "2024-03-10T12:00+08:00", school=school),
    lambda school: zwds.batch.column_names(school=school),
], ids=["chart", "chart_from_lunar", "cast", "context", "search", "batch.charts",
        "batch.horoscopes", "batch.column_names"])
@pytest.mark.parametrize("school", ["Zhongzhou", "中州派", "", None, 1],
                         ids=["capitalised", "chinese", "empty", "none", "number"])
def test_an_unknown_school_is_refused_naming_the_valid_ones(call, school):
    with pytest.raises(ValueError, match=r"unknown school .* \(expected default, zhongzhou\)"):
        call(school)


def test_a_school_with_a_context_is_refused():
    context = zwds.context(school="zhongzhou")
    with pytest.raises(ValueError, match="either a school or a context"):
        zwds.chart("1995-03-15T10:00+08:00", "male", school="zhongzhou", context=context)
    # A context made for the school carries it.
    chart = zwds.chart("1995-03-15T10:00+08:00", "male", context=context)
    assert chart.school == "zhongzhou" and chart.life_master == "jumen"


def test_options_of_the_school_are_checked_against_its_profile():
    chart = zwds.chart("1995-03-15T10:00+08:00", "male", school="zhongzhou",
                       options={"placement": {"jiekong": "option3"}})
    assert chart.school == "zhongzhou"
    with pytest.raises(ValueError, match="unknown star 'jiekong'"):
        zwds.chart("1995-03-15T10:00+08:00", "male", options={"placement": {"jiekong": "option3"}})
    with pytest.raises(ValueError, match="unknown star 'jielu'"):
        zwds.chart("1995-03-15T10:00+08:00", "male", school="zhongzhou",
                   options={"placement": {"jielu": "option3"}})


@pytest.mark.parametrize("draw, contract_name, head", [
    (lambda school: zwds.chart("1995-03-15T10:00+08:00", "male", school=school), "chart",
     ["schema", "lang", "kind", "school"]),
    (lambda school: zwds.chart("1995-03-15T10:00+08:00", "male", school=school).horoscope(
        "2026-03-10T14:00+08:00"), "horoscope", ["schema", "lang", "school", "at"]),
], ids=["chart", "horoscope"])
def test_a_zhongzhou_chart_says_its_school_and_a_default_one_says_nothing(draw, contract_name,
                                                                           head):
    plain = draw("default")
    school = draw("zhongzhou")
    assert "school" not in plain.to_dict()
    assert "流派" not in plain.to_text() and "School" not in plain.to_text("en")
    data = school.to_dict("en")
    assert data["school"] == "zhongzhou"
    assert list(data)[:4] == head
    assert json.loads(school.to_json())["school"] == "zhongzhou"
    assert "- School: Zhongzhou school\n" in school.to_text("en")
    assert "- 流派: 中州派\n" in school.to_text()
    # Both shapes meet the schema, where the field is optional.
    contract = json.loads((REPO / "docs" / f"{contract_name}.schema.json").read_text("utf-8"))
    assert "school" not in contract["required"]
    for drawn in (plain, school):
        jsonschema.validate(drawn.to_dict(), contract)
    if contract_name == "chart":
        assert plain.school == "default"
        cast = zwds.cast(number=1234, gender="male", school="zhongzhou")
        jsonschema.validate(cast.to_dict(), contract)
        assert cast.to_dict()["school"] == "zhongzhou"


def test_horoscope_of_a_zhongzhou_chart_names_suipo_on_the_year_layer():
    chart = zwds.chart("1995-03-15T10:00+08:00", "male", school="zhongzhou")
    plain = zwds.chart("1995-03-15T10:00+08:00", "male")
    ours, theirs = chart.horoscope("2024-03-10T12:00+08:00"), plain.horoscope(
        "2024-03-10T12:00+08:00")
    text = ours.to_text("en")
    # The layers are alike and the flow stars the same; only the school is named.
    assert text == theirs.to_text("en").replace(
        "# Horoscope\n\n", "# Horoscope\n\n- School: Zhongzhou school\n")
    assert ours.to_dict() == {**theirs.to_dict(), "school": "zhongzhou"}


def _void_patterns(school):
    """The keys of the patterns whose conditions test a void star (the set KW, or a pattern
    formed from one that does)."""
    text = (REPO / "profiles" / school / "patterns.toml").read_text("utf-8")
    patterns = tomllib.loads(text)["patterns"]

    def names(value):
        if isinstance(value, list):
            for item in value:
                yield from names(item)
        elif isinstance(value, str):
            yield value

    voids = {"KW", "xunkong", "jielu", "kongwang", "jiekong"}
    found: set[str] = set()
    grown = True
    while grown:
        before = len(found)
        for p in patterns:
            words = set(names([p["when"], p.get("break", []), p.get("mitigate", [])]))
            if words & (voids | found):
                found.add(p["key"])
        grown = len(found) > before
    return found


def test_the_void_set_of_the_zhongzhou_patterns():
    sets = tomllib.loads((REPO / "profiles" / "zhongzhou" / "patterns.toml")
                         .read_text("utf-8"))["sets"]
    assert sets["KW"] == ["xunkong", "jiekong"]
    assert _void_patterns("zhongzhou") == _void_patterns("default")


def _sweep_births():
    """Births over sixty years (every year pillar), every civil day of them (every lunar month,
    leap ones too, and every lunar day), at two hours six apart that move through all twelve
    from day to day; both genders."""
    days = np.arange(np.datetime64("1984-02-02"), np.datetime64("2044-02-02"))
    n = len(days)
    first = (np.arange(n) * 5) % 12
    hours = np.concatenate([first, (first + 6) % 12]) * 2
    local = np.concatenate([days, days]).astype("datetime64[m]") + hours.astype("timedelta64[h]")
    births = np.concatenate([local, local]) - np.timedelta64(8, "h")  # UTC instants
    genders = np.repeat(np.array([0, 1], dtype=np.uint8), 2 * n)
    return births, genders


def test_sweep_the_schools_differ_exactly_where_the_zhongzhou_school_says():
    births, genders = _sweep_births()
    tables = {school: zwds.batch.charts(births, genders, tz=480, school=school)
              for school in zwds.schools()}
    default, zhongzhou = (tables[s] for s in zwds.schools())
    assert default.column("error").null_count == len(births)  # every birth charted
    assert zhongzhou.column("error").null_count == len(births)

    def column(table, name):
        return table.column(name).to_numpy(zero_copy_only=False)

    # Masters and transforms are star keys, so the two schools' StarIds do not matter.
    same_columns = set(default.column_names) & set(zhongzhou.column_names)
    for name in sorted(same_columns - {"error", "tianshang", "tianshi", "life_master"}):
        assert np.array_equal(column(default, name), column(zhongzhou, name)), name
    assert set(default.column_names) - same_columns == {
        "jielu", "kongwang", "suijian.dahao", "jielu_brightness", "kongwang_brightness",
        "suijian.dahao_brightness"}
    assert set(zhongzhou.column_names) - same_columns == {
        name + suffix for name in ("jiekong", "dahao", "longde", "jiesha", "suijian.suipo")
        for suffix in ("", "_brightness")}

    # The Zhongzhou school's own stars, by their rules.
    year_stem = column(default, "lunar_year_stem").astype(int)
    year_branch = column(default, "lunar_year_branch").astype(int)
    life = column(default, "life_palace").astype(int)
    jielu, kongwang = column(default, "jielu"), column(default, "kongwang")
    assert np.array_equal(column(zhongzhou, "jiekong"),
                          np.where(year_stem % 2 == 0, jielu, kongwang))
    assert np.array_equal(column(zhongzhou, "suijian.suipo"), column(default, "suijian.dahao"))
    assert np.array_equal(column(zhongzhou, "longde"), column(default, "suijian.longde"))
    assert np.array_equal(column(zhongzhou, "jiesha"), column(default, "jiangqian.jiesha"))
    assert np.array_equal(column(zhongzhou, "dahao"),
                          (year_branch + np.where(year_branch % 2 == 0, 7, 5)) % 12)
    for key in ("jiekong", "dahao", "longde", "jiesha", "suijian.suipo"):
        assert (column(zhongzhou, key + "_brightness") == -1).all() or \
            zhongzhou.column(key + "_brightness").null_count == len(births), key

    # tianshang and tianshi trade places on the backward charts, and only there.
    backward = (year_stem % 2) != genders
    for key, forward_step, backward_step in (("tianshang", 5, 7), ("tianshi", 7, 5)):
        assert np.array_equal(column(default, key), (life + forward_step) % 12)
        assert np.array_equal(column(zhongzhou, key),
                              np.where(backward, life + backward_step, life + forward_step) % 12)
    assert backward.any() and (~backward).any()

    # The life master by the year branch.
    assert np.array_equal(column(zhongzhou, "life_master"), np.array(LIFE_MASTERS)[year_branch])
    assert np.array_equal(column(default, "life_master"), np.array(LIFE_MASTERS)[life])
    # What the sweep covers.
    assert len({(s, b) for s, b in zip(year_stem, year_branch)}) == 60
    assert set(column(default, "lunar_leap")) == {0, 1}
    assert set(column(default, "lunar_day")) == set(range(1, 31))
    assert set(column(default, "solar_hour_branch")) == set(range(12))


def test_sweep_horoscope_layers_are_alike_in_both_schools():
    births, genders = _sweep_births()
    births, genders = births[::97], genders[::97]
    target = np.datetime64("2060-06-15T04:00")  # after every birth
    tables = [zwds.batch.horoscopes(births, genders, target, months=True, tz=480, school=school)
              for school in zwds.schools()]
    assert tables[0].column("error").null_count == len(births)
    # Star columns are dictionaries of star keys, whose codes differ between the schools.
    assert tables[0].to_pylist() == tables[1].to_pylist()


@pytest.mark.parametrize("birth, gender", [
    ("1903-01-24T14:30+08:00", "male"), ("1995-03-15T10:00+08:00", "male"),
    ("1984-10-10T20:00+08:00", "female"), ("1990-05-17T14:30+08:00", "female"),
    ("2023-03-21T23:30+08:00", "male"),
], ids=["Z1", "Z2", "Z3", "1990", "late-rat-hour"])
def test_horoscope_layers_differ_only_in_the_names_of_the_school(birth, gender):
    plain, school = (zwds.chart(birth, gender, school=s) for s in zwds.schools())
    for at in ("2024-03-10T12:00+08:00", "2031-11-02T23:40+08:00"):
        a, b = plain.horoscope(at), school.horoscope(at)
        assert {**a.to_dict("en"), "school": "zhongzhou"} == b.to_dict("en")


def _pattern_sample():
    rng = np.random.default_rng(28)
    seconds = rng.integers(0, 200 * 365 * 86400, size=600)
    base = np.datetime64("1900-01-01T00:00")
    for offset, gender in zip(seconds, rng.integers(0, 2, size=600)):
        moment = (base + np.timedelta64(int(offset // 60), "m")).astype(object)
        yield moment.isoformat() + "+08:00", ("male", "female")[gender]


def test_pattern_hits_differ_only_in_patterns_that_test_void_stars():
    voids = _void_patterns("default")
    differing: set[str] = set()
    charts = 0
    for birth, gender in _pattern_sample():
        plain, school = (zwds.chart(birth, gender, school=s) for s in zwds.schools())
        a = {(h.key, h.palace, h.variant, h.broken, h.mitigated) for h in plain.patterns()}
        b = {(h.key, h.palace, h.variant, h.broken, h.mitigated) for h in school.patterns()}
        differing |= {hit[0] for hit in a ^ b}
        charts += a != b
    assert differing <= voids, differing - voids
    assert charts > 0  # the void set does change some charts' patterns


def test_options_and_summary_of_the_school():
    listed = {(o.component, o.name): o for o in zwds.options(school="zhongzhou")}
    assert "jiekong" in listed["placement", "option3"].keys
    assert "jielu" not in listed["placement", "option3"].keys
    assert listed["masters", "option1"].details["*"].startswith("life master by the year branch")
    assert listed["masters", "option1"].description == (
        "life master and body master by the year branch")
    assert "tianshang" not in listed["placement", "option2"].description
    assert "tianshang" in {(o.component, o.name): o for o in zwds.options()}[
        "placement", "option2"].description
    assert zwds.options()[0].keys == zwds.options("default")[0].keys
    with pytest.raises(ValueError, match="unknown school"):
        zwds.options(school="other")
    summary = zwds.chart_summary(zwds.chart("1995-03-15T10:00+08:00", "male",
                                            school="zhongzhou"))
    assert "截空" in json.dumps(summary, ensure_ascii=False)
