"""Chart settings: each switch against its worked examples, the switches combined, the
defaults unchanged, and bad settings refused."""

from __future__ import annotations

import pytest

import zwds

BRANCHES = "子丑寅卯辰巳午未申酉戌亥"
STEMS = "甲乙丙丁戊己庚辛壬癸"
LEVELS = "庙旺得利平不陷"
GENG_REN = {"庚": ["taiyang", "wuqu", "tiantong", "taiyin"],
            "壬": ["tianliang", "ziwei", "tianfu", "wuqu"]}
ROW = "陷 陷 平 旺 庙 庙 庙 得 得 利 不 平"


def draw(birth: str, gender: str, settings=None) -> zwds.Chart:
    return zwds.chart(birth.replace(" ", "T") + "+08:00", gender, settings=settings)


def branch_of(chart: zwds.Chart, star: str) -> str:
    return BRANCHES[chart.star(star).branch]


def pillar(stem, branch) -> str:
    return STEMS[stem] + BRANCHES[branch]


# --- day_divide -----------------------------------------------------------------------------
DAY_DIVIDE = [
    ("2023-04-29 23:30", "male", "戊午", "丁巳",
     {"ziwei": "申卯", "tianfu": "申丑", "santai": "辰卯", "bazuo": "戌亥", "enguang": "未午",
      "tiangui": "丑子"}, {"zuofu": "午"}, "辰", "earth5"),
    ("2023-03-21 23:30", "male", None, None,
     {"ziwei": "丑辰", "tianfu": "卯子", "santai": "巳戌", "bazuo": "酉辰", "enguang": "酉寅",
      "tiangui": "卯申"}, {"zuofu": "巳"}, "卯", "water2"),
    ("2025-08-22 23:30", "female", None, None,
     {"ziwei": "丑卯", "tianfu": "卯丑", "santai": "戌寅", "bazuo": "辰子", "enguang": "酉丑",
      "tiangui": "卯未"}, {"zuofu": "戌", "tianyao": "未"}, "申", "water2"),
]


@pytest.mark.parametrize(("birth", "gender", "day", "same_day", "moved", "kept", "life",
                          "bureau"), DAY_DIVIDE, ids=["D1", "D2 month end", "D3 leap month"])
def test_day_divide_keeps_the_late_rat_hour_on_its_own_day(birth, gender, day, same_day, moved,
                                                           kept, life, bureau):
    forward = draw(birth, gender)
    current = draw(birth, gender, {"day_divide": "current"})
    if day is not None:
        days = [c.birth.lunar_pillars.day for c in (forward, current)]
        assert [pillar(p.stem, p.branch) for p in days] == [day, same_day]
    for star, (before, after) in moved.items():
        assert (branch_of(forward, star), branch_of(current, star)) == (before, after), star
    for chart in (forward, current):
        assert BRANCHES[chart.life_palace.branch] == life
        assert chart.bureau.key == bureau
        assert {star: branch_of(chart, star) for star in kept} == kept


@pytest.mark.parametrize(("settings", "day", "hour"), [
    (None, ("己卯", "亥"), ("甲子", "亥")),
    ({"day_divide": "current"}, ("戊寅", "戌"), ("壬子", "戌")),
], ids=["forward", "current"])
def test_day_divide_counts_a_late_rat_hour_target_by_its_day(settings, day, hour):
    chart = draw("1990-06-09 08:00", "male", settings)
    now = chart.horoscope("2024-03-15T23:30+08:00")
    # A layer's stem is its period's; its branch is the palace the period falls on.
    assert (STEMS[now.day.stem], BRANCHES[now.day.branch]) == (day[0][0], day[1])
    assert (STEMS[now.hour.stem], BRANCHES[now.hour.branch]) == (hour[0][0], hour[1])
    # The same switch given to the horoscope of a default chart counts the target alike.
    if settings:
        again = draw("1990-06-09 08:00", "male").horoscope("2024-03-15T23:30+08:00",
                                                           settings=settings)
        assert (again.day.stem, again.day.branch, again.hour.stem, again.hour.branch) == \
            (now.day.stem, now.day.branch, now.hour.stem, now.hour.branch)


