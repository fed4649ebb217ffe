"""The default profile read as TOML: its structure, and the worked example charts of
the traditional school checked star by star against its tables.

Nothing here needs the native module: tables are read with tomllib and looked up
the way the engine looks them up (row-major strides from the shape).
"""

import importlib.util
import itertools
import math
import re
import sys
import tomllib
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
PROFILE_DIR = REPO / "profiles" / "default"
MAIN_FILE = PROFILE_DIR / "profile.toml"

STEMS = ("jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui")
BRANCHES = ("zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai")
BUREAUS = ("water2", "wood3", "metal4", "earth5", "fire6")

DOMAIN = {
    **{f"{cal}.{part}_{half}": 10 if half == "stem" else 12
       for cal in ("solar", "lunar")
       for part in ("year", "month", "day", "hour")
       for half in ("stem", "branch")},
    "anchor.bureau": 5, "anchor.ziwei": 12, "anchor.tianfu": 12, "anchor.life": 12, "anchor.body": 12,
    "solar.zheng_kong": 12, "solar.fu_kong": 12, "lunar.zheng_kong": 12, "lunar.fu_kong": 12,
    "solar.month_index": 12, "lunar.month_index": 12, "lunar.day_index": 30, "solar.day_index": 33,
    "birth.gender": 2,
}
FLOW_SOURCES = {"solar.year_stem", "solar.year_branch", "lunar.year_stem", "lunar.year_branch",
                "anchor.bureau", "anchor.ziwei", "anchor.tianfu", "anchor.life", "anchor.body",
                "birth.gender"}
# What the traditional rules (option1) may read: lunar sources without the month
# pillar and the day and hour stems, and the anchors.
TRADITIONAL_SOURCES = {"lunar.year_stem", "lunar.year_branch", "lunar.month_index", "lunar.day_index",
                       "lunar.hour_branch", "lunar.zheng_kong", "anchor.bureau", "anchor.ziwei",
                       "anchor.tianfu", "anchor.life", "anchor.body", "birth.gender"}

LIFE_STAGES = ("changsheng", "muyu", "guandai", "linguan", "diwang", "shuai",
               "bing", "si", "mu", "jue", "tai", "yang")
CYCLES = {
    "life stages": LIFE_STAGES,
    "boshi": tuple("boshi." + k for k in (
        "boshi", "lishi", "qinglong", "xiaohao", "jiangjun", "zoushu",
        "feilian", "xishen", "bingfu", "dahao", "fubing", "guanfu")),
    "jiangqian": tuple("jiangqian." + k for k in (
        "jiangxing", "panan", "suiyi", "xishen", "huagai", "jiesha",
        "zaisha", "tiansha", "zhibei", "xianchi", "yuesha", "wangshen")),
    "suijian": tuple("suijian." + k for k in (
        "suijian", "huiqi", "sangmen", "guansuo", "guanfu", "xiaohao",
        "dahao", "longde", "baihu", "tiande", "diaoke", "bingfu")),
}

# The school's key table: category -> keys, in declaration order.
NATAL_STARS = {
    "major": ("ziwei tianji taiyang wuqu tiantong lianzhen tianfu taiyin tanlang jumen "
              "tianxiang tianliang qisha pojun").split(),
    "lucky": "zuofu youbi wenchang wenqu tiankui tianyue lucun tianma".split(),
    "malefic": "qingyang tuoluo huoxing lingxing dikong dijie".split(),
    "minor": ("hongluan tianxi tianxing tianyao jieshen tianwu tianyue_month yinsha taifu fenggao "
              "santai bazuo enguang tiangui longchi fengge tiancai tianshou tianchu tianguan "
              "tianfu_fortune jielu kongwang xunkong tiankong tianku tianxu guchen guasu feilian "
              "posui huagai xianchi tiande yuede nianjie tianshang tianshi").split(),
    "cycle": [key for members in CYCLES.values() for key in members],
}
FLOW_STARS = (
    ("flow.lucun", "lucky"), ("flow.qingyang", "malefic"), ("flow.tuoluo", "malefic"),
    ("flow.tiankui", "lucky"), ("flow.tianyue", "lucky"), ("flow.wenchang", "lucky"),
    ("flow.wenqu", "lucky"), ("flow.tianma", "lucky"), ("flow.hongluan", "minor"),
    ("flow.tianxi", "minor"),
)
# The stars to which the school gives brightness; every other row is all -1.
BRIGHT_STARS = set(NATAL_STARS["major"]) | {"wenchang", "wenqu", "huoxing", "lingxing",
                                            "qingyang", "tuoluo"}


