"""The zwds library as a user meets it: zwds.chart and its model, horoscopes, plain data and
text, names, options, edits, casting, lunar births, errors and the range edges."""

from __future__ import annotations

import datetime as dt
import json
import math
import pathlib
import random
import re
import zoneinfo

import jsonschema
import pytest

import zwds
from conftest import ROOT
from test_default_profile import EXAMPLES
from test_default_profile_charts import expected_stars
from test_rule_modules import NEW_STARS
from vorlix._native import CalendarDateTime, SplitJulianDate

BIRTH = "1990-05-17T14:30+08:00"
TARGET = "2024-06-01T12:00+08:00"
OPTIONS = [0, 2, 0, 1, 1, 1]
CJK = re.compile(r"[\u3400-\u9fff]")


@pytest.fixture(scope="module")
def chart():
    return zwds.chart(BIRTH, "female")


def schema(name):
    return json.loads((ROOT / "docs" / f"{name}.schema.json").read_text(encoding="utf-8"))


def native_chart(moment, gender, clock_mode=0, longitude=0.0, context=None):
    """The engine's chart of a moment drawn through _ziwei_native alone."""
    offset = moment.utcoffset() // dt.timedelta(minutes=1)
    chart, _ = (context or zwds.default_context()).create_chart_calendar(
        zwds.model.moments.calendar_for(offset), SplitJulianDate.from_datetime(moment),
        CalendarDateTime.from_datetime(moment.replace(tzinfo=None)), clock_mode,
        math.radians(longitude), gender, OPTIONS)
    return chart


def assert_model_is_native(model, native):
    """Every palace, star, brightness, transform and master of the model as the engine has it."""
    context = model.context
    summary = native.summary()
    anchors = native.anchors()
    assert [p.branch for p in model.palaces] == anchors[19:31]
    assert [p.stem for p in model.palaces] == [summary["palace_stems"][b] for b in anchors[19:31]]
    assert (model.bureau, model.gender, model.body_palace.branch) == (
        summary["bureau"], summary["gender"], summary["body_palace"])
    assert (context.find_star(model.life_master), context.find_star(model.body_master)) == (
        summary["life_master"], summary["body_master"])
    for palace in model.palaces:
        assert [s.id for s in palace.stars] == native.palace_stars(palace.branch)
        for star in palace.stars:
            level = native.brightness(star.id)
            assert star.brightness == (None if level < 0 else level), star.key
            mask = sum(1 << (4 * t.source + t.kind) for t in star.transforms)
            assert mask == native.transform_mask(star.id), star.key


@pytest.mark.parametrize("label", list(EXAMPLES), ids=str)
def test_worked_examples_through_zwds_chart(label):
    date, time, gender = label.replace(",", "").split()[:3]
    model = zwds.chart(f"{date}T{time}+08:00", gender)
    text = EXAMPLES[label]
    expected = expected_stars(text)
    seen = {star.key: (star.branch, -1 if star.brightness is None else star.brightness,
                       star.transform() and star.transform().key)
            for star in model.stars()}
    assert seen == expected
    header = re.search(r"year (\d+), month (\d+)( \(leap\))?, day (\d+)", text).groups()
    lunar = model.birth.lunar_date
    assert (lunar.year, lunar.month, lunar.is_leap, lunar.day) == (
        int(header[0]), int(header[1]), bool(header[2]), int(header[3]))
    facts = re.search(r"bureau (\w+), life palace (\w+), body palace (\w+), life master (\w+), "
                      r"body master (\w+)", text).groups()
    assert (model.bureau.key, model.life_palace.branch.key, model.body_palace.branch.key,
            model.life_master, model.body_master) == facts
    assert_model_is_native(model, native_chart(dt.datetime.fromisoformat(
        f"{date}T{time}+08:00"), model.gender))


ZONES = ["+08:00", "-05:00", "+05:45", "Asia/Shanghai", "America/New_York", "Europe/London",
         "Asia/Kolkata", "Australia/Sydney"]


def test_zwds_chart_equals_the_native_path_on_random_births():
    rng = random.Random(20261216)
    span = (zwds.LAST_DATE - zwds.FIRST_DATE).days
    for _ in range(300):
        day = zwds.FIRST_DATE + dt.timedelta(days=rng.randrange(span + 1))
        local = dt.datetime(day.year, day.month, day.day, rng.randrange(24), rng.randrange(60))
        zone = rng.choice(ZONES)
        gender = rng.choice(["male", "female"])
        clock = rng.choice(["zone", "zone", "mean", "apparent"])
        longitude = round(rng.uniform(-180, 180), 3)
        model = zwds.chart(local, gender, tz=zone, solar_time=clock, longitude=longitude)
        moment = model.birth.instant.astimezone(dt.timezone(model.birth.utc_offset))
        mode = {"zone": 0, "mean": 1, "apparent": 2}[clock]
        native = native_chart(moment, int(model.gender), mode, longitude if mode else 0.0)
        assert model.native.anchors() == native.anchors(), (local, zone, clock)
        assert_model_is_native(model, native)