# --- astro_type -----------------------------------------------------------------------------
# life, body mark, bureau, ziwei, tiancai, tianshou, tianshang, tianshi, life master,
# first decade (branch, start age, end age), direction
ASTRO_TYPE = [
    ("1990-06-09 08:00", "male", "heaven", "寅", "戌", "earth5", "寅", "申", "辰", "未", "酉",
     "lucun", ("寅", 5, 14), 1),
    ("1990-06-09 08:00", "male", "earth", "戌", "午", "earth5", "寅", "辰", "辰", "卯", "巳",
     "lucun", ("戌", 5, 14), 1),
    ("1990-06-09 08:00", "male", "human", "辰", "子", "metal4", "卯", "戌", "辰", "酉", "亥",
     "lianzhen", ("辰", 4, 13), 1),
    ("1984-10-10 20:00", "female", "heaven", "子", "申", "water2", "酉", "子", "申", "巳", "未",
     "tanlang", ("子", 2, 11), -1),
    ("1984-10-10 20:00", "female", "earth", "申", "辰", "metal4", "巳", "申", "申", "丑", "卯",
     "lianzhen", ("申", 4, 13), -1),
    ("1984-10-10 20:00", "female", "human", "寅", "戌", "fire6", "午", "寅", "申", "未", "酉",
     "lucun", ("寅", 6, 15), -1),
    ("1994-02-05 00:30", "female", "human", "卯", "卯", "water2", "丑", "子", "戌", "申", "戌",
     "wenqu", ("卯", 2, 11), 1),
]


@pytest.mark.parametrize(
    ("birth", "gender", "kind", "life", "body", "bureau", "ziwei", "tiancai", "tianshou",
     "tianshang", "tianshi", "master", "first", "step"), ASTRO_TYPE,
    ids=["T1 heaven", "T1 earth", "T1 human", "T2 heaven", "T2 earth", "T2 human", "T3 human"])
def test_astro_type_moves_the_life_palace_and_the_body_mark(birth, gender, kind, life, body,
                                                            bureau, ziwei, tiancai, tianshou,
                                                            tianshang, tianshi, master, first,
                                                            step):
    chart = draw(birth, gender, {"astro_type": kind})
    assert BRANCHES[chart.life_palace.branch] == life
    assert BRANCHES[chart.body_palace.branch] == body
    assert [p.is_body_palace for p in chart.palaces].count(True) == 1
    assert chart.bureau.key == bureau
    assert {s: branch_of(chart, s) for s in ("ziwei", "tiancai", "tianshou", "tianshang",
                                              "tianshi")} == {
        "ziwei": ziwei, "tiancai": tiancai, "tianshou": tianshou, "tianshang": tianshang,
        "tianshi": tianshi}
    assert chart.life_master == master
    decades = chart.decades
    assert (BRANCHES[decades[0].branch], decades[0].start_age, decades[0].end_age) == first
    assert decades[1].branch == (decades[0].branch + step) % 12
    assert chart.settings == ({} if kind == "heaven" else {"astro_type": kind})


def test_an_earth_chart_of_a_birth_whose_life_is_its_body_is_the_heaven_chart():
    heaven = draw("1994-02-05 00:30", "female")
    earth = draw("1994-02-05 00:30", "female", {"astro_type": "earth"})
    assert earth == heaven
    assert earth.body_palace == heaven.body_palace


# --- mutagens -------------------------------------------------------------------------------
def kinds(transforms) -> dict[str, str]:
    return {kind.key: star for kind, star in transforms.items()}


@pytest.mark.parametrize(("birth", "gender", "before", "after"), [
    ("1990-06-09 08:00", "male",
     {"lu": "taiyang", "quan": "wuqu", "ke": "taiyin", "ji": "tiantong"},
     {"lu": "taiyang", "quan": "wuqu", "ke": "tiantong", "ji": "taiyin"}),
    ("1903-01-24 14:30", "male",
     {"lu": "tianliang", "quan": "ziwei", "ke": "zuofu", "ji": "wuqu"},
     {"lu": "tianliang", "quan": "ziwei", "ke": "tianfu", "ji": "wuqu"}),
    ("1984-10-10 20:00", "female",
     {"lu": "lianzhen", "quan": "pojun", "ke": "wuqu", "ji": "taiyang"},
     {"lu": "lianzhen", "quan": "pojun", "ke": "wuqu", "ji": "taiyang"}),
], ids=["M1 geng", "M2 ren", "M3 jia kept"])
def test_mutagens_replace_the_birth_year_row(birth, gender, before, after):
    default = draw(birth, gender)
    chart = draw(birth, gender, {"mutagens": GENG_REN})
    assert kinds(default.birth_transforms) == before
    assert kinds(chart.birth_transforms) == after
    marked = {star.key for star in chart.stars() if any(
        t.source.key == "birth" for t in star.transforms)}
    assert marked == set(after.values())