def load(name: str) -> dict:
    with open(PROFILE_DIR / name, "rb") as f:
        return tomllib.load(f)


MAIN = load(MAIN_FILE.name)
STARS = load(MAIN["stars"])
PLACEMENTS = load(MAIN["placement_rules"])["placements"]
BRIGHTNESS = load(MAIN["brightness_rules"])["brightness"]
SIHUA = load(MAIN["sihua_rules"])["sihua"]
MASTERS = load(MAIN["master_rules"])["masters"]

NATAL_KEYS = [s["key"] for s in STARS["natal_stars"]]
FLOW_KEYS = [s["key"] for s in STARS["flow_stars"]]
RULES = {(p["star"], p.get("option", "option1")): p for p in PLACEMENTS}
ROWS = {(b["star"], b.get("option", "option1")): b["values"] for b in BRIGHTNESS}
TRANSFORMS = {(t["stem"], t.get("option", "option1")): (t["lu"], t["quan"], t["ke"], t["ji"])
              for t in SIHUA}


def rule_id(entry: dict) -> str:
    return f"{entry['star']}/{entry.get('option', 'option1')}"


def lookup(entry: dict, values: dict[str, int]) -> int:
    """The table's branch for the given input values, read through row-major strides."""
    offset, stride = 0, 1
    for source, size in reversed(list(zip(entry["inputs"], entry["shape"]))):
        offset += values[source] * stride
        stride *= size
    return entry["positions"][offset]


def load_generator():
    spec = importlib.util.spec_from_file_location("generate_default", REPO / "profiles" / "generate_default.py")
    module = importlib.util.module_from_spec(spec)
    sys.modules[spec.name] = module
    spec.loader.exec_module(module)
    return module


# ---------------------------------------------------------------------------
# Structure
# ---------------------------------------------------------------------------


def test_main_file_names_every_rule_file_and_defaults_to_option1():
    assert MAIN["format_version"] == 1
    for key in ("stars", "placement_rules", "brightness_rules", "sihua_rules", "master_rules",
                "pattern_rules"):
        assert (PROFILE_DIR / MAIN[key]).is_file(), key
        assert load(MAIN[key])["format_version"] == 1, key
    assert MAIN["defaults"] == dict.fromkeys(
        ("placement", "brightness", "sihua", "masters", "longevity", "patterns"), "option1")
    # No per-star or per-stem choices: every component takes option1.
    assert not {"placement", "brightness", "sihua"} & MAIN.keys()


def test_stars_are_the_school_key_table_in_declaration_order():
    assert [(s["key"], s["category"]) for s in STARS["natal_stars"]] == [
        (key, category) for category, keys in NATAL_STARS.items() for key in keys]
    assert [(s["key"], s["category"]) for s in STARS["flow_stars"]] == list(FLOW_STARS)
    assert (len(NATAL_KEYS), len(FLOW_KEYS)) == (114, 10)
    assert len(set(NATAL_KEYS + FLOW_KEYS)) == 124
    assert all(s["name"] for s in STARS["natal_stars"] + STARS["flow_stars"])