def test_horoscope_of_a_hand_checked_birth_and_target(chart):
    # A woman born in a geng-wu year (yang), earth bureau 5, life palace xu: decades run
    # backward from xu. On 2024-06-01 (lunar 2024, month 4, day 25) she is 35: decade 4 (ages
    # 35-44) on wei; the small limit counts from chen (wu year) backward 34 steps to wu; the
    # month palace starts from shen (year chen, hour wei, month 4) and reaches hai in month 4.
    h = chart.horoscope(TARGET)
    assert (h.lunar_year, h.lunar_month, h.lunar_day, h.is_leap_month, h.age) == (
        2024, 4, 25, False, 35)
    assert (h.decade.index, h.decade.start_age, h.decade.end_age, h.decade.branch.key,
            h.decade.stem.key, h.decade.is_childhood) == (4, 35, 44, "wei", "gui", False)
    assert (h.small_limit.branch.key, h.small_limit.stem.key) == ("wu", "ren")
    layers = [(layer.level.key, layer.stem.key, layer.branch.key) for layer in h.layers[:3]]
    assert layers == [("decade", "gui", "wei"), ("year", "jia", "chen"), ("month", "ji", "hai")]
    assert {k.key: v for k, v in h.year.transforms.items()} == {
        "lu": "lianzhen", "quan": "pojun", "ke": "wuqu", "ji": "taiyang"}
    assert h.year.palace_branch("life") == zwds.Branch.CHEN
    assert h.year.palace_names[zwds.Branch.ZI] == zwds.PalaceName.WEALTH
    assert {s.key: s.branch.key for s in h.year.flow_stars}["flow.lucun"] == "yin"
    assert chart.palace(h.small_limit.branch).small_limit_ages[2] == 35


def test_small_limit_counts_from_the_lunar_year_branch():
    # Born 1990-01-30, after the lunar new year (27 January) and before lichun (4 February):
    # the lunar year is geng-wu, the solar year still ji-si. A male's small limit starts on chen
    # for a wu year (on wei it would for a si year) and moves forward: ages 1, 13, 25 on chen.
    early = zwds.chart("1990-01-30T12:00+08:00", "male")
    assert early.birth.lunar_pillars.year.key == "geng-wu"
    assert early.birth.solar_pillars.year.key == "ji-si"
    assert early.palace("chen").small_limit_ages[:3] == (1, 13, 25)
    assert early.horoscope("2014-06-01T12:00+08:00").small_limit.branch.key == "chen"


def test_queries(chart):
    assert chart.palace("life") is chart.palace("命宫") is chart.palace("命宮") is chart.palace(0)
    assert chart.palace("Life") is chart.palace(zwds.PalaceName.LIFE) is chart.palace("xu")
    assert chart.palace("戌") is chart.palace(zwds.Branch.XU) is chart.life_palace
    assert chart.body_palace.is_body_palace and chart.body_palace.key == zwds.PalaceName.FORTUNE
    assert chart.star("紫微") is chart.star("ziwei") is chart.star("Emperor")
    assert chart.star("taiyang").transform() == zwds.TransformKind.LU
    assert chart.star("taiyang").has_transform("quan", "self")
    around = chart.surrounding("life")
    assert [p.branch.key for p in around] == ["xu", "chen", "yin", "wu"]
    assert [p.key.key for p in around] == ["life", "travel", "career", "wealth"]
    assert [s.key for s in chart.stars("major")][:2] == ["tanlang", "taiyin"]
    assert {s.category for s in chart.stars("lucky")} == {zwds.StarCategory.LUCKY}
    assert [(d.index, d.start_age, d.branch.key) for d in chart.decades[:3]] == [
        (1, 5, "xu"), (2, 15, "you"), (3, 25, "shen")]
    assert chart.decades[0].start_year == 1994
    assert sorted(a for p in chart.palaces for a in p.small_limit_ages) == list(range(1, 121))


def test_birth_of_a_summer_time_zone():
    # China kept summer time in 1988 (UTC+9 from 10 April): a naive time in Asia/Shanghai
    # takes that offset, exactly as the explicit offset does.
    zoned = zwds.chart(dt.datetime(1988, 6, 1, 12, 0), "男", tz="Asia/Shanghai")
    explicit = zwds.chart("1988-06-01T12:00+09:00", "male")
    assert zoned.birth.utc_offset == dt.timedelta(hours=9)
    assert zoned.birth.instant == dt.datetime(1988, 6, 1, 3, 0, tzinfo=dt.timezone.utc)
    assert zoned == explicit
    aware = dt.datetime(1988, 6, 1, 12, 0, tzinfo=zoneinfo.ZoneInfo("Asia/Shanghai"))
    assert zwds.chart(aware, "male") == explicit


def test_solar_time_clocks():
    zone = zwds.chart(BIRTH, "female")
    mean = zwds.chart(BIRTH, "female", solar_time="mean", longitude=120.0)
    apparent = zwds.chart(BIRTH, "female", solar_time="apparent", longitude=120.0)
    west = zwds.chart(BIRTH, "female", solar_time="mean", longitude=90.0)
    assert mean.birth.local_time == zone.birth.local_time  # 120 degrees east is UTC+8 exactly
    # Mid-May the sun runs about 3.6 minutes ahead of mean time.
    gap = (apparent.birth.local_time - mean.birth.local_time).total_seconds() / 60
    assert 3.0 < gap < 4.2
    assert west.birth.local_time == dt.datetime(1990, 5, 17, 12, 30)
    assert west.birth.clock is zwds.SolarTime.MEAN and west.birth.longitude == 90.0


def test_late_rat_hour_counts_as_the_next_day():
    late = zwds.chart("1990-05-17T23:30+08:00", "female")
    next_day = zwds.chart("1990-05-18T00:30+08:00", "female")
    assert late.birth.lunar_date.day == next_day.birth.lunar_date.day == 24
    assert late.star("ziwei").branch == next_day.star("ziwei").branch


def test_chart_from_lunar_matches_the_civil_birth():
    assert zwds.chart_from_lunar(1990, 4, 23, 14, "female", minute=30) == zwds.chart(
        BIRTH, "female")
    leap = zwds.chart_from_lunar(2082, 7, 27, 16, "female", leap=True, minute=30)
    assert leap == zwds.chart("2082-09-19T16:30+08:00", "female")
    assert (leap.birth.lunar_date.is_leap, leap.birth.lunar_date.chart_month) == (True, 8)
    by_branch = zwds.chart_from_lunar(1990, 4, 23, "未", "female")
    assert by_branch.birth.local_time == dt.datetime(1990, 5, 17, 13, 0)