@pytest.mark.parametrize(("birth", "gender", "target", "layers", "before", "after"), [
    ("1903-01-24 14:30", "male", "1960-06-01T12:00+08:00", ("year",),
     {"ke": "taiyin", "ji": "tiantong"}, {"ke": "tiantong", "ji": "taiyin"}),
    ("1984-10-10 20:00", "female", "2032-07-01T12:00+08:00", ("decade", "year"),
     {"ke": "zuofu"}, {"ke": "tianfu"}),
], ids=["M2 year layer geng", "M3 decade and year layers ren"])
def test_mutagens_replace_the_rows_of_the_flow_layers(birth, gender, target, layers, before,
                                                      after):
    default = draw(birth, gender).horoscope(target)
    chart = draw(birth, gender, {"mutagens": GENG_REN}).horoscope(target)
    for level in layers:
        old, new = kinds(default.layer(level).transforms), kinds(chart.layer(level).transforms)
        assert {k: old[k] for k in before} == before, level
        assert {k: new[k] for k in after} == after, level
        assert {k: v for k, v in old.items() if k not in before} == \
            {k: v for k, v in new.items() if k not in after}


def test_mutagens_reach_the_palace_stems():
    # 1990 庚午: every palace with a 庚 or 壬 stem transforms by the replaced row.
    chart = draw("1990-06-09 08:00", "male", {"mutagens": GENG_REN})
    default = draw("1990-06-09 08:00", "male")
    rows = {6: GENG_REN["庚"], 8: GENG_REN["壬"]}
    seen = 0
    for palace, before in zip(chart.palaces, default.palaces):
        if int(palace.stem) not in rows:
            continue
        seen += 1
        from_palace = {(s.key, t.kind.key) for s in chart.stars() for t in s.transforms
                       if t.source.key == "palace" and s.branch == palace.branch}
        assert from_palace <= {(star, kind) for star, kind in
                               zip(rows[int(palace.stem)], ("lu", "quan", "ke", "ji"))}
    assert seen


# --- brightness -----------------------------------------------------------------------------
@pytest.mark.parametrize(("birth", "gender", "ziwei", "lucun"), [
    ("1990-06-09 08:00", "male", ("寅", "旺", "陷"), ("申", None, "庙")),
    ("1903-01-24 14:30", "male", ("寅", "旺", "陷"), ("亥", None, "利")),
    ("1984-10-10 20:00", "female", ("酉", "旺", "得"), ("寅", None, "陷")),
], ids=["B1", "B2", "B3"])
def test_brightness_rows_written_from_yin_replace_the_stars_rows(birth, gender, ziwei, lucun):
    default = draw(birth, gender)
    chart = draw(birth, gender, {"brightness": {"ziwei": ROW.split(), "lucun": ROW}})

    def level(c, star):
        found = c.star(star).brightness
        return None if found is None else LEVELS[found]

    for star, (where, before, after) in (("ziwei", ziwei), ("lucun", lucun)):
        assert branch_of(chart, star) == where
        assert (level(default, star), level(chart, star)) == (before, after), star
    kept = {s: level(default, s) for s in ("tianfu", "tianji", "taiyang", "wuqu", "qisha")}
    assert {s: level(chart, s) for s in kept} == kept


