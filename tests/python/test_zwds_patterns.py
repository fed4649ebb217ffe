"""zwds.patterns: the patterns of a natal chart as typed hits, through zwds._core."""

from __future__ import annotations

import json

import pytest

import zwds
from conftest import pack
from zwds.patterns import PatternHit, PatternKind, patterns


def lunar_chart(birth_moment, cycle, month, day, hour, context=None):
    """The chart of a lunar year pillar (0 = jia-zi), month, day and hour branch; the month
    pillar by the five tigers, a fixed day pillar."""
    year = pack(cycle % 10, cycle % 12)
    month_pillar = pack((2 * (cycle % 5 + 1) + month - 1) % 10, (month + 1) % 12)
    pillars = [year, month_pillar, pack(0, 0), pack(hour % 10, hour)]
    facts = {"lunar_year": 1984, "lunar_month": month, "lunar_day": day, "lunar_is_leap": False,
             "lunar_month_name": 0, "effective_lunar_year": 1984, "effective_lunar_month": month,
             "solar_day_from_previous_jie": 1, "solar_pillars": pillars, "lunar_pillars": pillars}
    return (context or zwds.default_context()).create_chart(facts, *birth_moment, 0)


# The worked births of the pattern reference: formed patterns, True where broken.
EXAMPLES = {
    "E1": ((52, 6, 10, 0), {"ming_zhu_chu_hai": True, "ri_yue_bing_ming": True,
                            "ming_wu_zheng_yao": False}),
    "E2": ((0, 3, 6, 2), {k: False for k in (
        "zi_fu_tong_gong", "jun_chen_qing_hui", "fu_bi_gong_zhu", "lu_ma_jiao_chi",
        "shuang_lu_chao_yuan", "lu_wen_gong_ming", "wen_xing_gong_ming", "yang_tuo_jia_ming",
        "lu_feng_chong_po")}),
    "E3": ((0, 11, 8, 11), {"tan_wu_tong_xing": False, "huo_tan": False, "san_qi_jia_hui": False,
                            "sha_po_lang": False, "ri_yue_jia_ming": True, "zuo_you_jia_ming": True,
                            "kui_yue_gong_ming": True, "zuo_gui_xiang_gui": True}),
    "E4": ((48, 5, 10, 3), {k: False for k in (
        "ri_zhao_lei_men", "yang_liang_chang_lu", "ri_yue_bing_ming", "shuang_lu_chao_yuan",
        "lu_wen_gong_ming", "wen_xing_gong_ming", "lu_feng_chong_po")}),
    "E5": ((12, 2, 4, 9), {"xing_qiu_jia_yin": False, "qing_yang_xian_di": False,
                           "cai_yin_jia_yin": True}),
    "E6": ((0, 11, 6, 1), {"ri_yue_fan_bei": False, "ri_yue_cang_hui": False,
                           "kong_jie_jia_ming": False, "ke_quan_lu_jia": True}),
}


@pytest.mark.parametrize("label", list(EXAMPLES), ids=str)
def test_worked_examples(birth_moment, label):
    birth, expected = EXAMPLES[label]
    hits = patterns(lunar_chart(birth_moment, *birth))
    assert {hit.key: hit.broken for hit in hits} == expected


def test_a_hit_carries_names_palace_and_the_stars_that_form_and_break_it(birth_moment):
    chart = lunar_chart(birth_moment, *EXAMPLES["E5"][0])
    hit = next(h for h in patterns(chart) if h.key == "cai_yin_jia_yin")
    assert hit == PatternHit(
        key="cai_yin_jia_yin", variant="option1",
        names={"zh-Hans": "财荫夹印", "zh-Hant": "財蔭夾印", "en": "Wealth and Shelter flank the Seal",
               "ja": "財蔭夾印", "ko": "재음협인", "vi": "Tài Ấm Giáp Ấn"},
        name="财荫夹印", kind=PatternKind.AUSPICIOUS, palace=0, branch=6, broken=True,
        mitigated=False, triggering_stars=("tianxiang", "lucun"),
        breaking_stars=("qingyang", "lianzhen"))
    assert hit.palace_name == "命宫"
    blade = next(h for h in patterns(chart, lang="en") if h.key == "qing_yang_xian_di")
    assert (blade.name, blade.kind) == ("Blade in a fallen palace", PatternKind.INAUSPICIOUS)
    assert next(h for h in patterns(chart, lang="vi") if h.key == "qing_yang_xian_di").name == \
        "Kình Dương Hãm Địa"
    with pytest.raises(ValueError, match="zh-Hans, zh-Hant, en, ja, ko, vi"):
        patterns(chart, lang="fr")