def test_edits_and_casting():
    chart = zwds.chart(BIRTH, "female")
    edited = chart.modify(month=3, day=5)
    assert edited == zwds.chart(BIRTH, "female").modify(month=3, day=5)
    assert_model_is_native(edited, chart.native.modify({"month": 3, "day": 5}))
    shifted = chart.shift_life_palace(1)
    assert shifted.life_palace.branch != chart.life_palace.branch
    assert_model_is_native(shifted, chart.native.shift_life_palace(1))
    assert shifted.reset() == chart and edited.reset() == chart
    cast = zwds.cast(number=1234, gender="male")
    native = zwds.default_context().casting(1, 1234, 0, 0, -1)
    assert cast.birth is None and cast.to_dict()["kind"] == "casting"
    assert [p.branch for p in cast.palaces] == native.summary()["palace_branches"]
    assert [s.id for s in cast.palace("life").stars] == native.palace_stars(
        cast.life_palace.branch)
    assert zwds.cast(text="0042", gender="female").native.summary()["method"] == 2
    assert zwds.cast(gender="male").native.summary()["method"] == 3


def test_options_by_name():
    listed = {(o.component, o.name) for o in zwds.options()}
    assert {("placement", "option1"), ("sihua", "option2"), ("longevity", "option2"),
            ("masters", "option1"), ("brightness", "option1")} <= listed
    assert all(o.description and "\n" not in o.description for o in zwds.options())
    sihua = next(o for o in zwds.options() if (o.component, o.name) == ("sihua", "option2"))
    assert sihua.keys == ("geng", "ren")
    # A geng year: option2 of sihua gives ke to tiantong; option2 of tiankui puts it on wu.
    plain = zwds.chart(BIRTH, "female")
    chosen = zwds.chart(BIRTH, "female", options={"sihua": "option2",
                                                  "placement": {"天魁": "option2"}})
    assert plain.birth_transforms[zwds.TransformKind.KE] == "taiyin"
    assert chosen.birth_transforms[zwds.TransformKind.KE] == "tiantong"
    assert (plain.star("tiankui").branch.key, chosen.star("tiankui").branch.key) == ("chou", "wu")
    per_stem = zwds.chart(BIRTH, "female", options={"sihua": {"庚": "option2"}})
    assert per_stem.birth_transforms == chosen.birth_transforms


def test_rule_modules_and_paths(tmp_path):
    module_file = tmp_path / "module.json"
    module_file.write_text(json.dumps({
        "label": NEW_STARS["label"],
        **{part: json.loads(NEW_STARS[part + "_json"]) for part in
           ("stars", "brightness", "sihua", "flow") if NEW_STARS[part + "_json"]}}))
    context = zwds.context(modules=[module_file],
                           profile=ROOT / "profiles" / "default" / "profile.toml")
    chart = zwds.chart(BIRTH, "female", context=context)
    assert chart.star("tianxi2").branch == (chart.life_palace.branch + 2) % 12
    assert chart.star("tianxi2").label("en") == "tianxi2"  # no name: the key
    summary = zwds.chart_summary(chart)
    assert "tianxi2" in {s["key"] for p in summary["palaces"] for s in p["stars"]}
    assert zwds.chart_summary(chart.native) == summary
    jsonschema.validate(chart.to_dict(), schema("chart"))


ALWAYS_PATTERN = {"patterns": [{
    "key": "always", "names": {"zh-Hans": "常", "zh-Hant": "常", "en": "Always"},
    "kind": "mixed", "when": ["palace_in", "zi", "chou", "yin", "mao", "chen", "si", "wu", "wei",
                              "shen", "you", "xu", "hai"]}]}


@pytest.mark.parametrize(("name", "given"), [
    ("patterns", "value"), ("patterns_json", "text"), ("patterns", "file"),
], ids=["patterns", "patterns_json", "module file"])
def test_a_modules_patterns_reach_the_context_however_given(tmp_path, name, given):
    """A module's pattern document, as a JSON value under "patterns", as text under the
    engine's "patterns_json" or in a module file, adds its patterns like the other
    documents."""
    from zwds.patterns import patterns

    document = ALWAYS_PATTERN if given == "value" else json.dumps(ALWAYS_PATTERN)
    module = {"label": "mine", name: document}
    if given == "file":
        module = tmp_path / "module.json"
        module.write_text(json.dumps({"label": "mine", "patterns": ALWAYS_PATTERN}))
    context = zwds.context(modules=[module])
    hits = patterns(zwds.chart(BIRTH, "female", context=context))
    assert [(hit.key, hit.variant) for hit in hits if hit.key == "always"] == [("always", "mine")]


def test_contexts_of_many_option_selections_are_kept_only_for_the_last_few():
    """Each distinct selection composes a context of its own; a process keeps those of the
    CONTEXTS_KEPT selections used last, and a kept one is reused."""
    from zwds.model import options as module

    stars = [key for info in zwds.options() if info.component == "placement"
             and info.name == "option2" for key in info.keys]
    singles = [{"placement": {a: "option2"}} for a in stars]
    pairs = [{"placement": {a: "option2", b: "option2"}} for a in stars for b in stars if a < b]
    selections = (singles + pairs)[:module.CONTEXTS_KEPT + 5]
    assert len(selections) == module.CONTEXTS_KEPT + 5
    contexts = [module.context_for(selection) for selection in selections]
    assert len(module._contexts) == module.CONTEXTS_KEPT
    assert module.context_for(selections[-1]) is contexts[-1]
    assert module.context_for(selections[0]) is not contexts[0]  # composed anew