# --- age_divide -----------------------------------------------------------------------------
@pytest.mark.parametrize(("birth", "target", "normal", "birthday"), [
    ("1988-08-08 10:00", "2007-08-07T10:00+08:00", (20, "丁巳", "乙卯"), (19, "丙辰", "乙卯")),
    ("1988-08-08 10:00", "2007-08-09T10:00+08:00", (20, "丁巳", "乙卯"), (20, "丁巳", "乙卯")),
    ("1961-02-15 06:00", "1964-02-13T06:00+08:00", (4, "戊戌", "己亥"), (3, "丁酉", "己亥")),
    ("1990-06-09 08:00", "2024-03-15T12:00+08:00", (35, "戊寅", "辛巳"), (34, "己丑", "庚辰")),
    ("1990-06-09 08:00", "1990-12-01T12:00+08:00", (1, None, None), (1, None, None)),
], ids=["A1 day before", "A1 day after", "A2 new year's day", "A3 decade changes",
        "birth year never below 1"])
def test_age_divide_counts_the_age_from_the_lunar_birthday(birth, target, normal, birthday):
    for settings, (age, small, decade) in ((None, normal), ({"age_divide": "birthday"},
                                                            birthday)):
        now = draw(birth, "male", settings).horoscope(target)
        assert now.age == age
        if small is not None:
            assert pillar(now.small_limit.stem, now.small_limit.branch) == small
            assert pillar(now.decade.stem, now.decade.branch) == decade
            layer = now.decade_layer
            assert pillar(layer.stem, layer.branch) == decade
    default = draw(birth, "male").horoscope(target)
    counted = draw(birth, "male").horoscope(target, settings={"age_divide": "birthday"})
    assert counted.year == default.year and counted.month == default.month
    assert counted.age == birthday[0]


# --- flow_star_branch -----------------------------------------------------------------------
# Birth 1990-06-09 08:00 male, target 2024-03-15 12:00: month 丁卯 on 巳, day 戊寅 on 戌, hour
# 戊午 on 辰. By period, 鸾 喜 马 read 卯, 寅 and 午.
FLOW_STAR_BRANCH = [
    ("month", "卯"), ("day", "寅"), ("hour", "午"),
]


@pytest.mark.parametrize(("level", "own"), FLOW_STAR_BRANCH, ids=["month", "day", "hour"])
def test_flow_star_branch_period_places_by_the_periods_own_branch(level, own):
    target = "2024-03-15T12:00+08:00"
    by_palace = draw("1990-06-09 08:00", "male").horoscope(target)
    by_period = draw("1990-06-09 08:00", "male",
                     {"flow_star_branch": "period"}).horoscope(target)

    def placed(layer):
        return {f.key: BRANCHES[f.branch] for f in layer.flow_stars}

    def expected(b):
        return {"flow.hongluan": BRANCHES[(3 - b) % 12], "flow.tianxi": BRANCHES[(9 - b) % 12],
                "flow.tianma": BRANCHES[(2 - 3 * (b % 4)) % 12]}

    palace, period = by_palace.layer(level), by_period.layer(level)
    assert (palace.stem, palace.branch, palace.transforms) == \
        (period.stem, period.branch, period.transforms)
    assert {k: placed(palace)[k] for k in expected(0)} == expected(palace.branch)
    assert {k: placed(period)[k] for k in expected(0)} == expected(BRANCHES.index(own))
    by_stem = {k: v for k, v in placed(period).items() if k not in expected(0)}
    assert by_stem == {k: v for k, v in placed(palace).items() if k not in expected(0)}
    for same in ("decade", "year"):
        assert by_period.layer(same) == by_palace.layer(same)


# --- combined and defaults ------------------------------------------------------------------
COMBINED = {"day_divide": "current", "astro_type": "human", "mutagens": GENG_REN,
            "brightness": {"ziwei": ROW}, "age_divide": "birthday",
            "flow_star_branch": "period"}


@pytest.mark.parametrize("birth", ["2023-04-29 23:30", "1990-06-09 08:00", "1912-03-02 23:10"],
                         ids=["late rat hour", "geng year", "ren year late rat hour"])