def test_variants_are_chosen_by_the_context(birth_moment):
    chart = lunar_chart(birth_moment, *EXAMPLES["E4"][0])
    wide = zwds.default_context({"patterns": {"ri_zhao_lei_men": "option2",
                                              "wen_liang_zhen_ji": "option2"}})
    keys = {(h.key, h.variant, h.palace_name) for h in patterns(chart, context=wide)}
    assert ("ri_zhao_lei_men", "option2", "命宫") in keys
    # wenchang (not wenqu) is the scholar of the variant; it sits in 未, not in the life palace.
    assert not any(key == "wen_liang_zhen_ji" for key, _, _ in keys)
    with pytest.raises(RuntimeError, match="patterns.fu_bi_gong_zhu: missing selected option 'option2'"):
        zwds.default_context({"patterns_default": "option2"})
    with pytest.raises(RuntimeError, match="overrides.patterns.nope: unknown pattern key"):
        zwds.default_context({"patterns": {"nope": "option1"}})


def test_refuses_a_context_with_other_rules_and_an_unknown_language(birth_moment):
    chart = lunar_chart(birth_moment, *EXAMPLES["E2"][0])
    other = zwds.default_context({"placement": {"tiankui": "option2"}})
    with pytest.raises(ValueError, match="drawn with"):
        patterns(chart, context=other)
    with pytest.raises(ValueError, match="lang must be one of"):
        patterns(chart, lang="fr")
    with pytest.raises(TypeError):
        patterns(zwds.default_context())


def test_a_rule_module_adds_a_pattern_on_its_own_star(birth_moment):
    module = {
        "label": "mine",
        "stars_json": json.dumps([{"key": "zhuque", "category": "lucky",
                                   "rule": {"type": "constant", "value": 3}}]),
        "brightness_json": "", "sihua_json": "", "flow_json": "", "masters_json": "",
        "patterns_json": json.dumps({"patterns": [{
            "key": "zhu_que_ming", "names": {"zh-Hans": "朱雀守命", "zh-Hant": "朱雀守命",
                                             "en": "Red bird guards life"},
            "kind": "auspicious", "when": ["at", "zhuque", "P"]}]}),
    }
    context = zwds.default_context(modules=[module])
    chart = lunar_chart(birth_moment, *EXAMPLES["E4"][0], context=context)  # life palace on mao
    hit = patterns(chart)[-1]
    assert (hit.key, hit.variant, hit.triggering_stars) == ("zhu_que_ming", "mine", ("zhuque",))


def _doubling_clauses(levels):
    """Clauses that each name the next one twice: written out, 2**levels - 1 conditions."""
    clauses = {f"C{i}": ["and", ["clause", f"C{i + 1}"], ["clause", f"C{i + 1}"]]
               for i in range(levels - 1)}
    clauses[f"C{levels - 1}"] = ["at", "ziwei", "P"]
    return clauses


DOUBLING_MODULE = f"""
import json, zwds
module = {{"label": "deep", "patterns_json": json.dumps({{
    "clauses": {_doubling_clauses(24)!r},
    "patterns": [{{"key": "deep", "names": {{"zh-Hans": "深", "zh-Hant": "深", "en": "Deep"}},
                  "kind": "mixed", "when": ["clause", "C0"]}}]}})}}
for key in ("stars_json", "brightness_json", "sihua_json", "flow_json", "masters_json"):
    module[key] = ""
zwds.default_context(modules=[module])
"""

