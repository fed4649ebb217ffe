"""The chart patterns (格局) of the default school, written for profiles/generate_default.py.

Each pattern is a condition tree over the stars around the judged palace P:
regions P (本宫), O (对宫), T4/T8 (三合), T, S4 (三方四正), F (夹), A (暗合), P-1, P+1,
Bd (身宫) and literal branches; operators and, or, not, at_least, at, any, count, flank,
empty, palace_in, bright_le, bright_ge, same, clause and formed. LU QUAN KE JI name the star
that carries the birth-year transform. Option1 is the primary definition, further options
are the school variants in the order the tradition lists them.
"""

from __future__ import annotations

from dataclasses import dataclass, field

PATTERNS_FILE = "patterns.toml"

SETS = {
    "SHA4": ["qingyang", "tuoluo", "huoxing", "lingxing"],
    "KJ": ["dikong", "dijie"],
    "SHA6": ["SHA4", "KJ"],
    "KW": ["xunkong", "jielu", "kongwang"],
    "LIUJI": ["zuofu", "youbi", "wenchang", "wenqu", "tiankui", "tianyue"],
    "TAOHUA": ["hongluan", "tianxi", "tianyao", "xianchi"],
    "LUX": ["lucun", "LU"],
    "TRIO": ["LU", "QUAN", "KE"],
    "BAD": ["SHA6", "JI"],
    "GOOD": ["LIUJI", "lucun", "LU", "QUAN", "KE"],
}

S4P = ["O", "T4", "T8"]  # 三方四正 without the palace itself (朝垣)
PO = ["P", "O"]


def AND(*xs): return ["and", *xs]
def OR(*xs): return ["or", *xs]
def NOT(x): return ["not", x]
def at(star, region="P"): return ["at", star, region]
def ats(stars, region="P"): return [at(s, region) for s in stars]
def any_(stars, region): return ["any", stars, region]
def count(stars, region, n): return ["count", stars, region, n]
def flank(a, b): return ["flank", a, b]
def empty(region="P"): return ["empty", region]
def palace_in(*branches): return ["palace_in", *branches]
def le(star, n): return ["bright_le", star, n]
def ge(star, n): return ["bright_ge", star, n]
def same(a, b): return ["same", a, b]
def formed(key): return ["formed", key]


G = ["clause", "G"]
G2 = ["clause", "G2"]
STD = ["clause", "STD"]
BAD_P = any_("BAD", "P")

CLAUSES = {
    "G": any_("GOOD", "S4"),      # 吉星加会
    "G2": count("GOOD", "S4", 2),  # two or more lucky stars
    "STD": any_("BAD", "S4"),     # the standard breaking: 煞 or 化忌 in 三方四正
}


@dataclass
class Option:
    when: list
    brk: list | None = None
    mitig: list | None = None
    palaces: tuple[int, ...] = (0,)


@dataclass
class Pattern:
    key: str
    hans: str
    hant: str
    en: str
    kind: str
    primary: Option
    variants: list[Option] = field(default_factory=list)


def P(key, hans, hant, en, kind, when, brk=None, mitig=None, palaces=(0,), variants=()):
    return Pattern(key, hans, hant, en, kind, Option(when, brk, mitig, palaces), list(variants))


def V(when, brk=None, mitig=None, palaces=(0,)):
    return Option(when, brk, mitig, palaces)


A, I, M = "auspicious", "inauspicious", "mixed"
MAJORS = ["ziwei", "tianji", "taiyang", "wuqu", "tiantong", "lianzhen", "tianfu", "taiyin",
          "tanlang", "jumen", "tianxiang", "tianliang", "qisha", "pojun"]


def lu_ma(regions, extra_break):
    """禄马交驰 at one of the given single-palace regions: the horse shares it with a 禄."""
    when = OR(*(AND(at("tianma", r), any_("LUX", r)) for r in regions))
    brk = OR(*(AND(at("tianma", r), any_("LUX", r), any_(extra_break, r)) for r in regions))
    return when, brk