def test_settings_combine_as_each_alone(birth):
    both = draw(birth, "male", COMBINED)
    placed = draw(birth, "male", {"day_divide": "current", "astro_type": "human"})
    assert [(p.branch, p.stem) for p in both.palaces] == \
        [(p.branch, p.stem) for p in placed.palaces]
    assert {s.key: s.branch for s in both.stars()} == {s.key: s.branch for s in placed.stars()}
    assert both.body_palace.branch == placed.body_palace.branch
    stem = STEMS[both.lunar_pillars.year.stem]
    row = GENG_REN.get(stem)
    expected = placed.birth_transforms if row is None else dict(zip(
        zwds.TransformKind, row))
    assert both.birth_transforms == expected
    assert LEVELS[both.star("ziwei").brightness] == ROW.split()[(both.star("ziwei").branch
                                                                  - 2) % 12]
    assert both.settings["astro_type"] == "human"
    assert list(both.settings) == ["age_divide", "day_divide", "astro_type", "flow_star_branch",
                                   "mutagens", "brightness"]
    # Carried to its horoscopes: the same target is counted on its own day.
    now = both.horoscope("2024-03-15T23:30+08:00")
    alone = draw(birth, "male", {"day_divide": "current"}).horoscope("2024-03-15T23:30+08:00")
    assert STEMS[now.day.stem] == "戊"
    # Birthday age is never above the new-year age, and the day layer reads its own 寅.
    assert now.age <= alone.age
    assert {f.key: f.branch for f in now.day.flow_stars}["flow.hongluan"] == 1


@pytest.mark.parametrize("settings", [
    None, {}, {"year_divide": "normal", "horoscope_divide": "normal", "age_divide": "normal",
               "day_divide": "forward", "astro_type": "heaven", "flow_star_branch": "palace",
               "mutagens": {}, "brightness": {}},
], ids=["none", "empty", "every default"])
def test_default_settings_draw_todays_chart(settings):
    chart = draw("2023-04-29 23:30", "male", settings)
    plain = draw("2023-04-29 23:30", "male")
    assert chart.settings == {}
    assert chart.to_json() == plain.to_json()
    assert chart.to_text() == plain.to_text()
    assert chart.horoscope("2024-03-15T23:30+08:00").to_json() == \
        plain.horoscope("2024-03-15T23:30+08:00").to_json()


def test_settings_lists_each_setting_with_its_values_and_default():
    found = {s.name: (s.values, s.default) for s in zwds.settings()}
    assert list(found) == ["year_divide", "horoscope_divide", "age_divide", "day_divide",
                           "astro_type", "flow_star_branch", "mutagens", "brightness"]
    assert found["astro_type"] == (("heaven", "earth", "human"), "heaven")
    assert found["day_divide"] == (("forward", "current"), "forward")
    assert found["mutagens"] == (None, None)
    assert all(s.description for s in zwds.settings())


# --- refused --------------------------------------------------------------------------------
@pytest.mark.parametrize(("settings", "message"), [
    ({"astro": "earth"}, "unknown setting 'astro' (expected year_divide, horoscope_divide, "
                         "age_divide, day_divide, astro_type, flow_star_branch, mutagens, "
                         "brightness)"),
    ({"astro_type": "sky"}, "unknown value 'sky' for setting 'astro_type' (expected "
                            "'heaven', 'earth', 'human')"),
    ({"year_divide": "exact"}, "'exact' is not available in this version"),
    ("earth", "settings must be a mapping"),
    ({"mutagens": {"庚": ["taiyang", "wuqu", "tiantong"]}}, "must be four stars"),
    ({"mutagens": {"zi": ["taiyang", "wuqu", "tiantong", "taiyin"]}}, "unknown stem 'zi'"),
    ({"mutagens": {"庚": ["taiyang", "wuqu", "tiantong", "nobody"]}}, "unknown star 'nobody'"),
    ({"mutagens": {"庚": ["taiyang", "wuqu", "taiyang", "taiyin"]}}, "names a star twice"),
    ({"mutagens": {"庚": ["taiyang", "wuqu", "hongluan", "taiyin"]}}, "cannot take a transform"),
    ({"brightness": {"hongluan": ROW}}, "unknown star 'hongluan' in settings['brightness']"),
    ({"brightness": {"ziwei": ROW.split()[:11]}}, "must be twelve levels written from 寅"),
    ({"brightness": {"ziwei": ["闲"] * 12}}, "unknown brightness level '闲'"),
], ids=["name", "value", "not yet", "not a mapping", "short row", "stem", "star", "twice",
        "minor star transform", "minor star brightness", "eleven levels", "level"])