DOUBLING_PROFILE = """
import pathlib, shutil, sys, zwds
folder = pathlib.Path(sys.argv[1]) / "profile"
shutil.copytree(zwds.default_profile_path().parent, folder)
lines = ["[clauses]"]
lines += [f'C{i} = ["and", ["clause", "C{i + 1}"], ["clause", "C{i + 1}"]]' for i in range(23)]
lines += ['C23 = ["at", "ziwei", "P"]', "[[patterns]]", 'key = "deep"',
          'names = { "zh-Hans" = "深", "zh-Hant" = "深", en = "Deep" }', 'kind = "mixed"',
          'when = ["clause", "C0"]']
(folder / "patterns.toml").write_text("format_version = 1\\n" + "\\n".join(lines) + "\\n")
zwds.context(profile=folder / "profile.toml")
"""


@pytest.mark.parametrize(("script", "where", "option"), [
    (DOUBLING_MODULE, "deep", "deep"),
    (DOUBLING_PROFILE, ".*/patterns.toml", "option1"),
], ids=["json module", "patterns.toml"])
def test_patterns_that_double_with_every_clause_are_refused_at_once(tmp_path, script, where,
                                                                    option):
    """Written out, the clauses hold 2**24 conditions: refused with the pattern budget's error
    before anything is built, in a process that ends well within its time bound."""
    import os
    import re
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", script, str(tmp_path)], capture_output=True,
                          text=True, timeout=60, env=dict(os.environ, ZWDS_NO_CACHE="1"))
    last = done.stderr.strip().splitlines()[-1]
    assert done.returncode == 1 and re.fullmatch(
        f"RuntimeError: {where}: patterns\\[0\\]: pattern 'deep/{option}' expands to 16777215 "
        r"condition nodes and star tokens, beyond the pattern budget \(\d+ of 262144 left\)",
        last), last


BIRTH = "1990-05-17T14:30+08:00"


def test_pattern_variants_are_options_like_any_other():
    listed = {o.name: o for o in zwds.options() if o.component == "patterns"}
    assert set(listed) == {"option1", "option2", "option3", "option4"}
    assert len(listed["option1"].keys) == 78 and "ri_zhao_lei_men" in listed["option2"].keys
    plain = zwds.chart(BIRTH, "female")
    chosen = zwds.chart(BIRTH, "female", options={"patterns": {"ling_tan": "option2"}})
    every = zwds.chart(BIRTH, "female", options={"patterns": "option2"})
    in_context = zwds.chart(BIRTH, "female",
                            context=zwds.context(options={"patterns": {"ling_tan": "option2"}}))
    # The variant decides which reading matched; the placement of stars is the same.
    assert chosen == plain
    assert [(h.key, h.variant) for h in plain.patterns()] == [
        ("ling_tan", "option1"), ("sha_po_lang", "option1")]
    for chart in (chosen, every, in_context):
        assert [(h.key, h.variant) for h in chart.patterns()][0] == ("ling_tan", "option2")
    # zwds.patterns.patterns takes a zwds.Chart and reads its context.
    assert patterns(chosen, lang="en") == chosen.patterns("en")


@pytest.mark.parametrize("selection, message", [
    ({"patterns": {"nope": "option1"}}, r"unknown pattern 'nope' in options\['patterns'\] "
     r"\(expected cai_yin_jia_yin, .* \(78 in all\)\)"),
    ({"patterns": {"ri_zhao_lei_men": "option9"}},
     r"unknown option 'option9' for 'ri_zhao_lei_men' in 'patterns' \(expected option1, option2\)"),
    ({"patterns": "option9"},
     r"unknown option 'option9' for 'patterns' \(expected option1, option2, option3, option4\)"),
    ({"patterns": 2}, r"must be an option name or a mapping from pattern to option"),
], ids=["pattern", "variant", "every", "shape"])
def test_an_unknown_pattern_or_variant_names_the_valid_ones(selection, message):
    with pytest.raises(ValueError, match=message):
        zwds.chart(BIRTH, "female", options=selection)
    with pytest.raises(ValueError, match=message):
        zwds.context(options=selection)


def test_a_pattern_the_names_table_lacks_goes_by_its_english_name():
    from zwds.model.patterns import other_names

    assert other_names("a_users_own_pattern", "My pattern") == {
        "ja": "My pattern", "ko": "My pattern", "vi": "My pattern"}
    assert other_names("ling_tan", "Bell and Greed")["ko"] == "영탐격"