def test_every_star_has_a_traditional_placement_and_brightness_row():
    declared = set(NATAL_KEYS + FLOW_KEYS)
    assert {star for star, _ in RULES} == declared
    assert {star for star, option in RULES if option == "option1"} == declared
    assert {star for star, _ in ROWS} == declared
    assert {star for star, option in ROWS if option == "option1"} == declared
    # No rule is stated twice under one option.
    assert len(RULES) == len(PLACEMENTS)
    assert len(ROWS) == len(BRIGHTNESS)
    assert len(TRANSFORMS) == len(SIHUA)


@pytest.mark.parametrize("entry", PLACEMENTS, ids=rule_id)
def test_placement_table_covers_every_input_combination(entry):
    assert entry["inputs"], "a placement needs at least one input"
    assert all(source in DOMAIN for source in entry["inputs"]), entry["inputs"]
    assert entry["shape"] == [DOMAIN[source] for source in entry["inputs"]]
    assert len(set(entry["inputs"])) == len(entry["inputs"])
    assert len(entry["positions"]) == math.prod(entry["shape"])
    assert all(type(v) is int and 0 <= v <= 11 for v in entry["positions"])


def test_flow_rules_read_only_the_coordinate_pillar_gender_and_anchors():
    for entry in PLACEMENTS:
        if entry["star"] in FLOW_KEYS:
            assert set(entry["inputs"]) <= FLOW_SOURCES, rule_id(entry)


def test_traditional_rules_read_lunar_sources_and_gender_only_in_the_cycles():
    for key in NATAL_KEYS:
        inputs = set(RULES[key, "option1"]["inputs"])
        assert inputs <= TRADITIONAL_SOURCES, key
        reads_gender = "birth.gender" in inputs
        assert reads_gender == (key in CYCLES["life stages"] or key in CYCLES["boshi"]), key


def test_solar_year_option_swaps_only_the_year_sources():
    swap = {"lunar.year_stem": "solar.year_stem", "lunar.year_branch": "solar.year_branch",
            "lunar.zheng_kong": "solar.zheng_kong"}
    year_readers = {key for key in NATAL_KEYS if swap.keys() & set(RULES[key, "option1"]["inputs"])}
    assert {star for star, option in RULES if option == "option3"} == year_readers
    for key in year_readers:
        traditional, solar = RULES[key, "option1"], RULES[key, "option3"]
        assert solar["inputs"] == [swap.get(s, s) for s in traditional["inputs"]], key
        assert solar["positions"] == traditional["positions"], key


def test_every_longevity_option_places_all_twelve_life_stages():
    options = {option for star, option in RULES if star in LIFE_STAGES}
    assert options == {"option1", "option2", "option3"}
    for option in options:
        assert all((key, option) in RULES for key in LIFE_STAGES), option


@pytest.mark.parametrize("cycle", CYCLES, ids=str)
def test_cycle_stars_share_inputs_and_fill_all_twelve_branches(cycle):
    members = CYCLES[cycle]
    for option in sorted({option for star, option in RULES if star == members[0]}):
        entries = [RULES[key, option] for key in members]
        assert all(e["inputs"] == entries[0]["inputs"] for e in entries), option
        for cell in range(len(entries[0]["positions"])):
            assert sorted(e["positions"][cell] for e in entries) == list(range(12)), (option, cell)


def test_brightness_rows_have_twelve_levels_and_only_the_school_stars_have_levels():
    for (key, option), row in ROWS.items():
        assert len(row) == 12 and all(type(v) is int and -1 <= v <= 6 for v in row), key
        assert any(v != -1 for v in row) == (key in BRIGHT_STARS), key
    assert {option for _, option in ROWS} == {"option1"}


@pytest.mark.parametrize("key", sorted(BRIGHT_STARS))
def test_a_star_with_brightness_has_a_level_wherever_it_can_stand(key):
    row = ROWS[key, "option1"]
    for option in ("option1", "option2", "option3"):
        if (key, option) in RULES:
            reachable = set(RULES[key, option]["positions"])
            assert [b for b in sorted(reachable) if row[b] == -1] == [], option