@pytest.mark.parametrize("lang", ["zh-Hans", "zh-Hant", "en"])
def test_plain_data_validates_against_the_schemas(chart, lang):
    charts = [chart, zwds.chart("1903-01-24T14:30+08:00", "male", solar_time="apparent",
                                longitude=100.0), zwds.cast(number=7, gender="female")]
    for each in charts:
        data = json.loads(each.to_json(lang))
        jsonschema.validate(data, schema("chart"))
        assert data == each.to_dict(lang)
    for target in (TARGET, "1990-06-01T12:00+08:00", "2090-02-01T23:30+08:00"):
        jsonschema.validate(json.loads(chart.horoscope(target).to_json(lang)), schema("horoscope"))


def test_plain_data_is_the_model(chart):
    data = chart.to_dict("en")
    assert data["palaces"][0]["stars"][0] == {
        "key": "tanlang", "name": "Greedy Wolf", "category": "major", "brightness": "miao",
        "transforms": []}
    taiyang = next(s for p in data["palaces"] for s in p["stars"] if s["key"] == "taiyang")
    assert taiyang["transforms"] == [{"kind": "lu", "source": "birth"},
                                     {"kind": "quan", "source": "self"}]
    for palace, model in zip(data["palaces"], chart.palaces):
        assert [s["key"] for s in palace["stars"]] == [s.key for s in model.stars]
        assert palace["decade"]["start_age"] == model.decade.start_age
        assert palace["small_limit_ages"] == list(model.small_limit_ages)


def test_text_is_deterministic_markdown(chart):
    text = chart.to_text()
    assert text == zwds.chart(BIRTH, "female").to_text()
    assert text.startswith("# 命盘\n") and "| 命宫 | 丙戌 | 贪狼 (庙) | 5-14 |" in text
    assert all(f"### {p.label()}" in text for p in chart.palaces)
    english = chart.to_text("en") + chart.horoscope(TARGET).to_text("en")
    assert CJK.search(english) is None
    assert "| Life | Yang Fire-Dog | Greedy Wolf (Exalted) | 5-14 |" in english
    assert "## Year: Yang Wood-Dragon (Travel)" in english
    assert "命宮" in chart.to_text("zh-Hant")


def test_names_complete_for_the_default_profile():
    context = zwds.default_context()
    keys = [context.star_metadata(star)["key"] for star in range(context.star_count)]
    profile = zwds.star_names()
    english = set()
    for key in keys:
        hans, hant, en = (zwds.model.names.star_label(key, lang)
                          for lang in ("zh-Hans", "zh-Hant", "en"))
        assert hans == profile[key], key
        assert CJK.search(hant) and CJK.search(en) is None and en != key, key
        english.add(en)
    assert len(english) == len(keys)  # an English name finds its one star
    coded = [zwds.Stem, zwds.Branch, zwds.PalaceName, zwds.Brightness, zwds.TransformKind,
             zwds.TransformSource, zwds.Bureau, zwds.StarCategory, zwds.Gender, zwds.Layer]
    for enum in coded:
        for member in enum:
            names = [member.label(lang) for lang in ("zh-Hans", "zh-Hant", "en")]
            assert all(names) and CJK.search(names[2]) is None, member
            assert enum.parse(names[0]) is enum.parse(names[1]) is enum.parse(names[2]) is member


HANGUL = re.compile(r"^[\uac00-\ud7a3]+(?: / [\uac00-\ud7a3]+)?$")
KANJI = re.compile(r"^[\u3040-\u30ff\u4e00-\u9fff]+(?: / [\u4e00-\u9fff]+)?$")
VIETNAMESE = re.compile(r"^[A-Za-zÀ-ỹĐđ]+(?: [A-Za-zÀ-ỹĐđ]+)*(?: / [A-Za-zÀ-ỹĐđ ]+)?$")


def test_names_table_has_japanese_korean_and_vietnamese_for_every_key():
    from zwds.model import names

    data = names.names_data()
    assert data["languages"] == ["zh-Hans", "zh-Hant", "en", "ja", "ko", "vi"]
    context = zwds.default_context()
    keys = {context.star_metadata(star)["key"] for star in range(context.star_count)}
    assert keys <= set(data["stars"])
    for table, rows in data.items():
        if table in ("languages", "terms"):
            continue
        for key, words in rows.items():
            assert len(words) == 6, (table, key)
            ja, ko, vi = words[3:]
            assert KANJI.match(ja) and HANGUL.match(ko) and VIETNAMESE.match(vi), (table, key)
        if table not in ("stars", "categories", "patterns"):  # a name finds its one key
            for column in (3, 4, 5):
                names = [words[column] for words in rows.values()]
                assert len(set(names)) == len(names), (table, column)
    assert all(len(words) == 6 and all(words[3:]) for words in data["terms"].values())
    # the readings astrologers use, with their diacritics
    assert [data["stars"][key][5] for key in ("ziwei", "tianji", "lucun", "qingyang")] == \
        ["Tử Vi", "Thiên Cơ", "Lộc Tồn", "Kình Dương"]
    assert [data["stars"][key][4] for key in ("ziwei", "lianzhen", "lucun")] == \
        ["자미", "염정", "녹존"]
    assert data["transforms"]["lu"][3:] == ["化禄", "화록", "Hóa Lộc"]
    # the patterns' names beside the profile's own, which they repeat for the first languages
    hits = [hit for birth in ("1990-05-17T14:30+08:00", "1903-01-24T14:30+08:00",
                              "2082-09-19T16:30+08:00") for hit in zwds.chart(birth, "male").patterns()]
    assert hits
    for hit in hits:
        assert data["patterns"][hit.key][:3] == [hit.names[lang] for lang in
                                                 ("zh-Hans", "zh-Hant", "en")], hit.key