def test_bad_settings_are_refused_naming_the_valid_ones(settings, message):
    with pytest.raises(ValueError, match=None) as raised:
        draw("1990-06-09 08:00", "male", settings)
    assert message in str(raised.value)


def test_a_horoscope_cannot_change_what_draws_the_natal_chart():
    chart = draw("1990-06-09 08:00", "male")
    with pytest.raises(ValueError, match="changes the natal chart"):
        chart.horoscope("2024-03-15T12:00+08:00", settings={"astro_type": "earth"})
    with pytest.raises(ValueError, match="unknown setting"):
        chart.horoscope("2024-03-15T12:00+08:00", settings={"bogus": 1})
    earth = draw("1990-06-09 08:00", "male", {"astro_type": "earth"})
    same = earth.horoscope("2024-03-15T12:00+08:00", settings={"astro_type": "earth"})
    assert same.decade == earth.horoscope("2024-03-15T12:00+08:00").decade


def test_tables_are_drawn_with_options_but_not_with_a_context():
    chart = zwds.chart("1990-06-09T08:00+08:00", "male", options={"sihua": "option2"},
                       settings={"brightness": {"ziwei": ROW}})
    assert LEVELS[chart.star("ziwei").brightness] == "陷"
    with pytest.raises(ValueError, match="not a context"):
        zwds.chart("1990-06-09T08:00+08:00", "male", context=zwds.default_context(),
                   settings={"mutagens": GENG_REN})


# --- what a chart says about its settings ---------------------------------------------------
def _schema(name: str) -> dict:
    import json
    import pathlib

    root = pathlib.Path(__file__).resolve().parents[2]
    return json.loads((root / "docs" / f"{name}.schema.json").read_text(encoding="utf-8"))


@pytest.mark.parametrize("lang", ["zh-Hans", "zh-Hant", "en"])
def test_a_chart_drawn_with_settings_says_so_in_its_data_and_text(lang):
    import json

    import jsonschema

    chart = draw("1990-06-09 08:00", "male", COMBINED)
    data = chart.to_dict(lang)
    assert data["settings"] == chart.settings
    assert data["settings"]["mutagens"]["geng"] == GENG_REN["庚"]
    assert data["settings"]["brightness"]["ziwei"][:3] == ["xian", "xian", "ping"]
    jsonschema.validate(data, _schema("chart"))
    assert json.loads(chart.to_json(lang))["settings"] == data["settings"]
    now = chart.horoscope("2024-03-15T12:00+08:00")
    jsonschema.validate(now.to_dict(lang), _schema("horoscope"))
    assert now.to_dict(lang)["settings"] == data["settings"]
    line = {"zh-Hans": "- 设定: ", "zh-Hant": "- 設定: ", "en": "- Settings: "}[lang]
    expected = (line + "age_divide=birthday day_divide=current astro_type=human "
                "flow_star_branch=period mutagens=geng:taiyang,wuqu,tiantong,taiyin;"
                "ren:tianliang,ziwei,tianfu,wuqu brightness=ziwei:xian,xian,ping,wang,miao,"
                "miao,miao,de,de,li,bu,ping")
    assert expected in chart.to_text(lang).splitlines()
    assert expected in now.to_text(lang).splitlines()
    plain = draw("1990-06-09 08:00", "male")
    assert "settings" not in plain.to_dict(lang)
    assert line.strip() not in plain.to_text(lang)


def test_the_compact_form_reads_back_as_the_same_settings():
    from zwds.model.settings import compact, parse_compact

    chart = draw("1990-06-09 08:00", "male", COMBINED)
    again = draw("1990-06-09 08:00", "male", parse_compact(compact(chart.settings)))
    assert again.settings == chart.settings and again == chart
    split = parse_compact(["mutagens=庚:taiyang,wuqu,tiantong,taiyin",
                           "mutagens=壬:tianliang,ziwei,tianfu,wuqu", "astro_type=earth"])
    assert split == {"mutagens": GENG_REN, "astro_type": "earth"}
    for bad in ("astro_type", "=earth", "mutagens=taiyang,wuqu"):
        with pytest.raises(ValueError, match="NAME=VALUE|takes rows such as"):
            parse_compact([bad])