def test_each_stem_transforms_four_different_natal_stars():
    assert {stem for stem, option in TRANSFORMS if option == "option1"} == set(STEMS)
    for (stem, option), stars in TRANSFORMS.items():
        assert stem in STEMS
        assert len(set(stars)) == 4 and set(stars) <= set(NATAL_KEYS), (stem, option)
    assert sorted(k for k in TRANSFORMS if k[1] != "option1") == [("geng", "option2"), ("ren", "option2")]


def test_master_tables_name_natal_stars_by_branch():
    assert [m.get("option", "option1") for m in MASTERS] == ["option1"]
    for side in ("life", "body"):
        assert len(MASTERS[0][side]) == 12 and set(MASTERS[0][side]) <= set(NATAL_KEYS), side


@pytest.mark.parametrize("school", ["default", "zhongzhou"])
def test_tables_agree_with_the_generator_rules_read_through_strides(school):
    generator = load_generator()
    placements = tomllib.loads((REPO / "profiles" / school / "placements.toml")
                               .read_text("utf-8"))["placements"]
    rules = {(p["star"], p.get("option", "option1")): p for p in placements}
    ours = [rule for rule in generator.PLACEMENTS if school in rule.schools]
    assert len(ours) == len(placements)
    for rule in ours:
        entry = rules[rule.star, rule.option]
        assert tuple(entry["inputs"]) == rule.inputs
        for values in itertools.product(*(range(DOMAIN[s]) for s in rule.inputs)):
            expected = rule.rule(*values) % 12
            assert lookup(entry, dict(zip(rule.inputs, values))) == expected, (rule.star, rule.option, values)


# ---------------------------------------------------------------------------
# Worked example charts of the school
# ---------------------------------------------------------------------------