# What marks each language's words: kanji or kana, hangul, Latin letters (no CJK or hangul).
SCRIPT = {"ja": re.compile(r"[\u3040-\u30ff\u4e00-\u9fff]"), "ko": re.compile(r"[\uac00-\ud7a3]"),
          "vi": re.compile(r"^[^\u3040-\u30ff\u4e00-\u9fff\uac00-\ud7a3]*[A-Za-zÀ-ỹĐđ]")}


def _word_tables():
    from zwds.cli.calendar import SOLAR_TERMS, TERMS_WORD
    from zwds.cli.search import COUNT_LINES
    from zwds.draw import flowgrid, view

    return {"solar terms": SOLAR_TERMS, "terms word": TERMS_WORD,
            "flow heads": flowgrid.HEAD, "search count lines": COUNT_LINES,
            "drawing words": view.WORDS, "layer life": view.LAYER_LIFE}


def test_the_word_tables_of_the_commands_and_the_page_have_every_language():
    from zwds.model.names import LANGUAGES

    for name, table in _word_tables().items():
        assert tuple(table) == LANGUAGES, name
        english = table["en"]
        for lang in ("ja", "ko", "vi"):
            words = table[lang]
            if isinstance(words, str):
                words, english_words = [words], [english]
            elif isinstance(words, dict):
                assert set(words) >= set(table["zh-Hans"]), (name, lang)
                words, english_words = list(words.values()), None
            else:
                english_words = english
            assert english_words is None or len(words) == len(english_words), (name, lang)
            assert all(SCRIPT[lang].search(word) for word in words), (name, lang, words)
            assert len(set(words)) == len(words) or name == "drawing words", (name, lang)
    # the page's own words: one column per language, in the names table's order
    source = (pathlib.Path(zwds.__file__).parent / "serve" / "static" / "js" / "words.js"
              ).read_text(encoding="utf-8")
    langs = re.search(r"export const LANGS = (\[.*?\]);", source).group(1)
    assert tuple(json.loads(langs)) == LANGUAGES
    rows = dict(re.findall(r'^  "([^"]+)": (\[.*\]),$', source, re.M))
    assert len(rows) > 100
    for key, row in rows.items():
        words = json.loads(row)
        assert len(words) == len(LANGUAGES) and all(words), key
        if key != "nav.off":
            assert all(SCRIPT[lang].search(words[3 + n]) for n, lang in enumerate(
                ("ja", "ko", "vi"))), (key, words)


@pytest.mark.parametrize("lang", ["zh-Hans", "zh-Hant", "en"])
def test_a_transform_and_a_star_never_share_a_name(lang):
    # 化禄 and 禄存 read together in a cell: one name for both would hide which is meant.
    from zwds.model import names

    stars = {names.star_label(key, lang) for key in zwds.star_names()}
    transforms = {kind.label(lang) for kind in zwds.TransformKind}
    assert not stars & transforms
    assert names.star_key("Prosperity") == "lucun"  # its earlier English name


def one_line(call):
    with pytest.raises(ValueError) as caught:
        call()
    assert "\n" not in str(caught.value)
    return str(caught.value)


@pytest.mark.parametrize("call, message", [
    (lambda c: zwds.chart(BIRTH, "x"), "unknown gender 'x': expected 'male' or 'female'"),
    (lambda c: zwds.chart(BIRTH, 1), "unknown gender 1"),
    (lambda c: zwds.chart("1990-05-17T14:30", "male"), "has no UTC offset: add one"),
    (lambda c: zwds.chart(dt.datetime(1990, 5, 17), "male"), "has no UTC offset"),
    (lambda c: zwds.chart("17/05/1990", "male"), "invalid birth time '17/05/1990'"),
    (lambda c: zwds.chart("1500-05-17T14:30+08:00", "male"),
     "outside the supported range (1600-02-01 to 2400-11-30, local dates)"),
    (lambda c: zwds.chart(BIRTH, "male", tz="Mars/Olympus"), "unknown time zone 'Mars/Olympus'"),
    (lambda c: zwds.chart(BIRTH, "male", solar_time="sidereal"), "unknown solar_time"),
    (lambda c: zwds.chart(BIRTH, "male", solar_time="mean"), "needs the longitude"),
    (lambda c: zwds.chart(BIRTH, "male", solar_time="mean", longitude=200),
     "longitude 200.0 is outside -180..180"),
    (lambda c: zwds.chart(BIRTH, "male", options={"plcement": "option2"}),
     "unknown option component 'plcement' (expected placement, brightness, sihua, masters, "
     "longevity, patterns)"),
    (lambda c: zwds.chart(BIRTH, "male", options={"placement": {"tiankui": "option9"}}),
     "unknown option 'option9' for 'tiankui' in 'placement' (expected option1, option2, "
     "option3)"),
    (lambda c: zwds.chart(BIRTH, "male", options={"placement": {"nostar": "option2"}}),
     "unknown star 'nostar' in options['placement']"),
    (lambda c: zwds.chart(BIRTH, "male", options={"sihua": "option7"}),
     "unknown option 'option7' for 'sihua' (expected option1, option2)"),
    (lambda c: zwds.chart(BIRTH, "male", options={"placement": {"changsheng": "option2"}}),
     "'changsheng' is a life stage: choose its option with {'longevity': ...}"),
    (lambda c: zwds.chart(BIRTH, "male", options={"sihua": "option2"},
                          context=zwds.default_context()), "give either options or a context"),
    (lambda c: c.horoscope("1980-01-01T00:00+08:00"),
     "target time 1980-01-01T00:00:00+08:00 is before the birth (1990-05-17T14:30:00+08:00)"),
    (lambda c: c.horoscope("2500-01-01T00:00+08:00"), "target time 2500-01-01T00:00:00+08:00 is "
     "outside the supported range"),
    (lambda c: c.star("nostar"), "unknown star 'nostar'"),
    (lambda c: c.star("flow.lucun"), "star 'flow.lucun' is not placed in a natal chart"),
    (lambda c: c.palace("nowhere"), "unknown palace 'nowhere'"),
    (lambda c: c.palace(12), "palace index 12 is outside 0..11"),
    (lambda c: c.to_dict("fr"), "unknown language 'fr' (expected one of zh-Hans, zh-Hant, en, ja, ko, "
                                  "vi)"),
    (lambda c: c.modify(month=13), "month must be a whole number from 1 through 12"),
    (lambda c: c.modify(mnth=3), "unknown override 'mnth'"),
    (lambda c: zwds.chart_from_lunar(2023, 3, 1, 12, "male", leap=True),
     "lunar year 2023 has no leap month 3"),
    (lambda c: zwds.chart_from_lunar(2023, 1, 30, 12, "male"),
     "lunar month 1 of 2023 has only 29 days"),
    (lambda c: zwds.chart_from_lunar(2023, 13, 1, 12, "male"), "lunar month must be"),
    (lambda c: zwds.chart_from_lunar(2023, 1, 1, 24, "male"), "hour must be a clock hour"),
    (lambda c: zwds.cast(number=-1, gender="male"), "casting number must be a whole number"),
    (lambda c: zwds.cast(text="问事", gender="male"), "casting text must be digits 0-9"),
    (lambda c: zwds.context(modules=["/no/such/module.json"]), "rule module file not found"),
    (lambda c: zwds.context(profile="/no/such/profile.toml"), "profile not found"),
], ids=["gender-word", "gender-int", "no-offset", "naive-datetime", "not-iso", "before-range",
        "unknown-zone", "unknown-clock", "no-longitude", "bad-longitude", "unknown-component",
        "unknown-option", "unknown-star", "unknown-whole-option", "life-stage", "both",
        "target-before-birth", "target-after-range", "unknown-star-query", "flow-star-query",
        "unknown-palace", "palace-index", "unknown-lang", "bad-override", "unknown-override",
        "no-leap-month", "short-month", "lunar-month", "clock-hour", "casting-number",
        "casting-text", "module-path", "profile-path"])
