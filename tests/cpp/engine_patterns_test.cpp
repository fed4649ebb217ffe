/*
 * Checks the pattern evaluator against fixed births and against an exhaustive sweep. One shared
 * context built from the default profile supplies the ruleset, the star registry and the compiled
 * pattern set. chart_of draws a chart from a lunar birth, and formed turns the evaluator's hits
 * into a map from pattern key to its broken marker and breaking stars. The first test compares six
 * births with exact expected maps. The second walks every lunar birth, records per-pattern stem,
 * branch and year-branch bitmasks and formation counts in Seen, then checks those against the
 * Reach facts and a few formation rates.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/data_catalog.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/patterns/evaluate_patterns.hpp"
#include "lunar_facts.hpp"

namespace vorlix::ziwei {
namespace {

// Function-local statics build the catalog and context once, on first call, and every test in this
// file shares them. The catalog is declared first, so it is constructed before the context that
// reads it and outlives it.
const ZiweiContext& default_context() {
    static const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    static const ZiweiContext context(catalog);
    return context;
}

NatalChart chart_of(const ZiweiContext& context, int cycle, int month, int day, int hour) {
    NatalChart chart;
    // EXPECT is used because ASSERT cannot return from a non-void function. On failure the error
    // is recorded and the default-constructed chart is returned, so later checks still run.
    EXPECT_EQ(testing::lunar_chart(cycle, month, day, hour, context.ruleset(), &chart), kStatusOk);
    return chart;
}

// Formed patterns of a chart as "key" or "key!" (broken), with breaking stars after a colon.
std::map<std::string, std::string> formed(const ZiweiContext& context, const NatalChart& chart) {
    // A hit's breaking stars are a contiguous slice of result.stars: breaker_first is where it
    // starts and breaker_count how many it holds. Each is mapped back to its registry key, and the
    // keys are joined with commas in stored order. For example, breaker_first 4 with breaker_count
    // 2 joins the keys of stars[4] and stars[5] as "a,b". An unbroken hit maps to "", and a broken
    // hit with no breakers maps to "broken:". The map is keyed by pattern key, so if one pattern
    // hit twice, only the last entry would remain.
    PatternResult result;
    EXPECT_EQ(evaluate_patterns(context.patterns(), context.ruleset(), chart, &result), kStatusOk);
    std::map<std::string, std::string> out;
    for (const PatternHit& hit : result.hits) {
        std::string breakers;
        for (std::uint32_t i = 0; i < hit.breaker_count; ++i) {
            breakers +=
                (i ? "," : "") + context.registry().at(result.stars[hit.breaker_first + i]).key;
        }
        out[context.patterns().patterns[hit.pattern].key] = hit.broken ? "broken:" + breakers : "";
    }
    return out;
}

// One worked birth: cycle, month, day and hour as passed to lunar_chart, the exact map that formed
// must return, and keys that must be absent. The label tags every failure message.
struct ExampleCase {
    int cycle, month, day, hour;
    std::map<std::string, std::string> forms;  // key -> "" or "broken:" + breaking stars
    std::vector<std::string> must_not;
    const char* label;
};

// The six worked births of the pattern reference: exactly these patterns form.
TEST(Patterns, WorkedExamplesFormExactlyTheListedPatterns) {
    const ZiweiContext& context = default_context();
    // must_not adds nothing to the exact map comparison, since any extra key already fails it.
    // What it adds is a failure message naming each forbidden key.
    const ExampleCase cases[] = {
        {52,
         6,
         10,
         0,
         {{"ming_zhu_chu_hai", "broken:dikong,dijie"},
          {"ri_yue_bing_ming", "broken:dikong,dijie"},
          {"ming_wu_zheng_yao", ""}},
         {"yue_lang_tian_men", "ri_zhao_lei_men", "ri_yue_fan_bei", "ri_yue_tong_lin",
          "dan_chi_gui_chi", "ji_yue_tong_liang", "ming_li_feng_kong", "kong_jie_jia_ming"},
         "E1 bing-chen 6/10 zi"},
        {0,
         3,
         6,
         2,
         {{"zi_fu_tong_gong", ""},
          {"jun_chen_qing_hui", ""},
          {"fu_bi_gong_zhu", ""},
          {"lu_ma_jiao_chi", ""},
          {"shuang_lu_chao_yuan", ""},
          {"lu_wen_gong_ming", ""},
          {"wen_xing_gong_ming", ""},
          {"yang_tuo_jia_ming", ""},
          {"lu_feng_chong_po", ""}},
         {"zi_fu_chao_yuan", "fu_xiang_chao_yuan", "qi_sha_chao_dou", "lu_ma_pei_yin",
          "lu_he_yuan_yang", "san_qi_jia_hui", "zuo_you_jia_ming"},
         "E2 jia-zi 3/6 yin"},
        {0,
         11,
         8,
         11,
         {{"tan_wu_tong_xing", ""},
          {"huo_tan", ""},
          {"san_qi_jia_hui", ""},
          {"sha_po_lang", ""},
          {"ri_yue_jia_ming", "broken:tuoluo"},
          {"zuo_you_jia_ming", "broken:tuoluo,huoxing"},
          {"kui_yue_gong_ming", "broken:tuoluo,huoxing,lingxing"},
          {"zuo_gui_xiang_gui", "broken:tuoluo,huoxing,lingxing"}},
         {"ri_yue_jia_cai", "ling_tan", "yang_tuo_jia_ming", "lu_ma_jiao_chi", "chang_qu_jia_ming",
          "kui_yue_jia_ming", "ke_quan_lu_jia"},
         "E3 jia-zi 11/8 hai"},
        {48,
         5,
         10,
         3,
         {{"ri_zhao_lei_men", ""},
          {"yang_liang_chang_lu", ""},
          {"ri_yue_bing_ming", ""},
          {"shuang_lu_chao_yuan", ""},
          {"lu_wen_gong_ming", ""},
          {"wen_xing_gong_ming", ""},
          {"lu_feng_chong_po", ""}},
         {"dan_chi_gui_chi", "wen_liang_zhen_ji", "wen_gui_wen_hua", "ming_lu_an_lu",
          "lu_he_yuan_yang", "san_qi_jia_hui", "yue_lang_tian_men", "ming_zhu_chu_hai"},
         "E4 ren-zi 5/10 mao"},
        {12,
         2,
         4,
         9,
         {{"xing_qiu_jia_yin", ""},
          {"qing_yang_xian_di", ""},
          {"cai_yin_jia_yin", "broken:qingyang,lianzhen"}},
         {"ma_tou_dai_jian", "yang_ren_ru_miao", "xing_ji_jia_yin", "lu_shang_mai_shi",
          "yang_tuo_jia_ji", "zi_fu_chao_yuan"},
         "E5 bing-zi 2/4 you"},
        {0,
         11,
         6,
         1,
         {{"ri_yue_fan_bei", ""},
          {"ri_yue_cang_hui", ""},
          {"kong_jie_jia_ming", ""},
          {"ke_quan_lu_jia", "broken:lingxing,taiyang"}},
         {"ri_yue_bing_ming", "ming_li_feng_kong", "ming_wu_zheng_yao", "shi_zhong_yin_yu",
          "ju_huo_qing_yang", "yang_tuo_jia_ji", "zuo_you_jia_ming"},
         "E6 jia-zi 11/6 chou"},
    };
    for (const ExampleCase& c : cases) {
        const auto found = formed(context, chart_of(context, c.cycle, c.month, c.day, c.hour));
        // Map equality compares both the key set and each broken/breakers string. A missing
        // pattern, an extra pattern and a different set or order of breakers all fail here.
        EXPECT_EQ(found, c.forms) << c.label;
        for (const std::string& key : c.must_not)
            EXPECT_EQ(found.count(key), 0u) << c.label << " " << key;
    }
}

// What the sweep records per pattern: the year stems and judged branches it formed with, how
// often it formed, and one chart where it forms clean and one where it does not (or is broken).
struct Seen {
    // Bit s is set when the pattern formed in a year whose stem index, cycle % 10, is s; only the
    // low ten bits are used.
    std::uint16_t stems = 0;
    // Bit b is set for each palace branch b reported in hit.branch; only the low twelve bits are
    // used.
    std::uint16_t branches = 0;
    // Bit y is set for the year branch cycle % 12, which lets facts such as huo_ling_jia_ming be
    // stated by year rather than by palace.
    std::uint16_t year_branches = 0;
    // Counts broken and unbroken hits alike; the rate check divides it by the number of charts.
    long formed = 0;
    // Each holds the first matching location text, and empty means none has been seen yet. The
    // first one found is never overwritten.
    std::string clean_chart, other_chart;
};

// stem_mask and branch_mask read these strings by substring search, so the order of characters and
// any separators between them do not matter.
struct Reach {
    const char* key;
    const char* stems;       // exactly the year stems it forms in, 甲..癸; "" = not stated
    const char* branches;    // exactly the judged branches it forms on, 子..亥; "" = not stated
    const char* years = "";  // exactly the year branches it forms in; "" = not stated
};

// Builds a ten-bit mask by looking for each stem character as a UTF-8 substring of the text. For
// example, "甲丙" sets bits 0 and 2, giving 0x005. Characters not in the table are ignored. Empty
// text yields all ten bits, 0x3FF, but the sweep only calls this for non-empty fields.
std::uint16_t stem_mask(const std::string& stems) {
    static const char* kStems[] = {"甲", "乙", "丙", "丁", "戊", "己", "庚", "辛", "壬", "癸"};
    if (stems.empty()) return 0x3FF;
    std::uint16_t mask = 0;
    for (int s = 0; s < 10; ++s) {
        if (stems.find(kStems[s]) != std::string::npos) mask |= static_cast<std::uint16_t>(1u << s);
    }
    return mask;
}

// Builds a twelve-bit branch mask in the same way. For example, "丑未" sets bits 1 and 7, giving
// 0x082. Empty text yields 0xFFF.
std::uint16_t branch_mask(const std::string& branches) {
    static const char* kBranches[] = {"子", "丑", "寅", "卯", "辰", "巳",
                                      "午", "未", "申", "酉", "戌", "亥"};
    if (branches.empty()) return 0xFFF;
    std::uint16_t mask = 0;
    for (int b = 0; b < 12; ++b) {
        if (branches.find(kBranches[b]) != std::string::npos)
            mask |= static_cast<std::uint16_t>(1u << b);
    }
    return mask;
}

// Over every year pillar, month, day and hour: each pattern forms somewhere and fails to form
// (or is broken) somewhere, the reachability facts of the tradition hold exactly, and the
// sanity rates match.
TEST(Patterns, SweepOverEveryYearPillarMonthDayAndHour) {
    const ZiweiContext& context = default_context();
    const CompiledPatternSet& set = context.patterns();
    // Pins the pattern count, so adding or removing a pattern shows up here before the per-index
    // bookkeeping below.
    ASSERT_EQ(set.patterns.size(), 78u);
    std::vector<Seen> seen(set.patterns.size());
    // Reset for each chart. It marks which patterns hit this chart, so the ones that did not can
    // be credited with an other_chart.
    std::vector<bool> hit_here(set.patterns.size());
    PatternResult result;
    NatalChart chart;
    long charts = 0;
    long failures = 0;
    // chart and result are reused across callbacks, and each call overwrites them before they are
    // read.
    testing::for_each_lunar_birth([&](int cycle, int month, int day, int hour) {
        ++charts;
        // A birth whose chart or evaluation fails is counted and skipped, so no stale chart or
        // result is folded into seen.
        if (testing::lunar_chart(cycle, month, day, hour, context.ruleset(), &chart) != kStatusOk ||
            evaluate_patterns(set, context.ruleset(), chart, &result) != kStatusOk) {
            ++failures;
            return;
        }
        std::ostringstream where;
        where << "cycle " << cycle << " month " << month << " day " << day << " hour " << hour;
        std::fill(hit_here.begin(), hit_here.end(), false);
        for (const PatternHit& hit : result.hits) {
            Seen& s = seen[hit.pattern];
            hit_here[hit.pattern] = true;
            // The year stem and year branch come from the cycle index alone, while the judged
            // branch comes from the hit itself.
            s.stems |= static_cast<std::uint16_t>(1u << (cycle % 10));
            s.branches |= static_cast<std::uint16_t>(1u << hit.branch);
            s.year_branches |= static_cast<std::uint16_t>(1u << (cycle % 12));
            ++s.formed;
            if (!hit.broken && s.clean_chart.empty()) s.clean_chart = where.str();
            if (hit.broken && s.other_chart.empty()) s.other_chart = where.str();
        }
        // A pattern missing from this chart also fills other_chart, so other_chart means
        // "somewhere it is not clean": either absent or broken.
        for (std::size_t p = 0; p < seen.size(); ++p) {
            if (!hit_here[p] && seen[p].other_chart.empty()) seen[p].other_chart = where.str();
        }
    });
    EXPECT_EQ(failures, 0);
    // ASSERT stops the test here, before the facts and rates are judged against a sweep of the
    // wrong size.
    ASSERT_EQ(charts, 259200L);
    for (std::size_t p = 0; p < seen.size(); ++p) {
        // Fails both for a pattern that never forms unbroken and for one that forms unbroken on
        // every chart.
        EXPECT_FALSE(seen[p].clean_chart.empty()) << set.patterns[p].key << " never forms clean";
        EXPECT_FALSE(seen[p].other_chart.empty()) << set.patterns[p].key << " always forms clean";
    }
    const Reach facts[] = {
        {"zi_fu_tong_gong", "", "寅申"},
        {"zi_fu_jia_ming", "", "寅申"},
        {"ji_liang_jia_hui", "", "辰戌"},
        {"wen_liang_zhen_ji", "", "丑卯未"},
        {"ri_yue_bing_ming", "", "丑卯辰巳午未申酉戌亥"},
        {"ri_yue_tong_lin", "", "丑未"},
        {"ri_yue_jia_ming", "", "丑未"},
        {"tan_wu_tong_xing", "", "丑未"},
        {"san_qi_jia_hui", "甲丙丁辛", ""},
        {"quan_lu_sheng_feng", "丁己辛", "子丑寅未"},
        {"lu_ma_jiao_chi", "", "寅申巳亥"},
        {"lu_ma_pei_yin", "甲庚", "寅申"},
        {"zuo_you_jia_ming", "", "丑未"},
        {"zuo_you_tong_gong", "", "丑未"},
        {"chang_qu_jia_ming", "", "丑未"},
        {"wen_gui_wen_hua", "", "丑未"},
        {"zuo_gui_xiang_gui", "甲戊庚", "丑未"},
        {"kui_yue_jia_ming", "丙丁壬癸", "辰戌"},
        {"yang_ren_ru_miao", "乙丁己辛癸", "丑辰未戌"},
        {"ma_tou_dai_jian", "丙戊", "午"},
        {"ri_yue_fan_bei", "", "卯辰未戌亥"},
        {"ri_yue_cang_hui", "", "戌亥"},
        {"xing_qiu_jia_yin", "丙戊壬", "子午"},
        {"xing_ji_jia_yin", "丁己庚辛", "午申酉亥"},
        {"huo_ling_jia_ming", "", "", "寅午戌"},
        {"kong_jie_jia_ming", "", "巳亥"},
        {"fan_shui_tao_hua", "壬癸", "子亥"},
        {"feng_liu_cai_zhang", "乙", "寅"},
        {"qing_yang_xian_di", "甲丙戊庚壬", "子卯午酉"},
        {"lu_shang_mai_shi", "", "丑未"},
    };
    std::map<std::string, std::size_t> index;
    // index.at below throws std::out_of_range for a fact key that is not in the set, which fails
    // the test.
    for (std::size_t p = 0; p < set.patterns.size(); ++p) index[set.patterns[p].key] = p;
    for (const Reach& fact : facts) {
        const Seen& s = seen.at(index.at(fact.key));
        // Only stated fields are checked, and each is checked with equality. A stated field must
        // therefore match the observed mask exactly; forming on a subset or a superset fails.
        if (*fact.stems) {
            EXPECT_EQ(s.stems, stem_mask(fact.stems)) << fact.key << " year stems";
        }
        if (*fact.branches) {
            EXPECT_EQ(s.branches, branch_mask(fact.branches)) << fact.key << " judged branches";
        }
        if (*fact.years) {
            EXPECT_EQ(s.year_branches, branch_mask(fact.years)) << fact.key << " year branches";
        }
    }
    const std::pair<const char*, double> rates[] = {
        {"sha_po_lang", 25.0},        {"ming_wu_zheng_yao", 16.6}, {"kui_yue_gong_ming", 19.2},
        {"wen_xing_gong_ming", 20.8}, {"jun_chen_qing_hui", 0.17}, {"ma_tou_dai_jian", 0.19},
    };
    for (const auto& [key, percent] : rates) {
        // The percentage is taken over every chart counted, failed ones included. For example,
        // 25.0 means formed equals a quarter of charts.
        const double actual = 100.0 * seen.at(index.at(key)).formed / charts;
        // Rates below one percent get a tolerance of 0.005 points, and the rest get 0.05. For
        // example, 0.17 must fall in [0.165, 0.175].
        const double tolerance = percent < 1 ? 0.005 : 0.05;
        EXPECT_NEAR(actual, percent, tolerance) << key;
    }
}

}  // namespace
}  // namespace vorlix::ziwei