# Copied from the school's rules document: header lines and one line per palace
# (branch, stem, palace, then every natal star with [brightness] and /transform).
EXAMPLES = {
    "1903-01-24 14:30 male": """
- lunar date: year 1902, month 12, day 26; lunar four pillars: ren-yin gui-chou ren-zi ding-wei
- bureau water2, life palace wu, body palace shen, life master pojun, body master tianliang
- zi: stem ren, palace 6: pojun[0], qingyang[6], tianyao, diwang, boshi.lishi, jiangqian.zaisha, suijian.diaoke
- chou: stem gui, palace 5: tianji[6], hongluan, taifu, guasu, tianshi, shuai, boshi.qinglong, jiangqian.tiansha, suijian.bingfu
- yin: stem ren, palace 4: ziwei[1]/quan, tianfu[0], tianyue_month, jielu, bing, boshi.xiaohao, jiangqian.zhibei, suijian.suijian
- mao: stem gui, palace 3: taiyin[6], zuofu/ke, wenchang[3], tiankui, xianchi, enguang, tiankong, kongwang, si, boshi.jiangjun, jiangqian.xianchi, suijian.huiqi
- chen: stem jia, palace 2: tanlang[0], dikong, santai, xunkong, yinsha, tianku, mu, boshi.zoushu, jiangqian.yuesha, suijian.sangmen
- si: stem yi, palace 1: jumen[1], tianyue, guchen, jue, boshi.feilian, jiangqian.wangshen, suijian.guansuo
- wu: stem bing, palace 0: lianzhen[4], tianxiang[0], dijie, jieshen, longchi, tianfu_fortune, tai, boshi.xishen, jiangqian.jiangxing, suijian.guanfu
- wei: stem ding, palace 11: tianliang[1]/lu, tianxi, yuede, yang, boshi.bingfu, jiangqian.panan, suijian.xiaohao
- shen: stem wu, palace 10: qisha[0], tianma, huoxing[6], fengge, tiancai, tianxing, tianxu, nianjie, changsheng, boshi.dahao, jiangqian.suiyi, suijian.dahao
- you: stem ji, palace 9: tiantong[4], fenggao, tianchu, posui, muyu, boshi.fubing, jiangqian.xishen, suijian.longde
- xu: stem geng, palace 8: wuqu[0]/ji, lingxing[0], tuoluo[0], bazuo, tianshou, huagai, tianguan, feilian, guandai, boshi.guanfu, jiangqian.huagai, suijian.baihu
- hai: stem xin, palace 7: taiyang[6], youbi, wenqu[1], lucun, tiangui, tianwu, tiande, tianshang, linguan, boshi.boshi, jiangqian.jiesha, suijian.tiande
""",
    "1994-02-05 00:30 female": """
- lunar date: year 1993, month 12, day 25; lunar four pillars: gui-you yi-chou ren-xu geng-zi
- bureau metal4, life palace chou, body palace chou, life master jumen, body master tiantong
- zi: stem jia, palace 1: tiantong[1], taiyin[0]/ke, lucun, tianxi, tianyao, jielu, si, boshi.boshi, jiangqian.xishen, suijian.guansuo
- chou: stem yi, palace 0: wuqu[0], tanlang[0]/ji, qingyang[0], longchi, fengge, huagai, kongwang, nianjie, mu, boshi.lishi, jiangqian.huagai, suijian.guanfu
- yin: stem jia, palace 11: taiyang[1], jumen[0]/quan, fenggao, tianyue_month, yuede, jue, boshi.qinglong, jiangqian.jiesha, suijian.xiaohao
- mao: stem yi, palace 10: tianxiang[6], zuofu, tiankui, huoxing[3], santai, tiangui, tianxu, tai, boshi.xiaohao, jiangqian.zaisha, suijian.dahao
- chen: stem bing, palace 9: tianji[3], tianliang[0], wenqu[2], yinsha, yang, boshi.jiangjun, jiangqian.tiansha, suijian.longde
- si: stem ding, palace 8: ziwei[1], qisha[4], tianyue, tianfu_fortune, posui, changsheng, boshi.zoushu, jiangqian.zhibei, suijian.baihu
- wu: stem wu, palace 7: hongluan, xianchi, jieshen, taifu, tianguan, tiande, tianshang, muyu, boshi.feilian, jiangqian.xianchi, suijian.tiande
- wei: stem ji, palace 6: guasu, guandai, boshi.xishen, jiangqian.yuesha, suijian.diaoke
- shen: stem geng, palace 5: tianxing, tianshi, linguan, boshi.bingfu, jiangqian.wangshen, suijian.bingfu
- you: stem xin, palace 4: lianzhen[4], pojun[6]/lu, enguang, tianku, diwang, boshi.dahao, jiangqian.jiangxing, suijian.suijian
- xu: stem ren, palace 3: wenchang[6], lingxing[0], tiancai, tianshou, tiankong, shuai, boshi.fubing, jiangqian.panan, suijian.huiqi
- hai: stem gui, palace 2: tianfu[2], youbi, tianma, dikong, dijie, tuoluo[6], bazuo, tianwu, tianchu, xunkong, guchen, feilian, bing, boshi.guanfu, jiangqian.suiyi, suijian.sangmen
""",
    "1916-07-09 00:30 male": """
- lunar date: year 1916, month 6, day 10; lunar four pillars: bing-chen yi-wei ding-wei geng-zi
- bureau metal4, life palace wei, body palace wei, life master wuqu, body master wenchang
- zi: stem geng, palace 7: tanlang[1], jieshen, tiangui, tianfu_fortune, tianchu, xunkong, tianshang, si, boshi.xishen, jiangqian.jiangxing, suijian.baihu
- chou: stem xin, palace 6: tiantong[5]/lu, jumen[5], tiande, guasu, posui, mu, boshi.bingfu, jiangqian.panan, suijian.tiande
- yin: stem geng, palace 5: wuqu[2], tianxiang[0], tianma, huoxing[0], fenggao, tianxing, tianku, tianshi, jue, boshi.dahao, jiangqian.suiyi, suijian.diaoke
- mao: stem xin, palace 4: taiyang[0], tianliang[0], tianyue_month, tai, boshi.fubing, jiangqian.xishen, suijian.bingfu
- chen: stem ren, palace 3: qisha[0], wenqu[2], tuoluo[0], huagai, jielu, yinsha, yang, boshi.guanfu, jiangqian.huagai, suijian.suijian
- si: stem gui, palace 2: tianji[4]/quan, youbi, lucun, tianxi, tianguan, tiankong, kongwang, guchen, changsheng, boshi.boshi, jiangqian.jiesha, suijian.huiqi
- wu: stem jia, palace 1: ziwei[0], qingyang[6], tianyao, santai, enguang, fengge, taifu, feilian, nianjie, muyu, boshi.lishi, jiangqian.zaisha, suijian.sangmen
- wei: stem yi, palace 0: guandai, boshi.qinglong, jiangqian.tiansha, suijian.guansuo
- shen: stem bing, palace 11: pojun[2], bazuo, longchi, tianwu, linguan, boshi.xiaohao, jiangqian.zhibei, suijian.guanfu
- you: stem ding, palace 10: zuofu, tianyue, xianchi, yuede, diwang, boshi.jiangjun, jiangqian.xianchi, suijian.xiaohao
- xu: stem wu, palace 9: lianzhen[3]/ji, tianfu[0], wenchang[6]/ke, lingxing[0], tianxu, shuai, boshi.zoushu, jiangqian.yuesha, suijian.dahao
- hai: stem ji, palace 8: taiyin[0], tiankui, dikong, dijie, hongluan, tiancai, tianshou, bing, boshi.feilian, jiangqian.wangshen, suijian.longde
""",
    "2082-09-19 16:30 female, leap month": """
- lunar date: year 2082, month 7 (leap), day 27; lunar four pillars: ren-yin ji-you geng-yin jia-shen
- bureau wood3, life palace chou, body palace si, life master jumen, body master tianliang
- zi: stem ren, palace 1: qisha[1], wenqu[2], qingyang[6], yinsha, yang, boshi.guanfu, jiangqian.zaisha, suijian.diaoke
- chou: stem gui, palace 0: hongluan, santai, bazuo, tiangui, guasu, tai, boshi.fubing, jiangqian.tiansha, suijian.bingfu
- yin: stem ren, palace 11: lianzhen[0], wenchang[6], jieshen, taifu, jielu, jue, boshi.dahao, jiangqian.zhibei, suijian.suijian
- mao: stem gui, palace 10: youbi, tiankui, dikong, xianchi, enguang, tiancai, tiankong, kongwang, mu, boshi.bingfu, jiangqian.xianchi, suijian.huiqi
- chen: stem jia, palace 9: pojun[1], xunkong, tianxing, tianku, si, boshi.xishen, jiangqian.yuesha, suijian.sangmen
- si: stem yi, palace 8: tiantong[0], tianyue, guchen, bing, boshi.feilian, jiangqian.wangshen, suijian.guansuo
- wu: stem bing, palace 7: wuqu[1]/ji, tianfu[1], longchi, tianfu_fortune, tianshang, shuai, boshi.zoushu, jiangqian.jiangxing, suijian.guanfu
- wei: stem ding, palace 6: taiyang[2], taiyin[5], dijie, tianxi, tianshou, tianyue_month, yuede, diwang, boshi.jiangjun, jiangqian.panan, suijian.xiaohao
- shen: stem wu, palace 5: tanlang[4], tianma, tianyao, fengge, tianxu, tianshi, nianjie, linguan, boshi.xiaohao, jiangqian.suiyi, suijian.dahao
- you: stem ji, palace 4: tianji[1], jumen[0], huoxing[2], tianchu, posui, guandai, boshi.qinglong, jiangqian.xishen, suijian.longde
- xu: stem geng, palace 3: ziwei[2]/quan, tianxiang[2], tuoluo[0], fenggao, huagai, tianguan, feilian, muyu, boshi.lishi, jiangqian.huagai, suijian.baihu
- hai: stem xin, palace 2: tianliang[6]/lu, zuofu/ke, lucun, lingxing[3], tianwu, tiande, changsheng, boshi.boshi, jiangqian.jiesha, suijian.tiande
""",
}