def test_errors_say_what_to_fix_in_one_line(chart, call, message):
    assert message in one_line(lambda: call(chart))


@pytest.mark.parametrize(("call", "error", "message"), [
    (lambda: zwds.search("ziwei\udcff@yin"), ValueError,
     "criterion 'ziwei\\udcff@yin' is not valid Unicode text"),
    (lambda: zwds.search(b"ziwei@yin"), TypeError, "a criterion must be text"),
    (lambda: zwds.search("ziwei@yin", clock="zone"), TypeError,
     "clock must be a zwds.search.Clock"),
    (lambda: zwds.search("ziwei@yin", context=object()), TypeError,
     "context must be a context made by zwds.context()"),
    (lambda: zwds.search("ziwei@yin", options=("a",) * 6), TypeError,
     "options[0] must be a whole number"),
    (lambda: zwds.search("ziwei@yin", options=(0, 2, 0, 1, 1, 7)), ValueError,
     "options[5] must be a whole number from 0 through 1"),
    (lambda: zwds.search("ziwei@yin", progress=3), TypeError, "progress must be callable"),
    (lambda: zwds.Clock.mean_solar(10**400), ValueError, "longitude 1"),
    (lambda: zwds.Clock.zone(2**40), ValueError, "zone minutes must be a whole number"),
    (lambda: zwds.chart(BIRTH, "male", context=object()), TypeError,
     "context must be a context made by zwds.context()"),
    (lambda: zwds.cast(number=1, gender="male", context=object()), TypeError,
     "context must be a context made by zwds.context()"),
    (lambda: zwds.chart(BIRTH, "male", solar_time="mean", longitude=10**400), ValueError,
     "longitude must be a number of degrees east"),
    (lambda: zwds.chart("1990-05-17T14:30", "male", tz="a" * 300), ValueError,
     "unknown time zone 'aaaa"),
    (lambda: zwds.context(modules=[{"label": "x\udcff"}]), ValueError,
     "rule module label 'x\\udcff' is not valid Unicode text"),
    (lambda: zwds.context(modules=[{"label": "x", "stars_json": "[\"\udcff\"]"}]), ValueError,
     "rule module document 'stars_json'"),
    (lambda: zwds.chart_from_lunar(1990, 4, 23, 14, "female", leap="no"), TypeError,
     "leap must be True or False, not 'no'"),
    (lambda: __import__("zwds.patterns").patterns.patterns(object()), TypeError,
     "chart must be a zwds.Chart or a native natal chart, not object"),
], ids=["criterion not unicode", "criterion bytes", "clock word", "search context",
        "search options type", "search options range", "progress", "clock longitude",
        "clock zone", "chart context", "cast context", "huge longitude", "long zone name",
        "module label", "module document", "leap word", "patterns of an object"])
def test_wrong_arguments_are_the_documented_errors_in_one_line(call, error, message):
    """Whatever the argument, the error is a ValueError or TypeError of one line that names it,
    never the binding library's, an OverflowError, an OSError or an AttributeError."""
    with pytest.raises(Exception) as caught:
        call()
    assert type(caught.value) in (error, zwds.SearchError) and isinstance(caught.value, error)
    assert "\n" not in str(caught.value) and message in str(caught.value), str(caught.value)


EDGE_ZONES = ["-12:00", "+00:00", "+08:00", "+14:00", "America/New_York", "Asia/Shanghai"]


