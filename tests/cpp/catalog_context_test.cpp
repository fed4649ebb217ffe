/*
 * Checks ZiweiContext, which joins a catalog snapshot with an OptionSelection and compiles both
 * into a CompiledRuleset. It verifies which options the default and partial selections resolve to,
 * and the exact error text for each bad selection. A failed composition must leave the catalog's
 * snapshot as it was. Rulesets must stay sealed through copies and moves, and an empty context
 * must throw on use. Last, one birth is worked by hand through compute_anchors and
 * assemble_natal_chart under the small fixture's default and second options.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/compile_selection.hpp"
#include "catalog/data_catalog.hpp"
#include "catalog/profile_names.hpp"
#include "catalog/ziwei_context.hpp"
#include "catalog_test_files.hpp"
#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei {
namespace {

using testing::fixture_path;
using StringMap = std::unordered_map<std::string, std::string>;

// StarIds of the small fixture profile, in declaration order.
enum SmallStar : StarId {
    // Values must follow the fixture's declaration order, because they index ruleset arrays and
    // the chart's branch list directly. kLiulu, 17, is the only flow star, leaving 17 natal stars
    // out of 18.
    kZiwei = 0,
    kTianfu,
    kZuofu,
    kWenchang,
    kHuoxing,
    kChangsheng,
    kMuyu,
    kGuandai,
    kLinguan,
    kDiwang,
    kShuai,
    kBing,
    kSi,
    kMu,
    kJue,
    kTai,
    kYang,
    kLiulu,
};

// A function-local static, loaded once on first use and shared by every test here. The tests
// compare snapshot pointers against it, so it must not be reloaded.
const ZiweiDataCatalog& small_catalog() {
    static const ZiweiDataCatalog catalog(fixture_path("small/profile.toml"));
    return catalog;
}

// Linear search returning the first natal rule for the star, or nullptr if none. Callers
// dereference the result directly, so they pass only natal stars.
const CompiledRule* natal_rule(const CompiledRuleset& ruleset, StarId star) {
    for (const CompiledRule& rule : ruleset.natal_rules) {
        if (rule.star == star) return &rule;
    }
    return nullptr;
}

// With no selection given, the context shares the catalog's snapshot: the same pointer, the same
// registry object and the same generation.
TEST(ZiweiContext, DefaultSelection) {
    const ZiweiContext context(small_catalog());
    const auto snapshot = small_catalog().snapshot();
    EXPECT_EQ(context.snapshot(), snapshot);
    EXPECT_EQ(&context.registry(), &snapshot->registry);
    EXPECT_EQ(context.generation(), snapshot->generation);
    const CompiledRuleset& ruleset = context.ruleset();
    EXPECT_TRUE(check_against(ruleset, context.registry()));
    EXPECT_EQ(ruleset.star_count, 18u);
    // Liulu is counted as a star but not as natal: it has a flow rule and a zero natal flag.
    EXPECT_EQ(ruleset.natal_count, 17u);
    EXPECT_EQ(ruleset.natal_rules.size(), 17u);
    ASSERT_EQ(ruleset.flow_rules.size(), 1u);
    EXPECT_EQ(ruleset.flow_rules[0].star, kLiulu);
    EXPECT_EQ(ruleset.natal_flags[kLiulu], 0);
    EXPECT_EQ(ruleset.brightness[kTianfu][0], 2);  // the main file picks tianfu's option2 row
    // Sihua index 3 is the fourth stem, ding.
    EXPECT_EQ(ruleset.sihua[3], (SihuaRow{kWenchang, kHuoxing, kZiwei, kTianfu}));
    EXPECT_TRUE(ruleset.masters_present);
    // Compiling an empty selection directly gives the same digest, so the context adds nothing
    // beyond compile_selection.
    EXPECT_EQ(ruleset.digest, compile_selection(*snapshot, OptionSelection{}).ruleset.digest);

    // The effective selection names every option explicitly. Placement lists only the six stars
    // outside the twelve life stages, which follow the longevity option instead. Brightness covers
    // all 18 stars, with tianfu on the option2 row that the main file picks.
    OptionSelection expected;
    expected.masters = "option1";
    expected.longevity = "option1";
    for (const char* key : {"ziwei", "tianfu", "zuofu", "wenchang", "huoxing", "liulu"}) {
        expected.placement[key] = "option1";
    }
    for (StarId id = 0; id < 18; ++id)
        expected.brightness[context.registry().at(id).key] = "option1";
    expected.brightness["tianfu"] = "option2";
    for (const auto stem : kStemKeys) expected.sihua[std::string(stem)] = "option1";
    EXPECT_EQ(context.selection(), expected);
}

TEST(ZiweiContext, NonDefaultSelection) {
    OptionSelection selection;
    selection.placement = {{"zuofu", "option2"}};
    selection.brightness = {{"ziwei", "option2"}, {"tianfu", "option1"}};
    selection.sihua = {{"ding", "option2"}};
    selection.longevity = "option2";
    selection.masters = "option2";
    const ZiweiContext context(small_catalog(), selection);
    const CompiledRuleset& ruleset = context.ruleset();
    EXPECT_TRUE(check_against(ruleset, context.registry()));
    // Zuofu under option2 sits at (10 - month index) mod 12; month index 4 gives 6.
    EXPECT_EQ(natal_rule(ruleset, kZuofu)->positions[4], 6);  // (10 - 4) mod 12
    // Tai is ten stages after changsheng. For metal4 (code 2) changsheng starts on si (5), and
    // option2 counts backward: (5 - 10) mod 12 = 7.
    EXPECT_EQ(natal_rule(ruleset, kTai)->positions[2], 7);    // metal4: (5 - 10) mod 12
    EXPECT_EQ(ruleset.brightness[kZiwei][0], 6);
    EXPECT_EQ(ruleset.brightness[kTianfu][0], 1);
    EXPECT_EQ(ruleset.sihua[3], (SihuaRow{kZuofu, kZiwei, kTianfu, kWenchang}));
    // Only ding is overridden, so bing (stem 2) keeps its option1 row.
    EXPECT_EQ(ruleset.sihua[2], (SihuaRow{kZuofu, kWenchang, kHuoxing, kZiwei}));  // bing stays
    EXPECT_EQ(ruleset.life_masters[5], kZiwei);
    EXPECT_EQ(ruleset.body_masters[5], kTianfu);
    EXPECT_NE(ruleset.digest, ZiweiContext(small_catalog()).ruleset().digest);

    // Overrides are merged over the profile defaults. Placement_default stays empty because none
    // was given, and life-stage stars never appear in the placement map.
    const OptionSelection& effective = context.selection();
    EXPECT_EQ(effective.placement.at("zuofu"), "option2");
    EXPECT_EQ(effective.placement.at("ziwei"), "option1");
    EXPECT_EQ(effective.placement.count("changsheng"), 0u);
    EXPECT_EQ(effective.longevity, "option2");
    EXPECT_EQ(effective.masters, "option2");
    EXPECT_EQ(effective.brightness.at("tianfu"), "option1");
    EXPECT_EQ(effective.sihua.at("ding"), "option2");
    EXPECT_EQ(effective.sihua.at("jia"), "option1");
    EXPECT_TRUE(effective.placement_default.empty());
}

// One bad selection, the profile it is tried on, and the error text expected after the path
// prefix.
struct SelectionFault {
    const char* profile;
    OptionSelection selection;
    const char* expected;  // after the profile path and ": "
    const char* label;
};

// Builds a selection that sets only the component-wide defaults and the two single options.
OptionSelection with_strings(std::string placement_default, std::string brightness_default,
                             std::string sihua_default, std::string masters,
                             std::string longevity) {
    OptionSelection selection;
    selection.placement_default = std::move(placement_default);
    selection.brightness_default = std::move(brightness_default);
    selection.sihua_default = std::move(sihua_default);
    selection.masters = std::move(masters);
    selection.longevity = std::move(longevity);
    return selection;
}

// Builds a selection that sets only the per-star and per-stem override maps.
OptionSelection with_maps(StringMap placement, StringMap brightness, StringMap sihua) {
    OptionSelection selection;
    selection.placement = std::move(placement);
    selection.brightness = std::move(brightness);
    selection.sihua = std::move(sihua);
    return selection;
}

// A default option is checked star by star in declaration order, so the error names the first star
// lacking it: ziwei for placement, zuofu for brightness. In a key that is not valid UTF-8, the bad
// byte is echoed in the message as a \xFF escape.
TEST(ZiweiContext, SelectionFaults) {
    const SelectionFault cases[] = {
        {"small", with_maps({{"tianji", "option1"}}, {}, {}),
         "overrides.placement.tianji: unknown star key", "placement of an unknown star"},
        {"small", with_maps({{"changsheng", "option2"}}, {}, {}),
         "overrides.placement.changsheng: twelve-life-stage stars must use the longevity option",
         "placement of a life-stage star"},
        {"small", with_maps({}, {{"tianji", "option1"}}, {}),
         "overrides.brightness.tianji: unknown star key", "brightness of an unknown star"},
        {"small", with_maps({}, {}, {{"Jia", "option1"}}), "overrides.sihua.Jia: unknown stem key",
         "unknown stem"},
        {"small", with_strings("option2", "", "", "", ""),
         "placement.ziwei: missing selected option 'option2'",
         "placement default reaches the first star lacking it"},
        {"small", with_strings("", "option2", "", "", ""),
         "brightness.zuofu: missing selected option 'option2'",
         "brightness default reaches the first star lacking it"},
        {"small", with_strings("", "", "option2", "", ""),
         "sihua.jia: missing selected option 'option2'", "sihua default"},
        {"small", with_maps({}, {}, {{"ding", "option3"}}),
         "sihua.ding: missing selected option 'option3'", "sihua of one stem"},
        {"small", with_strings("", "", "", "", "option3"),
         "longevity.changsheng: missing selected option 'option3'", "longevity variant"},
        {"small", with_strings("", "", "", "option3", ""),
         "masters: missing selected option 'option3'", "master option"},
        {"small", with_maps({{"liulu", "option2"}}, {}, {}),
         "placement.liulu: missing selected option 'option2'", "flow star placement"},
        {"minimal", with_strings("", "", "", "option1", ""),
         "overrides.masters: masters resource is not available", "masters without master tables"},
        {"small", with_strings("", "", "", "", "option\xFF"),
         "overrides.longevity: option name is not valid UTF-8", "option name not UTF-8"},
        {"small", with_maps({{"ziwei", "o\xC0\xAF"}}, {}, {}),
         "overrides.placement.ziwei: option name is not valid UTF-8",
         "per-star option name not UTF-8"},
        {"small", with_maps({}, {{"zi\xFFwei", "option1"}}, {}),
         "overrides.brightness.zi\\xFFwei: key is not valid UTF-8", "star key not UTF-8"},
    };
    // The minimal profile has no master tables; it is built once, for the one case that needs it.
    const ZiweiDataCatalog minimal(fixture_path("minimal/profile.toml"));
    for (const SelectionFault& c : cases) {
        const ZiweiDataCatalog& catalog =
            std::string(c.profile) == "small" ? small_catalog() : minimal;
        const auto snapshot = catalog.snapshot();
        const std::size_t rules = snapshot->placement_rules.size();
        // Any exception type other than RuleLoadError escapes the catch and fails the test.
        try {
            const ZiweiContext context(catalog, c.selection);
            ADD_FAILURE() << c.label << ": composed";
        } catch (const RuleLoadError& error) {
            EXPECT_EQ(std::string(error.what()), catalog.profile_path() + ": " + c.expected)
                << c.label;
        }
        // After a failed composition, the catalog still hands out the same snapshot with the same
        // number of placement rules.
        EXPECT_EQ(catalog.snapshot(), snapshot) << c.label;
        EXPECT_EQ(snapshot->placement_rules.size(), rules) << c.label;
    }
}

// The component-wide placement option passes over natal life-stage stars, which take the
// longevity option.
TEST(ZiweiContext, PlacementDefaultLeavesLifeStagesToLongevity) {
    // Ziwei, tianfu, wenchang, huoxing and liulu get explicit option1, so option2 as the placement
    // default reaches only zuofu. Without these overrides the default stops at ziwei, as the
    // faults above show. The life-stage stars also lack option2, yet cause no error, because the
    // default skips them.
    OptionSelection selection = with_maps({{"ziwei", "option1"},
                                           {"tianfu", "option1"},
                                           {"wenchang", "option1"},
                                           {"huoxing", "option1"},
                                           {"liulu", "option1"}},
                                          {}, {});
    selection.placement_default = "option2";
    const ZiweiContext context(small_catalog(), selection);
    EXPECT_EQ(context.selection().placement.at("zuofu"), "option2");
    EXPECT_EQ(context.selection().longevity, "option1");
}

// Every way of obtaining a context with a ruleset (construction, copy, move, copy and move
// assignment) must carry a seal that holds for its own digest and star count.
TEST(ZiweiContext, ItsRulesetIsSealedAndCopiesSealTheirOwn) {
    const auto sealed = [](const ZiweiContext& c) {
        const CompiledRuleset& r = c.ruleset();
        return r.validation_seal.holds(r.digest, r.star_count);
    };
    const ZiweiContext context(small_catalog());
    EXPECT_TRUE(sealed(context));
    ZiweiContext copy(context);
    EXPECT_TRUE(sealed(copy));
    ZiweiContext moved(std::move(copy));
    EXPECT_TRUE(sealed(moved));
    // A default-constructed context has no ruleset, so its seal fails until something is assigned
    // to it.
    ZiweiContext assigned;
    EXPECT_FALSE(sealed(assigned)) << "a context without a ruleset";
    assigned = moved;
    EXPECT_TRUE(sealed(assigned));
    ZiweiContext move_assigned;
    move_assigned = std::move(assigned);
    EXPECT_TRUE(sealed(move_assigned));
    EXPECT_EQ(move_assigned.ruleset().digest, context.ruleset().digest);
}

// An empty context reports generation 0 and a null snapshot, and throws logic_error when asked for
// its registry.
TEST(ZiweiContext, WithoutSnapshot) {
    const ZiweiContext empty;
    EXPECT_EQ(empty.generation(), 0u);
    EXPECT_EQ(empty.snapshot(), nullptr);
    try {
        empty.registry();
        FAIL() << "registry of an empty context";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "ZiweiContext is not initialized");
    }
    try {
        ZiweiContext context(ZiweiContext::SnapshotPtr(), OptionSelection{});
        FAIL() << "composed without a snapshot";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "ZiweiDataCatalog is not initialized");
    }
    ZiweiContext source(small_catalog());
    // Moving out of a context leaves the source with a null snapshot, so using it afterwards
    // throws.
    const ZiweiContext moved(std::move(source));
    EXPECT_EQ(moved.registry().size(), 18u);
    EXPECT_EQ(source.snapshot(), nullptr);
    EXPECT_THROW(source.registry(), std::logic_error);
}

// A birth in the fifth lunar month, day 17, mao hour, of a ding-mao year, male.
// Worked by hand: life palace: month 5 counted from yin reaches wu (6), back three hours to
// mao (3); body palace: wu forward three to you (9). Five tigers for a ding year put ren on
// yin, so mao holds gui: gui-mao is metal, bureau metal4 (code 2). Day 17 in metal4: 17 = 4*5
// - 3, five steps from yin reach wu (6), three back for the odd remainder: ziwei on mao (3);
// tianfu mirrors it to chou (1).
BirthFacts worked_birth() {
    // Gender 1 stands for the male birth described above.
    BirthFacts facts;
    facts.gender = 1;
    // Read as stem and branch: year ding-mao; month bing-wu, where five tigers put ren on yin and
    // reach bing on wu; day jia-zi; hour ding-mao, where a jia day puts jia on zi and reaches ding
    // on mao.
    const FourPillars pillars = {Pillar{3, 3}, Pillar{2, 6}, Pillar{0, 0}, Pillar{3, 3}};
    facts.solar_pillars = pillars;
    facts.lunar_pillars = pillars;
    facts.lunar.lunar_year = 1987;
    facts.lunar.second_year_number = 1987;
    facts.lunar.lunar_month = 5;
    facts.lunar.lunar_day = 17;
    facts.effective_lunar_year = 1987;
    facts.effective_lunar_month = 5;
    facts.solar_day_from_previous_jie = 12;
    return facts;
}

// One selection with its hand-worked outcome: a branch per natal star, ziwei's brightness, the
// year's transforms, both masters and two transform masks.
struct ChartCase {
    OptionSelection selection;
    std::vector<std::pair<StarId, Branch>> branches;  // worked placement per star
    std::int8_t ziwei_brightness;
    SihuaRow year_transforms;
    StarId life_master, body_master;
    std::uint16_t ziwei_mask, tianfu_mask;
    const char* label;
};

TEST(ZiweiContext, NatalChartWorkedByHand) {
    OptionSelection chosen;
    chosen.placement = {{"zuofu", "option2"}};
    chosen.longevity = "option2";
    chosen.sihua = {{"ding", "option2"}};
    chosen.masters = "option2";
    chosen.brightness = {{"ziwei", "option2"}};
    // zuofu: option1 from chen forward by month index 4 to shen (8), option2 (10 - 4) = wu (6);
    // wenchang (10 - hour 3) = wei (7); huoxing: a mao year starts at you (9), plus the hour:
    // zi (0). Life stages from changsheng on si (5), the metal4 start: forward (option1) or
    // backward (option2). Masters: option1 life by the life branch mao -> wenchang, body by the
    // year branch mao -> ziwei; option2 ziwei and tianfu everywhere. Masks: year ding (bits
    // 0..3), own palace stem (4..7: mao and chou hold gui), opposite stem (8..11: you holds ji,
    // wei holds ding). ziwei: ke of ding (2) or quan of ding option2 (1), quan of gui (5), lu
    // of ji (8). tianfu: ji of ding (3) or ke of ding option2 (2), ke of gui (6), ji of the
    // opposite ding (11) or its ke under option2 (10).
    const ChartCase cases[] = {
        {OptionSelection{},
         {{kZiwei, 3},
          {kTianfu, 1},
          {kZuofu, 8},
          {kWenchang, 7},
          {kHuoxing, 0},
          {kChangsheng, 5},
          {kMuyu, 6},
          {kGuandai, 7},
          {kLinguan, 8},
          {kDiwang, 9},
          {kShuai, 10},
          {kBing, 11},
          {kSi, 0},
          {kMu, 1},
          {kJue, 2},
          {kTai, 3},
          {kYang, 4}},
         3,
         SihuaRow{kWenchang, kHuoxing, kZiwei, kTianfu},
         kWenchang,
         kZiwei,
         (1u << 2) | (1u << 5) | (1u << 8),
         (1u << 3) | (1u << 6) | (1u << 11),
         "profile defaults"},
        {chosen,
         {{kZiwei, 3},
          {kTianfu, 1},
          {kZuofu, 6},
          {kWenchang, 7},
          {kHuoxing, 0},
          {kChangsheng, 5},
          {kMuyu, 4},
          {kGuandai, 3},
          {kLinguan, 2},
          {kDiwang, 1},
          {kShuai, 0},
          {kBing, 11},
          {kSi, 10},
          {kMu, 9},
          {kJue, 8},
          {kTai, 7},
          {kYang, 6}},
         6,
         SihuaRow{kZuofu, kZiwei, kTianfu, kWenchang},
         kZiwei,
         kTianfu,
         (1u << 1) | (1u << 5) | (1u << 8),
         (1u << 2) | (1u << 6) | (1u << 10),
         "second options"},
    };
    // The anchors do not depend on the selection, so they are computed once and shared by both
    // cases.
    const BirthFacts facts = worked_birth();
    ChartInput input;
    Branch body = 0;
    ASSERT_EQ(compute_anchors(facts, 1, 1, 1, 0, &input, &body), kStatusOk);
    // Life palace on mao (3), body palace on you (9), bureau metal4, ziwei on mao (3) and tianfu
    // on chou (1), as worked above.
    EXPECT_EQ(input.palace_branches[0], 3);
    EXPECT_EQ(body, 9);
    EXPECT_EQ(input.bureau, kBureauMetal4);
    EXPECT_EQ(input.ziwei, 3);
    EXPECT_EQ(input.tianfu, 1);
    // Each case compiles its own context and assembles the chart from the same anchors, so only
    // the options differ.
    for (const ChartCase& c : cases) {
        const ZiweiContext context(small_catalog(), c.selection);
        NatalChart chart;
        ASSERT_EQ(assemble_natal_chart(facts, input, body, 1, 1, 1, context.ruleset(), &chart),
                  kStatusOk)
            << c.label;
        std::vector<std::uint8_t> branches;
        ASSERT_EQ(star_branches(chart, &branches), kStatusOk) << c.label;
        // One entry per StarId, in registry order, with liulu included as a flow star.
        ASSERT_EQ(branches.size(), 18u) << c.label;
        for (const auto& [star, branch] : c.branches) {
            EXPECT_EQ(branches[star], branch) << c.label << ": " << context.registry().at(star).key;
        }
        EXPECT_EQ(branches[kLiulu], kNoBranch) << c.label << ": a flow star is not natal";
        std::int8_t brightness = 0;
        // Ziwei's brightness on mao is 3 under the default row and 6 under ziwei's option2 row.
        ASSERT_EQ(brightness_at(context.ruleset(), kZiwei, branches[kZiwei], &brightness),
                  kStatusOk);
        EXPECT_EQ(brightness, c.ziwei_brightness) << c.label;
        // The year's transforms use the year stem, ding (3).
        EXPECT_EQ(chart.year_transform_stem, 3) << c.label;
        EXPECT_EQ(chart.year_transforms, c.year_transforms) << c.label;
        EXPECT_EQ(chart.life_master, c.life_master) << c.label;
        EXPECT_EQ(chart.body_master, c.body_master) << c.label;
        // Masks by the worked bits: by default ziwei is 4 + 32 + 256 = 292 and tianfu is 8 + 64 +
        // 2048 = 2120.
        EXPECT_EQ(transform_mask(chart, kZiwei), c.ziwei_mask) << c.label;
        EXPECT_EQ(transform_mask(chart, kTianfu), c.tianfu_mask) << c.label;
        // The chart records the digest of the ruleset it was built from.
        EXPECT_EQ(chart.digest, context.ruleset().digest) << c.label;
    }
}

}  // namespace
}  // namespace vorlix::ziwei