def void_branches(stem: int, branch: int) -> tuple[int, int]:
    """(principal, secondary) void branch of a year pillar."""
    k = (6 * stem - 5 * branch + 60) % 60 // 10
    pair = (10 - 2 * k, 11 - 2 * k)
    return pair if stem % 2 == 0 else pair[::-1]


class Chart:
    """One worked example: its rule input values and, per star, (branch, level, transform)."""

    def __init__(self, label: str, text: str):
        lines = [line[2:] for line in text.strip().splitlines()]
        date = re.fullmatch(r"lunar date: year \d+, month (\d+)( \(leap\))?, day (\d+); "
                            r"lunar four pillars: (\w+)-(\w+) \S+ \S+ \w+-(\w+)", lines[0])
        month, leap, day, year_stem, year_branch, hour_branch = date.groups()
        month, day = int(month), int(day)
        if leap and day >= 16:  # a leap month counts as the next month from its 16th day on
            month += 1
        anchors = re.fullmatch(r"bureau (\w+), life palace (\w+), body palace (\w+), "
                               r"life master (\w+), body master (\w+)", lines[1])
        bureau, life, body, self.life_master, self.body_master = anchors.groups()

        self.stars: dict[str, tuple[int, int, str | None]] = {}
        self.listed: list[str] = []
        for line in lines[2:]:
            branch, stars = re.fullmatch(r"(\w+): stem \w+, palace \d+: (.*)", line).groups()
            for item in stars.split(", "):
                key, level, transform = re.fullmatch(r"([\w.]+)(?:\[(\d)\])?(?:/(\w+))?", item).groups()
                self.listed.append(key)
                self.stars[key] = (BRANCHES.index(branch), -1 if level is None else int(level), transform)

        ys, yb = STEMS.index(year_stem), BRANCHES.index(year_branch)
        zheng_kong, fu_kong = void_branches(ys, yb)
        self.values = {
            "lunar.year_stem": ys, "lunar.year_branch": yb,
            "lunar.month_index": month - 1, "lunar.day_index": day - 1,
            "lunar.hour_branch": BRANCHES.index(hour_branch),
            "lunar.zheng_kong": zheng_kong, "lunar.fu_kong": fu_kong,
            "anchor.bureau": BUREAUS.index(bureau),
            "anchor.ziwei": self.stars["ziwei"][0], "anchor.tianfu": self.stars["tianfu"][0],
            "anchor.life": BRANCHES.index(life), "anchor.body": BRANCHES.index(body),
            "birth.gender": 1 if "female" in label else 0,
        }