@pytest.mark.parametrize("zone", EDGE_ZONES)
def test_every_date_of_the_promised_range_works_at_its_edges(zone):
    first = dt.datetime.combine(zwds.FIRST_DATE, dt.time(0, 0))
    last = dt.datetime.combine(zwds.LAST_DATE, dt.time(23, 59))
    for hour in (0, 12, 23):
        zwds.chart(first.replace(hour=hour), "male", tz=zone)
        zwds.chart(last.replace(hour=hour), "female", tz=zone, solar_time="apparent",
                   longitude=-179.9)
    early = zwds.chart(first, "female", tz=zone)
    horoscope = early.horoscope(last, tz=zone)
    assert horoscope.age == horoscope.lunar_year - early.birth.lunar_date.chart_year + 1 >= 801
    for outside in (first - dt.timedelta(minutes=1), last + dt.timedelta(minutes=1)):
        assert "outside the supported range" in one_line(
            lambda: zwds.chart(outside, "male", tz=zone))


def test_import_stays_light_and_the_package_is_typed():
    import subprocess
    import sys

    heavy = subprocess.run(
        [sys.executable, "-c", "import sys, zwds; zwds.chart('1990-05-17T14:30+08:00', 'male');"
         "print(sorted(m for m in ('numpy', 'pyarrow', 'dask', 'pandas', 'jsonschema')"
         " if m in sys.modules))"],
        capture_output=True, text=True, check=True).stdout.strip()
    assert heavy == "[]"
    package = pathlib.Path(zwds.__file__).parent  # the installed package
    assert (package / "py.typed").is_file()
    assert all(getattr(zwds, name).__doc__ for name in zwds.__all__
               if callable(getattr(zwds, name)) and name not in ("Lang",))


WORDS = ({"key": "ziwei", "name": "紫微", "category": "major"},)
LEVELS = (None, "miao", "wang", "de", "li", "ping", "bu", "xian")
KINDS_AND_SOURCES = (("lu", "quan", "ke", "ji"), ("birth", "self", "opposite"))


@pytest.mark.parametrize("arguments, message", [
    ((b"\x00\x01", b"\x00", b"\x00\x00", b"\x01", WORDS), "sizes disagree"),
    ((b"\x0c", b"\x00", b"\x00\x00", b"\x01", WORDS), "value out of range"),
    ((b"\x00", b"\x08", b"\x00\x00", b"\x01", WORDS), "value out of range"),
    ((b"\x00", b"\x00", b"\x00\x00", b"\x01", (("ziwei", "紫微"),)), "one dict of fixed items"),
], ids=["sizes", "branch-12", "level-8", "short-words"])
def test_star_entries_refuse_inconsistent_data(arguments, message):
    with pytest.raises(ValueError, match=re.escape(message)):
        zwds._core.star_entries(*arguments, LEVELS, *KINDS_AND_SOURCES)


def test_star_entries_group_natal_stars_by_branch():
    masks = bytes([0x11, 0, 0, 0, 0, 0])
    entries = zwds._core.star_entries(b"\x03\xff\x03", b"\x01\x00\x00", masks,
                                      b"\x01\x01\x00", WORDS * 3, LEVELS, *KINDS_AND_SOURCES)
    assert entries[3] == [{"key": "ziwei", "name": "紫微", "category": "major",
                           "brightness": "miao", "transforms": [
                               {"kind": "lu", "source": "birth"},
                               {"kind": "lu", "source": "self"}]}]
    assert sum(map(len, entries)) == 1  # star 1 on no branch, star 2 a flow star
    entries[3][0]["name"] = "changed"
    assert WORDS[0]["name"] == "紫微"  # entries are copies


@pytest.mark.parametrize("change, error, message", [
    ({"local_time": (1990, 5, 17, 14, 30)}, ValueError, "local time needs six fields"),
    ({"gender": 2}, ValueError, "invalid gender"),
    ({"birth_options": [0, 2, 0, 1, 1]}, ValueError, "six birth options required"),
    ({"clock_mode": 3}, ValueError, "invalid Ziwei clock mode"),
], ids=["local-time", "gender", "options", "clock"])
def test_chart_from_moment_checks_its_arguments(change, error, message):
    arguments = {"context": zwds.default_context(), "calendar": zwds.model.moments.calendar_for(480),
                 "jd1": 2448028.5, "jd2": 0.27, "local_time": (1990, 5, 17, 14, 30, 0.0),
                 "clock_mode": 0, "clock_value": 0.0, "gender": 1, "birth_options": OPTIONS}
    with pytest.raises(error, match=re.escape(message)):
        zwds._core.chart_from_moment(**{**arguments, **change})


def test_horoscope_data_refuses_flow_options_and_keeps_the_chart(chart):
    layers = chart.native.flow_layer_count
    with pytest.raises(ValueError, match="invalid Ziwei flow options"):
        zwds._core.horoscope_data(chart.native, zwds.model.moments.calendar_for(480), 2460462.5, 0.17,
                                  (2024, 6, 1, 12, 0, 0.0), 0, 0.0, 2, 0, 0, 1)
    chart.horoscope(TARGET)
    assert chart.native.flow_layer_count == layers == 0


def _record_samples():
    chart = zwds.chart("1990-05-17T14:30+08:00", "female")
    life = chart.palace("life")
    hits = chart.patterns()
    horoscope = chart.horoscope(dt.datetime(2024, 3, 10, 12, tzinfo=dt.timezone.utc))
    layer = horoscope.year if hasattr(horoscope, "year") else None
    samples = [chart.birth.solar_pillars.year, chart.birth.solar_pillars, chart.birth.lunar_date,
               chart.birth, life.stars[0], life.decade, life, chart.surrounding("life"),
               zwds.options()[0]]
    samples += [s for s in (life.stars[0].transforms or ())][:1]
    samples += hits[:1] + ([layer] if layer is not None else [])
    return samples