LU_MA_BREAK = ["KW", "KJ", "JI", "qingyang", "huoxing"]
_lm_when, _lm_break = lu_ma(PO, LU_MA_BREAK)
_lm1_when, _lm1_break = lu_ma(["P", "O", "T4", "T8"], LU_MA_BREAK)

PATTERNS = [
    # 紫微 and 天府
    P("zi_fu_tong_gong", "紫府同宫", "紫府同宮", "Emperor and Treasury together", A,
      AND(*ats(["ziwei", "tianfu"]), G), STD,
      variants=[V(AND(*ats(["ziwei", "tianfu"])), STD)]),
    P("zi_fu_chao_yuan", "紫府朝垣", "紫府朝垣", "Emperor and Treasury pay court", A,
      AND(at("ziwei", S4P), at("tianfu", S4P),
          OR(at("tianxiang"), AND(palace_in("yin", "shen"), at("lianzhen"))), G), STD,
      variants=[V(AND(at("ziwei", S4P), at("tianfu", S4P), G), STD),
                V(AND(at("ziwei", "S4"), at("tianfu", "S4"),
                      NOT(AND(*ats(["ziwei", "tianfu"]))), G), STD)]),
    P("tian_fu_chao_yuan", "天府朝垣", "天府朝垣", "Treasury in the Qian palace", A,
      AND(palace_in("xu"), at("tianfu"), G), STD,
      variants=[V(AND(palace_in("xu"), at("tianfu"), G, any_(["zuofu", "youbi"], "P")), STD)]),
    P("jun_chen_qing_hui", "君臣庆会", "君臣慶會", "Sovereign and ministers rejoice", A,
      AND(at("ziwei"), at("zuofu", "S4"), at("youbi", "S4"), NOT(STD)),
      variants=[V(AND(*ats(["ziwei", "zuofu", "youbi"]), NOT(STD))),
                V(AND(at("ziwei"),
                      OR(AND(*ats(["zuofu", "youbi"], "S4")),
                         AND(*ats(["wenchang", "wenqu"], "S4")),
                         AND(*ats(["tiankui", "tianyue"], "S4"))), NOT(STD)))]),
    P("fu_bi_gong_zhu", "辅弼拱主", "輔弼拱主", "Assistants attend the emperor", A,
      AND(at("ziwei"), at("zuofu", ["S4", "F"]), at("youbi", ["S4", "F"])), STD),
    P("fu_xiang_chao_yuan", "府相朝垣", "府相朝垣", "Treasury and Seal pay court", A,
      AND(at("tianfu", "T4"), G), STD,
      variants=[V(AND(at("tianfu", "T4"), G, empty()), STD),
                V(AND(*ats(["tianfu", "tianxiang"], "S4"),
                      OR(at("tianfu"), at("tianxiang")), G), STD)]),
    P("zi_fu_jia_ming", "紫府夹命", "紫府夾命", "Emperor and Treasury flank life", A,
      flank("ziwei", "tianfu"), BAD_P),
    P("ji_xiang_li_ming", "极向离明", "極向離明", "Pole star faces Li", A,
      AND(palace_in("wu"), at("ziwei"), NOT(STD)),
      variants=[V(AND(palace_in("wu"), at("ziwei"), G, NOT(any_("SHA4", "P"))))]),
    # 机 月 同 梁 巨
    P("ji_yue_tong_liang", "机月同梁", "機月同梁", "Clerk's configuration", A,
      AND(palace_in("yin", "shen"), *ats(["tianji", "taiyin", "tiantong", "tianliang"], "S4")), STD,
      variants=[V(AND(*ats(["tianji", "taiyin", "tiantong", "tianliang"], "S4")), STD)]),
    P("ji_liang_jia_hui", "机梁加会", "機梁加會", "Strategist and Shelter together", A,
      AND(*ats(["tianji", "tianliang"]), G), STD,
      variants=[V(AND(*ats(["tianji", "tianliang"])), STD)]),
    P("ju_ji_tong_lin", "巨机同临", "巨機同臨", "Gate and Mechanism at Mao", A,
      AND(palace_in("mao"), *ats(["tianji", "jumen"])), STD,
      variants=[V(AND(palace_in("mao", "you"), *ats(["tianji", "jumen"])), STD)]),
    P("ju_ri_tong_gong", "巨日同宫", "巨日同宮", "Sun lights the Gate", A,
      AND(palace_in("yin"), *ats(["taiyang", "jumen"])), any_("SHA6", "S4"),
      variants=[V(AND(palace_in("yin", "shen"), *ats(["taiyang", "jumen"])), any_("SHA6", "S4")),
                V(OR(AND(palace_in("yin"), *ats(["taiyang", "jumen"])),
                     AND(palace_in("shen"), empty(), *ats(["taiyang", "jumen"], "O"))),
                  any_("SHA6", "S4"))]),
    P("shi_zhong_yin_yu", "石中隐玉", "石中隱玉", "Jade hidden in stone", A,
      AND(palace_in("zi", "wu"), at("jumen"), any_("TRIO", "S4")),
      OR(any_("SHA4", "S4"), same("JI", "jumen"))),
    P("shou_xing_ru_miao", "寿星入庙", "壽星入廟", "Longevity star in its temple", A,
      AND(palace_in("wu"), at("tianliang"), G), STD),
    P("wen_liang_zhen_ji", "文梁振纪", "文梁振紀", "Scholar and Shelter uphold order", A,
      AND(*ats(["tianliang", "wenqu"]), le("tianliang", 1), le("wenqu", 1)), STD,
      variants=[V(AND(*ats(["tianliang", "wenchang"]), le("tianliang", 1), le("wenchang", 1)), STD),
                V(AND(palace_in("wu", "yin"), *ats(["tianliang", "wenqu"])), STD)]),
    # 太阳 and 太阴
    P("ri_zhao_lei_men", "日照雷门", "日照雷門", "Sun at the Thunder Gate", A,
      AND(palace_in("mao"), at("taiyang"), G), STD,
      variants=[V(AND(palace_in("mao"), at("taiyang"), G), STD, palaces=(0, 8))]),
    P("jin_can_guang_hui", "金灿光辉", "金燦光輝", "Golden radiance", A,
      AND(palace_in("wu"), at("taiyang"), G), STD,
      variants=[V(AND(palace_in("wu"), at("taiyang"), G2), STD)]),
    P("yue_lang_tian_men", "月朗天门", "月朗天門", "Bright moon at Heaven's Gate", A,
      AND(palace_in("hai"), at("taiyin"), G), STD),
    P("shui_cheng_gui_e", "水澄桂萼", "水澄桂萼", "Moon in clear water", A,
      AND(palace_in("zi"), at("taiyin"), G), STD,
      variants=[V(AND(palace_in("zi"), at("taiyin"), G), STD, palaces=(9,))]),
    P("ming_zhu_chu_hai", "明珠出海", "明珠出海", "Pearl leaves the sea", A,
      AND(palace_in("wei"), empty(), at("taiyang", "mao"), at("taiyin", "hai")), STD),
    P("ri_yue_bing_ming", "日月并明", "日月並明", "Sun and moon both bright", A,
      AND(*ats(["taiyang", "taiyin"], "S4"), le("taiyang", 1), le("taiyin", 1)), STD),
    P("dan_chi_gui_chi", "丹墀桂墀", "丹墀桂墀", "Red steps and cassia steps", A,
      AND(formed("ri_yue_bing_ming"),
          OR(AND(at("taiyang"), palace_in("chen", "si")), AND(at("taiyin"), palace_in("you", "xu")))),
      STD, variants=[V(formed("ri_yue_bing_ming"), STD)]),
    P("ri_yue_tong_lin", "日月同临", "日月同臨", "Sun and moon together", A,
      AND(OR(AND(*ats(["taiyang", "taiyin"])), AND(empty(), *ats(["taiyang", "taiyin"], "O"))),
          any_("TRIO", "S4")), STD),
    P("ri_yue_jia_ming", "日月夹命", "日月夾命", "Sun and moon flank life", A,
      AND(flank("taiyang", "taiyin"), NOT(any_("KW", "P")), any_("GOOD", "P")),
      any_(["qingyang", "tuoluo"], PO),
      variants=[V(AND(flank("taiyang", "taiyin"), NOT(any_("KW", "P"))),
                  any_(["qingyang", "tuoluo"], PO))]),
    P("ri_yue_jia_cai", "日月夹财", "日月夾財", "Sun and moon flank wealth", A,
      flank("taiyang", "taiyin"), BAD_P, palaces=(4,),
      variants=[V(AND(at("wuqu"), flank("taiyang", "taiyin")), BAD_P)]),
    P("ri_yue_zhao_bi", "日月照璧", "日月照璧", "Sun and moon light the wall", A,
      AND(*ats(["taiyang", "taiyin"])), BAD_P, palaces=(9,)),
    P("yang_liang_chang_lu", "阳梁昌禄", "陽梁昌祿", "Sun, Shelter, Literature, Wealth", A,
      AND(*ats(["taiyang", "tianliang", "wenchang"], "S4"), any_("LUX", "S4")), STD,
      variants=[V(AND(*ats(["taiyang", "tianliang", "wenchang", "lucun"], "S4")), STD),
                V(AND(*ats(["taiyang", "tianliang"], "S4"), any_(["wenchang", "wenqu"], "S4"),
                      any_("LUX", "S4")), STD)]),
    # 杀 破 狼, 廉贞, 武曲, 贪狼
    P("qi_sha_chao_dou", "七杀朝斗", "七殺朝斗", "General faces the Dipper", A,
      AND(palace_in("yin", "shen", "zi", "wu"), at("qisha"), G), STD,
      variants=[V(AND(palace_in("yin", "shen", "zi", "wu"), at("qisha")), STD),
                V(AND(palace_in("yin", "shen"), at("qisha"), G), STD)]),
    P("ying_xing_ru_miao", "英星入庙", "英星入廟", "Hero star in its temple", A,
      AND(palace_in("zi", "wu"), at("pojun")), STD),
    P("xiong_su_chao_yuan", "雄宿朝元", "雄宿朝元", "Heroic star pays court", A,
      AND(palace_in("yin", "shen"), at("lianzhen"), G, NOT(any_("SHA6", "S4"))),
      variants=[V(AND(palace_in("shen", "wei"), at("lianzhen"), G, NOT(any_("SHA6", "S4"))))]),
    P("tan_wu_tong_xing", "贪武同行", "貪武同行", "Greed and Martial together", A,
      AND(*ats(["wuqu", "tanlang"]), G),
      OR(any_("KJ", "P"), same("JI", "wuqu"), same("JI", "tanlang")),
      variants=[V(AND(*ats(["wuqu", "tanlang"]), G), STD)]),
    *[P(key, hans, hant, en, A,
        AND(*ats(["tanlang", fire]), le("tanlang", 1)),
        OR(same("JI", "tanlang"), any_("KJ", "P")),
        variants=[V(AND(at("tanlang"), at(fire, "S4"), le("tanlang", 1)),
                    OR(same("JI", "tanlang"), any_("KJ", "P"))),
                  V(AND(*ats(["tanlang", fire]), le("tanlang", 1), le(fire, 2)),
                    OR(same("JI", "tanlang"), any_("KJ", "P")))])
      for key, hans, hant, en, fire in (
          ("huo_tan", "火贪格", "火貪格", "Fire and Greed", "huoxing"),
          ("ling_tan", "铃贪格", "鈴貪格", "Bell and Greed", "lingxing"))],
    P("sha_po_lang", "杀破狼", "殺破狼", "General, Breaker, Wolf", M,
      AND(*ats(["qisha", "pojun", "tanlang"], "S4"))),
    # Transforms, 禄存 and 天马
    P("san_qi_jia_hui", "三奇加会", "三奇加會", "Three marvels meet", A,
      AND(*ats(["LU", "QUAN", "KE"], "S4")), OR(at("JI", "S4"), any_("KJ", "S4")),
      variants=[V(AND(at("KE"), at("LU", "T8"), at("QUAN", "T4")),
                  OR(at("JI", "S4"), any_("KJ", "S4")))]),
    P("quan_lu_sheng_feng", "权禄生逢", "權祿生逢", "Power and Wealth born together", A,
      AND(*ats(["LU", "QUAN"]), le("LU", 1), le("QUAN", 1)), STD),
    P("ke_quan_lu_jia", "科权禄夹", "科權祿夾", "Transforms flank life", A,
      OR(flank("LU", "QUAN"), flank("LU", "KE"), flank("QUAN", "KE")), BAD_P),
    P("lu_ma_jiao_chi", "禄马交驰", "祿馬交馳", "Wealth and Horse gallop together", A,
      _lm_when, _lm_break,
      variants=[V(_lm1_when, _lm1_break),
                V(OR(AND(any_("LUX", "P"), at("tianma", "O")), AND(at("tianma"), any_("LUX", "O"))),
                  any_(LU_MA_BREAK, PO))]),
    P("lu_ma_pei_yin", "禄马佩印", "祿馬佩印", "Wealth and Horse wear the Seal", A,
      AND(*ats(["tianma", "tianxiang"]), any_("LUX", "P")), BAD_P),
    P("lu_he_yuan_yang", "禄合鸳鸯", "祿合鴛鴦", "Paired wealth stars", A,
      OR(AND(at("lucun"), at("LU", PO)), AND(at("LU"), at("lucun", "O"))), any_(["KJ", "JI"], PO),
      variants=[V(AND(*ats(["lucun", "LU"])), any_(["KJ", "JI"], PO))]),
    P("shuang_lu_chao_yuan", "双禄朝垣", "雙祿朝垣", "Two wealth stars pay court", A,
      AND(*ats(["lucun", "LU"], "S4"), NOT(AND(*ats(["lucun", "LU"])))), any_(["KJ", "JI"], "S4"),
      variants=[V(AND(*ats(["lucun", "LU"], S4P)), any_(["KJ", "JI"], "S4"))]),
    P("ming_lu_an_lu", "明禄暗禄", "明祿暗祿", "Open and hidden wealth", A,
      OR(AND(at("LU"), at("lucun", "A")), AND(at("lucun"), at("LU", "A"))), BAD_P),
    P("ke_ming_lu_an", "科明禄暗", "科明祿暗", "Open fame, hidden wealth", A,
      AND(at("KE"), at("lucun", "A")), BAD_P,
      variants=[V(AND(at("KE"), any_("LUX", "A")), BAD_P)]),
    P("lu_wen_gong_ming", "禄文拱命", "祿文拱命", "Wealth and letters support life", A,
      AND(any_("LUX", "S4"), *ats(["wenchang", "wenqu"], "S4")), STD,
      variants=[V(AND(any_("LUX", ["S4", "F"]), *ats(["wenchang", "wenqu"], ["S4", "F"])), STD)]),
    # 辅弼, 昌曲, 魁钺 and other flanks
    P("zuo_you_jia_ming", "左右夹命", "左右夾命", "Assistants flank life", A,
      flank("zuofu", "youbi"), BAD_P),
    P("zuo_you_tong_gong", "左右同宫", "左右同宮", "Assistants together", A,
      AND(*ats(["zuofu", "youbi"])), BAD_P,
      variants=[V(OR(AND(*ats(["zuofu", "youbi"])), AND(*ats(["zuofu", "youbi"], "Bd"))),
                  OR(AND(*ats(["zuofu", "youbi"]), BAD_P),
                     AND(*ats(["zuofu", "youbi"], "Bd"), any_("BAD", "Bd"))))]),
    P("chang_qu_jia_ming", "昌曲夹命", "昌曲夾命", "Literary stars flank life", A,
      flank("wenchang", "wenqu"), BAD_P),
    P("wen_gui_wen_hua", "文桂文华", "文桂文華", "Literary stars together", A,
      AND(*ats(["wenchang", "wenqu"])), STD,
      variants=[V(OR(AND(*ats(["wenchang", "wenqu"])), AND(*ats(["wenchang", "wenqu"], "Bd"))),
                  STD)]),
    P("wen_xing_gong_ming", "文星拱命", "文星拱命", "Literary stars support life", A,
      AND(*ats(["wenchang", "wenqu"], "S4"), NOT(AND(*ats(["wenchang", "wenqu"])))), STD),
    P("kui_yue_gong_ming", "魁钺拱命", "魁鉞拱命", "Nobles support life", A,
      AND(*ats(["tiankui", "tianyue"], "S4")), STD),
    P("zuo_gui_xiang_gui", "坐贵向贵", "坐貴向貴", "Sit with a noble, face a noble", A,
      OR(AND(at("tiankui"), at("tianyue", "O")), AND(at("tianyue"), at("tiankui", "O"))), STD),
    P("kui_yue_jia_ming", "魁钺夹命", "魁鉞夾命", "Nobles flank life", A,
      flank("tiankui", "tianyue"), BAD_P),
    P("cai_yin_jia_yin", "财荫夹印", "財蔭夾印", "Wealth and Shelter flank the Seal", A,
      AND(at("tianxiang"), any_("LUX", "P-1")), BAD_P),
    P("yang_ren_ru_miao", "羊刃入庙", "羊刃入廟", "Blade star in its temple", A,
      AND(palace_in("chen", "xu", "chou", "wei"), at("qingyang"), G),
      OR(at("JI"), any_("KJ", "P"))),
    P("ma_tou_dai_jian", "马头带箭", "馬頭帶箭", "Arrow at the horse's head", A,
      AND(palace_in("wu"), at("qingyang"), OR(AND(*ats(["tiantong", "taiyin"])), at("tanlang"))),
      OR(at("JI"), any_("KJ", "P"))),
    # Mixed
    P("ming_wu_zheng_yao", "命无正曜", "命無正曜", "Life palace without a major star", M,
      empty(), mitig=AND(G2, NOT(any_("SHA6", "P")))),
    # Inauspicious
    P("ri_yue_fan_bei", "日月反背", "日月反背", "Sun and moon turn their backs", I,
      AND(*ats(["taiyang", "taiyin"], "S4"), ge("taiyang", 5), ge("taiyin", 5)),
      variants=[V(AND(*ats(["taiyang", "taiyin"], "S4"), ge("taiyang", 4), ge("taiyin", 4))),
                V(OR(AND(at("taiyang"), ge("taiyang", 5)), AND(at("taiyin"), ge("taiyin", 5)))),
                # The modern rescue by a transform on either luminary (lucun beside one is not
                # expressible as a position and is left out).
                V(AND(*ats(["taiyang", "taiyin"], "S4"), ge("taiyang", 5), ge("taiyin", 5)),
                  mitig=OR(*(same(t, s) for t in ("LU", "QUAN", "KE")
                             for s in ("taiyang", "taiyin"))))]),
    P("ri_yue_cang_hui", "日月藏辉", "日月藏輝", "Sun and moon hide their light", I,
      AND(formed("ri_yue_fan_bei"), at("jumen", "S4"))),
    P("ji_ju_mao_you", "极居卯酉", "極居卯酉", "Pole star in Mao or You", I,
      AND(palace_in("mao", "you"), *ats(["ziwei", "tanlang"]),
          any_(["SHA6", "KW", "JI", "tianxing"], "S4"),
          NOT(OR(same("QUAN", "ziwei"), same("KE", "ziwei"), same("LU", "tanlang"),
                 same("QUAN", "tanlang"), at("lucun"),
                 any_(["huoxing", "lingxing", "zuofu", "youbi", "wenchang", "wenqu"], "S4"))))),
    P("xing_qiu_jia_yin", "刑囚夹印", "刑囚夾印", "Punisher and Prisoner hold the Seal", I,
      AND(*ats(["lianzhen", "tianxiang", "qingyang"])),
      variants=[V(AND(*ats(["lianzhen", "tianxiang", "tianxing"])))]),
    P("xing_ji_jia_yin", "刑忌夹印", "刑忌夾印", "Blade and Taboo flank the Seal", I,
      AND(at("tianxiang"), flank("qingyang", "JI")),
      variants=[V(AND(at("tianxiang"), OR(flank("qingyang", "JI"), flank("tianxing", "JI")))),
                V(AND(at("tianxiang"), OR(flank("qingyang", "JI"), flank("qingyang", "tuoluo"))))]),
    P("yang_tuo_jia_ji", "羊陀夹忌", "羊陀夾忌", "Blade and Spinner flank the Taboo", I,
      AND(at("JI"), at("lucun")),
      variants=[V(AND(at("JI"), at("lucun", "O")))]),
    P("yang_tuo_jia_ming", "羊陀夹命", "羊陀夾命", "Blade and Spinner flank life", I,
      at("lucun"), mitig=AND(any_(["LU", "QUAN"], "S4"), NOT(any_("KJ", "S4")))),
    P("huo_ling_jia_ming", "火铃夹命", "火鈴夾命", "Fire and Bell flank life", I,
      flank("huoxing", "lingxing")),
    P("kong_jie_jia_ming", "空劫夹命", "空劫夾命", "Void and Robbery flank life", I,
      flank("dikong", "dijie")),
    P("ming_li_feng_kong", "命里逢空", "命裡逢空", "Void in the life palace", I,
      at("dikong"), mitig=G2,
      variants=[V(at("tiankong"), mitig=G2), V(at("dijie"), mitig=G2),
                V(any_("KW", "P"), mitig=G2)]),
    P("lu_shang_mai_shi", "路上埋尸", "路上埋屍", "Corpse by the roadside", I,
      AND(*ats(["lianzhen", "qisha"]), OR(any_("SHA4", "P"), same("JI", "lianzhen"))),
      variants=[V(AND(*ats(["lianzhen", "qisha"]))),
                V(AND(*ats(["lianzhen", "qisha"]), OR(any_("SHA4", "S4"), same("JI", "lianzhen"))))]),
    P("fan_shui_tao_hua", "泛水桃花", "泛水桃花", "Peach blossom adrift", I,
      AND(palace_in("zi", "hai"), at("tanlang"), any_(["qingyang", "tuoluo"], "P")),
      mitig=any_("GOOD", "P"),
      variants=[V(AND(palace_in("zi", "hai"), at("tanlang")), mitig=any_("GOOD", "P")),
                V(AND(palace_in("zi"), at("tanlang"), any_(["qingyang", "tuoluo"], "P")),
                  mitig=any_("GOOD", "P")),
                V(AND(palace_in("zi", "hai"), at("tanlang"),
                      any_(["qingyang", "tuoluo", "TAOHUA"], "P")), mitig=any_("GOOD", "P"))]),
    P("feng_liu_cai_zhang", "风流彩杖", "風流彩杖", "Romance and the rod", I,
      AND(palace_in("yin"), *ats(["tanlang", "tuoluo"])),
      variants=[V(AND(palace_in("yin"), *ats(["tanlang", "tianxing"]))),
                V(AND(palace_in("yin"), *ats(["tanlang", "qingyang"])))]),
    P("lu_feng_chong_po", "禄逢冲破", "祿逢沖破", "Wealth struck and broken", I,
      AND(any_("LUX", "P"), any_(["KJ", "KW", "JI"], PO))),
    P("liang_chong_hua_gai", "两重华盖", "兩重華蓋", "Double canopy", I,
      AND(*ats(["lucun", "LU"]), any_("KJ", "P")),
      variants=[V(AND(*ats(["lucun", "LU"]), any_(["KJ", "KW", "tiankong"], "S4")))]),
    P("ma_luo_kong_wang", "马落空亡", "馬落空亡", "Horse falls into the void", I,
      AND(at("tianma"), any_("KW", "P")),
      variants=[V(AND(at("tianma"), any_(["KW", "KJ", "tiankong"], "P")))]),
    P("sheng_bu_feng_shi", "生不逢时", "生不逢時", "Born out of season", I,
      AND(at("lianzhen"), any_("KW", "P")),
      variants=[V(AND(at("lianzhen"), any_(["KW", "KJ"], "P"))),
                V(AND(OR(*(AND(at(s), ge(s, 6)) for s in MAJORS)), any_("KW", "P")))]),
    P("cai_yu_qiu_chou", "财与囚仇", "財與囚仇", "Wealth at odds with the Prisoner", I,
      OR(AND(at("wuqu"), at("lianzhen", "Bd")), AND(at("lianzhen"), at("wuqu", "Bd"))),
      variants=[V(AND(OR(AND(at("wuqu"), at("lianzhen", "Bd")),
                         AND(at("lianzhen"), at("wuqu", "Bd"))),
                      OR(ge("wuqu", 5), ge("lianzhen", 5), same("JI", "wuqu"),
                         same("JI", "lianzhen"))))]),
    P("ling_chang_tuo_wu", "铃昌陀武", "鈴昌陀武", "Bell, Literature, Spinner, Martial", I,
      AND(at("wuqu"), *ats(["lingxing", "wenchang", "tuoluo"], "S4")),
      variants=[V(AND(*ats(["wuqu", "lingxing", "wenchang", "tuoluo"]))),
                V(AND(*ats(["wuqu", "lingxing", "wenchang", "tuoluo"], "S4")))]),
    P("ju_huo_qing_yang", "巨火擎羊", "巨火擎羊", "Gate, Fire and Blade", I,
      AND(at("jumen"), *ats(["huoxing", "qingyang"], "S4")),
      variants=[V(AND(*ats(["jumen", "huoxing", "qingyang"]))),
                V(AND(at("jumen"), *ats(["lingxing", "qingyang"], "S4")))]),
    P("zhong_shui_chao_dong", "众水朝东", "眾水朝東", "Waters flow east", I,
      AND(palace_in("yin", "mao"), *ats(["pojun", "wenqu"])),
      variants=[V(AND(palace_in("yin", "mao"), at("pojun"), any_(["wenqu", "wenchang"], "P")))]),
    P("qing_yang_xian_di", "擎羊陷地", "擎羊陷地", "Blade in a fallen palace", I,
      AND(palace_in("zi", "mao", "wu", "you"), at("qingyang")),
      mitig=OR(formed("ma_tou_dai_jian"), G2)),
]