CHARTS = {label: Chart(label, text) for label, text in EXAMPLES.items()}


@pytest.fixture(params=CHARTS, ids=str)
def chart(request) -> Chart:
    return CHARTS[request.param]


def test_example_lists_every_natal_star_once(chart):
    assert sorted(chart.listed) == sorted(NATAL_KEYS)


def test_example_places_every_natal_star(chart):
    misplaced = {}
    for key in NATAL_KEYS:
        expected = chart.stars[key][0]
        actual = lookup(RULES[key, "option1"], chart.values)
        if actual != expected:
            misplaced[key] = (BRANCHES[expected], BRANCHES[actual])
    assert misplaced == {}


def test_example_brightness_of_every_natal_star(chart):
    wrong = {}
    for key in NATAL_KEYS:
        branch, expected, _ = chart.stars[key]
        if ROWS[key, "option1"][branch] != expected:
            wrong[key] = (expected, ROWS[key, "option1"][branch])
    assert wrong == {}


def test_example_birth_year_transforms(chart):
    stem = STEMS[chart.values["lunar.year_stem"]]
    listed = {transform: key for key, (_, _, transform) in chart.stars.items() if transform}
    assert TRANSFORMS[stem, "option1"] == tuple(listed[kind] for kind in ("lu", "quan", "ke", "ji"))
    assert len(listed) == 4