# --- the command ----------------------------------------------------------------------------
def test_the_command_draws_with_settings_in_a_terminal():
    from test_zwds_screen import DONE, in_tmux, tool

    tool("tmux")
    _shown, joined = in_tmux(80, [
        "flow", "1990-06-09T08:00+08:00", "--gender", "male", "--at", "2024-03-15T12:00",
        "--format", "text", "--setting", "age_divide=birthday", "--setting", "astro_type=earth",
        "--setting", "mutagens=庚:taiyang,wuqu,tiantong,taiyin"])
    lines = joined.splitlines()[:joined.splitlines().index(DONE)]
    assert "- 虚岁: 34" in lines
    assert ("- 设定: age_divide=birthday astro_type=earth "
            "mutagens=geng:taiyang,wuqu,tiantong,taiyin") in lines


@pytest.mark.parametrize(("setting", "message"), [
    ("astro_type=sky", "zwds: error: unknown value 'sky' for setting 'astro_type' (expected "
                       "'heaven', 'earth', 'human')"),
    ("astro", "zwds: error: setting 'astro' is not NAME=VALUE (such as astro_type=earth)"),
    ("brightness=ziwei", "zwds: error: setting 'brightness' takes rows such as ziwei:陷,陷,平,"),
    ("year_divide=exact", "zwds: error: unknown value 'exact' for setting 'year_divide'"),
], ids=["value", "no equals", "row", "not yet"])
def test_the_command_refuses_a_bad_setting_in_one_line(setting, message):
    from test_zwds_cli import run

    done = run("chart", "1990-06-09T08:00+08:00", "--gender", "male", "--setting", setting)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(message) and done.stderr.count("\n") == 1


# --- the server -----------------------------------------------------------------------------
def test_the_server_draws_with_settings_and_names_a_bad_one(server):
    import httpx

    birth = {"birth": "1990-06-09T08:00+08:00", "gender": "male"}
    given = ["astro_type=earth", "age_divide=birthday",
             "mutagens=庚:taiyang,wuqu,tiantong,taiyin"]
    settings = {"astro_type": "earth", "age_divide": "birthday", "mutagens":
                {"庚": ["taiyang", "wuqu", "tiantong", "taiyin"]}}
    with httpx.Client(base_url=server, timeout=60) as http:
        chart = http.get("/api/chart", params={**birth, "setting": given}).json()
        assert chart == draw("1990-06-09 08:00", "male", settings).to_dict()
        assert chart["settings"]["astro_type"] == "earth"
        now = http.get("/api/horoscope",
                       params={**birth, "setting": given, "at": "2024-03-15T12:00"}).json()
        assert now["age"] == 34 and now["settings"] == chart["settings"]
        assert "settings" not in http.get("/api/chart", params=birth).json()
        for bad in ("astro_type=sky", "bogus=1", "mutagens=taiyang"):
            answer = http.get("/api/chart", params={**birth, "setting": bad})
            assert answer.status_code in (400, 422), answer.text
            assert answer.json()["field"] == "setting"
        listed = http.get("/api/settings").json()["settings"]
        assert [s["name"] for s in listed] == [s.name for s in zwds.settings()]
        assert listed[4] == {"name": "astro_type", "values": ["heaven", "earth", "human"],
                             "default": "heaven", "description": zwds.settings()[4].description}


# --- batch and dask -------------------------------------------------------------------------
BATCH_BIRTHS = ["2023-04-29T23:30+08:00", "1990-06-09T08:00+08:00", "1984-10-10T20:00+08:00",
                "1912-03-02T23:10+08:00", "1994-02-05T00:30+08:00"]
BATCH_GENDERS = ["male", "male", "female", "male", "female"]


def _expected_rows(settings, at=None):
    rows = []
    for birth, gender in zip(BATCH_BIRTHS, BATCH_GENDERS):
        chart = zwds.chart(birth, gender, settings=settings)
        row = {"life_palace": int(chart.life_palace.branch),
               "body_palace": int(chart.body_palace.branch), "bureau": int(chart.bureau),
               "ziwei": int(chart.star("ziwei").branch),
               "ziwei_brightness": int(chart.star("ziwei").brightness),
               "transform_ke": chart.birth_transforms[zwds.TransformKind.KE]}
        if at is not None:
            now = chart.horoscope(at)
            row = {"decade_start_age": now.decade.start_age, "decade_palace": int(now.decade.branch),
                   "year_transform_ke": now.year.transforms[zwds.TransformKind.KE]}
        rows.append(row)
    return rows