def _outcome(call, value):
    """("value", result) or ("error", exception type): a record and a dataclass twin must agree
    even where both fail (a mapping proxy cannot be copied or pickled)."""
    try:
        return ("value", call(value))
    except Exception as error:  # noqa: BLE001 - the failure itself is compared
        return ("error", type(error))


def test_records_answer_to_the_dataclasses_functions_as_frozen_dataclasses_do():
    import copy
    import dataclasses
    import pickle
    import types

    seen = set()
    for record in _record_samples():
        cls = type(record)
        seen.add(cls.__name__)
        names = [f.name for f in dataclasses.fields(record)]
        assert dataclasses.is_dataclass(cls) and names == list(cls.__slots__)
        assert cls.__match_args__ == tuple(names)
        # The same fields in a dataclass made by the module give the same repr, dict and tuple.
        twin_cls = dataclasses.make_dataclass(cls.__name__, names, frozen=True)
        twin_cls.__qualname__ = cls.__qualname__
        twin = twin_cls(**{n: getattr(record, n) for n in names})
        assert repr(record) == repr(twin)
        for convert in (dataclasses.asdict, dataclasses.astuple):
            assert _outcome(convert, record) == _outcome(convert, twin)
        assert dataclasses.replace(record) == record == copy.replace(record)
        changed = dataclasses.replace(record, **{names[0]: None})
        assert getattr(changed, names[0]) is None and changed != record
        with pytest.raises(TypeError):
            dataclasses.replace(record, no_such_field=1)
        with pytest.raises(dataclasses.FrozenInstanceError):
            setattr(record, names[0], None)
        with pytest.raises(dataclasses.FrozenInstanceError):
            delattr(record, names[0])
        values = [getattr(record, n) for n in names]
        if any(isinstance(v, types.MappingProxyType) for v in values):
            with pytest.raises(TypeError):  # as for any object holding a mapping proxy
                pickle.dumps(record)
        else:
            assert pickle.loads(pickle.dumps(record)) == record == copy.deepcopy(record)
        assert _outcome(hash, record)[0] == _outcome(hash, twin)[0]
    assert {"Pillar", "FourPillars", "LunarDate", "Birth", "Star", "Decade", "Palace",
            "Surrounding", "OptionInfo"} <= seen
    decade = _record_samples()[5]
    assert dataclasses.fields(decade)[-1].default is False
    assert type(decade)(*dataclasses.astuple(decade)[:-1]).is_childhood is False


@pytest.mark.parametrize("member, key, code", [
    (zwds.Branch.XU, "xu", 10), (zwds.Stem.JIA, "jia", 0), (zwds.Brightness.WANG, "wang", 1),
    (zwds.PalaceName.LIFE, "life", 0), (zwds.Bureau.EARTH5, "earth5", 3),
    (zwds.Gender.FEMALE, "female", 1),
], ids=["branch", "stem", "brightness", "palace", "bureau", "gender"])
def test_enums_print_as_their_key_and_count_as_their_code(member, key, code):
    assert (str(member), f"{member}", "%s" % member) == (key, key, key)
    assert (int(member), f"{member:d}", "%d" % member, member + 0) == (code, str(code), str(code),
                                                                       code)
    assert json.dumps({"at": member}) == f'{{"at": {code}}}'
    assert type(member).parse(str(member)) is member


@pytest.mark.parametrize("at, moment, depth", [
    ("2026", "2026-07-01T12:00:00+08:00", 2),
    ("2026-03", "2026-03-15T12:00:00+08:00", 3),
    ("2026-03-10", "2026-03-10T12:00:00+08:00", 4),
    ("2026-03-10T14:00", "2026-03-10T14:00:00+08:00", 5),
    (" 2026-03-10T14:00+09:00 ", "2026-03-10T14:00:00+09:00", 5),
], ids=["year", "month", "day", "minute", "offset"])
def test_a_horoscope_is_named_as_the_command_names_it(at, moment, depth):
    from zwds.cli.common import horoscope_of

    chart = zwds.chart(BIRTH, "female")
    horoscope = chart.horoscope(at)
    assert horoscope.at == dt.datetime.fromisoformat(moment)
    assert horoscope.to_dict() == chart.horoscope(dt.datetime.fromisoformat(moment)).to_dict()
    by_command, named = horoscope_of(chart, at, None)
    assert (by_command.to_dict(), named) == (horoscope.to_dict(), depth)
    # In another zone, a date names that zone's noon.
    if depth == 4:
        assert chart.horoscope(at, tz="Asia/Tokyo").at.utcoffset() == dt.timedelta(hours=9)


@pytest.mark.parametrize("at", ["next year", "2026-13", "2026-02-30", "26"], ids=str)
def test_a_horoscope_moment_that_names_nothing_lists_the_forms(at):
    chart = zwds.chart(BIRTH, "female")
    with pytest.raises(ValueError, match=rf"invalid moment '{at}': give 2026, 2026-03, "
                                         r"2026-03-10 or 2026-03-10T14:00$"):
        chart.horoscope(at)


@pytest.mark.parametrize("number", [-1, 259200, 2**31, 2**32, 1.5, True, "12"],
                         ids=["negative", "one-past", "int32", "uint32", "float", "bool", "text"])
def test_a_casting_number_outside_its_range_is_a_value_error_naming_it(number):
    with pytest.raises(ValueError, match=r"^casting number must be a whole number from 0 "
                                         r"through 259199, not "):
        zwds.cast(number=number, gender="male")


def test_the_casting_numbers_at_both_ends_cast():
    first, last = (zwds.cast(number=n, gender="male") for n in (0, 259199))
    assert first.native.summary()["index"] == 0 and last.native.summary()["index"] == 259199
    assert "0 .. 259199" in zwds.cast.__doc__