def test_example_life_and_body_masters(chart):
    table = MASTERS[0]
    assert table["life"][chart.values["anchor.life"]] == chart.life_master
    assert table["body"][chart.values["lunar.year_branch"]] == chart.body_master


# ---------------------------------------------------------------------------
# The variants, each on a case where it departs from the traditional rule
# ---------------------------------------------------------------------------

# (star, option, input values, traditional branch, variant branch)
VARIANT_CASES = [
    ("tiankui", "option2", {"lunar.year_stem": 6}, "chou", "wu"),
    ("tianyue", "option2", {"lunar.year_stem": 6}, "wei", "yin"),
    ("flow.tiankui", "option2", {"lunar.year_stem": 6}, "chou", "wu"),
    ("flow.tianyue", "option2", {"lunar.year_stem": 6}, "wei", "yin"),
    # A yi-si year male: huoxing starts at mao and counts the chen hour backward -> hai.
    ("huoxing", "option2", {"lunar.year_stem": 1, "birth.gender": 0, "lunar.year_branch": 5,
                            "lunar.hour_branch": 4}, "wei", "hai"),
    # A jia-zi year female: lingxing starts at xu and counts the yin hour backward -> shen.
    ("lingxing", "option2", {"lunar.year_stem": 0, "birth.gender": 1, "lunar.year_branch": 0,
                             "lunar.hour_branch": 2}, "zi", "shen"),
    # A yang-year female with the life palace at zi: tianshang in the health palace (wei),
    # tianshi in the friends palace (si).
    ("tianshang", "option2", {"anchor.life": 0, "lunar.year_stem": 0, "birth.gender": 1}, "si", "wei"),
    ("tianshi", "option2", {"anchor.life": 0, "lunar.year_stem": 0, "birth.gender": 1}, "wei", "si"),
    # jia-zi: principal void xu, secondary hai.
    ("xunkong", "option2", {"lunar.zheng_kong": 10, "lunar.fu_kong": 11}, "xu", "hai"),
    # earth5, yang-year male: changsheng at yin instead of shen.
    ("changsheng", "option2", {"anchor.bureau": 3, "lunar.year_stem": 0, "birth.gender": 0}, "shen", "yin"),
    ("yang", "option2", {"anchor.bureau": 3, "lunar.year_stem": 0, "birth.gender": 0}, "wei", "chou"),
    # Solar year pillar: born after the lunar new year (lunar jia-zi) but before lichun (solar gui-hai).
    ("hongluan", "option3", {"lunar.year_branch": 0, "solar.year_branch": 11}, "mao", "chen"),
    ("lucun", "option3", {"lunar.year_stem": 0, "solar.year_stem": 9}, "yin", "zi"),
    ("xunkong", "option3", {"lunar.zheng_kong": 10, "solar.zheng_kong": 1}, "xu", "chou"),
]


@pytest.mark.parametrize(("key", "option", "values", "traditional", "variant"), VARIANT_CASES,
                         ids=[f"{case[0]}/{case[1]}" for case in VARIANT_CASES])
def test_variant_departs_from_the_traditional_rule(key, option, values, traditional, variant):
    assert BRANCHES[lookup(RULES[key, "option1"], values)] == traditional
    assert BRANCHES[lookup(RULES[key, option], values)] == variant


def test_transform_variants_change_only_ke_and_ji_of_geng_and_ke_of_ren():
    assert TRANSFORMS["geng", "option2"] == ("taiyang", "wuqu", "tiantong", "taiyin")
    assert TRANSFORMS["ren", "option2"] == ("tianliang", "ziwei", "tianfu", "wuqu")