@pytest.mark.parametrize("settings", [
    COMBINED, {"astro_type": "earth"}, {"astro_type": "human", "day_divide": "current"}, None,
], ids=["combined", "earth", "human current", "default"])
def test_batch_charts_and_horoscopes_draw_as_the_library_does(settings):
    import zwds.batch

    columns = ["life_palace", "body_palace", "bureau", "ziwei", "ziwei_brightness",
               "transform_ke"]
    table = zwds.batch.charts(BATCH_BIRTHS, BATCH_GENDERS, settings=settings, columns=columns)
    assert table.column("error").null_count == len(BATCH_BIRTHS)
    assert table.select(columns).to_pylist() == _expected_rows(settings)
    at = "2032-07-01T12:00+08:00"
    flows = zwds.batch.horoscopes(BATCH_BIRTHS, BATCH_GENDERS, at, settings=settings)
    got = flows.select(["decade_start_age", "decade_palace", "year_transform_ke"]).to_pylist()
    assert got == _expected_rows(settings, at)


def test_batch_refuses_a_bad_setting_before_any_row():
    import zwds.batch

    with pytest.raises(ValueError, match="unknown setting 'astro'"):
        zwds.batch.charts(BATCH_BIRTHS, BATCH_GENDERS, settings={"astro": "earth"})


def test_dask_charts_with_settings_equal_the_batch():
    import pandas as pd

    dd = pytest.importorskip("dask.dataframe")
    distributed = pytest.importorskip("dask.distributed")
    import zwds.batch
    import zwds.dask

    frame = pd.DataFrame({"born": BATCH_BIRTHS * 4, "gender": BATCH_GENDERS * 4})
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster):
        ddf = dd.from_pandas(frame, npartitions=4)
        got = zwds.dask.charts(ddf, "born", "gender", settings=COMBINED).compute()
    expected = zwds.batch.charts(frame["born"], frame["gender"].to_numpy(), settings=COMBINED
                                 ).to_pandas(types_mapper=pd.ArrowDtype)
    pd.testing.assert_frame_equal(got, expected)
    with pytest.raises(ValueError, match="unknown value 'sky'"):
        zwds.dask.charts(dd.from_pandas(frame, npartitions=1), "born", "gender",
                         settings={"astro_type": "sky"})


# --- the page -------------------------------------------------------------------------------
def test_the_page_draws_with_the_settings_chosen_in_its_form(page, web_server):
    from browser import drawn, open_page, redrawn, wait
    from test_web_chart import css, picture_texts, server_texts, state_of, url

    birth = {"birth": "1990-06-09T08:00+08:00", "gender": "male", "lang": "en"}
    table = "mutagens=庚:taiyang,wuqu,tiantong,taiyin"
    open_page(page, url(web_server, **birth, setting=[table]))
    page.execute_script("document.getElementById('birth-settings').closest('details').open = true")
    css(page, "#birth-settings select[data-setting=astro_type] option[value=earth]").click()
    css(page, "#birth-settings select[data-setting=age_divide] option[value=birthday]").click()
    before = drawn(page)
    css(page, "#birth-pane button[type=submit]").click()
    redrawn(page, before)
    chosen = ["astro_type=earth", "age_divide=birthday", table]
    assert sorted(state_of(page)["setting"]) == sorted(chosen)
    assert picture_texts(page) == server_texts(web_server, **birth, setting=chosen)
    assert picture_texts(page) != server_texts(web_server, **birth)
    # A link reopens the form with its settings chosen.
    open_page(page, url(web_server, **birth, setting=["astro_type=human"]))
    assert css(page, "#birth-settings select[data-setting=astro_type]").get_attribute(
        "value") == "human"
    # A setting the server refuses is named by the settings field.
    open_page(page, url(web_server, **birth, setting=["astro_type=sky"]))
    wait(page, lambda d: css(d, "#birth-setting-error").text != "", "no message by the field")
    assert "unknown value 'sky' for setting 'astro_type'" in css(page,
                                                                 "#birth-setting-error").text