def _value(x) -> str:
    if isinstance(x, list):
        return "[" + ", ".join(_value(v) for v in x) + "]"
    if isinstance(x, int):
        return str(x)
    assert all(ch.isprintable() and ch not in '"\\' for ch in x), x
    return f'"{x}"'


def render_patterns(header: str, void_stars: tuple[str, ...] = tuple(SETS["KW"])) -> str:
    """The pattern file: named sets, named clauses, then every option of every pattern.
    `void_stars` are the members of the void set KW, which differ between schools."""
    out = [
        "# Chart patterns: conditions on the stars around the judged palace (see\n"
        "# profiles/default_patterns.py for the vocabulary); option1 is the primary reading.\n",
        header,
        "format_version = 1\n\n[sets]\n",
    ]
    sets = {**SETS, "KW": list(void_stars)}
    out += [f"{name} = {_value(members)}\n" for name, members in sets.items()]
    out.append("\n[clauses]\n")
    out += [f"{name} = {_value(expr)}\n" for name, expr in CLAUSES.items()]
    for pattern in PATTERNS:
        for n, option in enumerate([pattern.primary, *pattern.variants], start=1):
            out.append(
                f"\n[[patterns]]  # {pattern.hans}\n"
                f"key = {_value(pattern.key)}\n"
                f"option = \"option{n}\"\n"
                f"names = {{ \"zh-Hans\" = {_value(pattern.hans)}, \"zh-Hant\" = {_value(pattern.hant)},"
                f" en = {_value(pattern.en)} }}\n"
                f"kind = {_value(pattern.kind)}\n")
            if option.palaces != (0,):
                out.append(f"palaces = {_value(list(option.palaces))}\n")
            out.append(f"when = {_value(option.when)}\n")
            if option.brk is not None:
                out.append(f"break = {_value(option.brk)}\n")
            if option.mitig is not None:
                out.append(f"mitigate = {_value(option.mitig)}\n")
    return "".join(out)
