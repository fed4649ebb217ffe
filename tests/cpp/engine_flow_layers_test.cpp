/*
 * Tests the flow-layer engine: building one layer from a natal chart, appending layers to a list,
 * computing the full decade-to-hour stack with set_flow, and cutting a list back with
 * truncate_flow. Every test builds its own FlowRules ruleset and derives the same 1984 birth chart
 * and record from it, then passes that chart to the engine. branch_of reads where a layer puts a
 * given star, and most tests compare those branches with values traced from the ruleset's
 * placement lambdas. The failure cases check that a rejected call leaves its output layer, list or
 * summary unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "calendar_link_fixture.hpp"
#include "engine/flows/flow_layers.hpp"
#include "engine/flows/flow_target.hpp"
#include "engine/moments/birth_from_instant.hpp"
#include "ruleset_fixture.hpp"

namespace vorlix::ziwei {
namespace {

using testing::civil;
using testing::cst;

// The same clock spec is passed to every chart and flow call in this file.
constexpr ClockSpec kNoClock{-1, 0.0};

// A ruleset with two natal stars and flow stars reading the flow stem, the flow branch, the
// life palace, the body and the gender.
struct FlowRules {
    // Owns the ruleset, so each test's chart and layers must come from the ruleset of its own
    // FlowRules instance.
    testing::RulesetFixture f;
    // Handles returned on registration; tests use them as indexes into a layer's branch vector and
    // as members of the palace star sets.
    StarId ziwei, fixed, by_stem, by_branch, by_life, by_body, by_gender;
    FlowRules() {
        ziwei = f.natal("ziwei", {17}, [](const auto& v) { return v[0]; });
        fixed = f.natal("fixed", {}, [](const auto&) { return 11; });
        by_stem = f.flow("by_stem", {0}, [](const auto& v) { return v[0]; });
        // With the coordinate branch 3 used in the build test, this gives (3 + 6) % 12 = 9, so the
        // star never shares the raw coordinate branch.
        by_branch = f.flow("by_branch", {9}, [](const auto& v) { return (v[0] + 6) % 12; });
        by_life = f.flow("by_life", {19}, [](const auto& v) { return v[0]; });
        by_body = f.flow("by_body", {20}, [](const auto& v) { return v[0]; });
        // The birth uses gender 0, so this star lands on branch 1.
        by_gender = f.flow("by_gender", {29}, [](const auto& v) { return 1 + v[0]; });
        // Even stems get one row and odd stems the swapped row, so a layer built with stem 7 must
        // carry the odd-stem row.
        for (int stem = 0; stem < 10; ++stem) {
            f.ruleset.sihua[stem] = stem % 2 == 0 ? SihuaRow{ziwei, fixed, ziwei, fixed}
                                                  : SihuaRow{fixed, ziwei, fixed, ziwei};
        }
        // Runs after all stars and transform rows are in place.
        f.seal();
    }
};

// Keeps the chart and the record from the same computation, because set_flow is given both and
// rejects a record that does not match the chart.
struct Birth {
    NatalChart chart;
    BirthRecord record;
};

// 1984-06-15 12:00 CST, gender 0, default options.
Birth birth(const CompiledRuleset& ruleset) {
    Birth b;
    // EXPECT rather than ASSERT because gtest's ASSERT macros need a void function; on failure the
    // test goes on with a default chart and later checks report it.
    const vorlix::CalendarDateTime local = civil(1984, 6, 15, 12);
    EXPECT_EQ(create_chart_from_instant(testing::calendar_link(), cst(local), local, kNoClock, 0,
                                        BirthOptions{}, ruleset, &b.chart, &b.record),
              kStatusOk);
    return b;
}

// Returns -1 for a star the layer does not place, so natal stars can be checked against -1.
int branch_of(const FlowLayer& layer, StarId star) {
    std::vector<std::uint8_t> branches;
    EXPECT_EQ(flow_star_branches(layer, &branches), kStatusOk);
    // at() throws for a star id past the vector's size instead of reading out of range.
    return branches.at(star) == kNoBranch ? -1 : branches[star];
}

TEST(FlowLayers, BuildPlacesFlowStarsWithTheCoordinatePillar) {
    const FlowRules rules;
    const Birth b = birth(rules.f.ruleset);
    const NatalChart& chart = b.chart;
    FlowLayer layer;
    // The coordinate reads as level 1, stem 7, branch 3, palace index 5; each placement below is
    // traced from these values.
    ASSERT_EQ(build_flow_layer(chart, LayerCoordinate{1, 7, 3, 5}, rules.f.ruleset, &layer),
              kStatusOk);
    EXPECT_EQ(layer.level, 1);
    EXPECT_EQ(layer.life_palace, 3);
    EXPECT_EQ(layer.coordinate_stem, 7);
    EXPECT_EQ(layer.digest, chart.digest);
    EXPECT_EQ(branch_of(layer, rules.by_stem), 7);
    // by_branch reads the coordinate branch 3: (3 + 6) % 12 = 9.
    EXPECT_EQ(branch_of(layer, rules.by_branch), 9);
    EXPECT_EQ(branch_of(layer, rules.by_life), chart.input.palace_branches[0]);
    EXPECT_EQ(branch_of(layer, rules.by_body), chart.body);
    EXPECT_EQ(branch_of(layer, rules.by_gender), 1);
    EXPECT_EQ(branch_of(layer, rules.ziwei), -1);  // natal stars stay in the natal chart
    // Stem 7 is odd, so this is the row that begins with fixed.
    EXPECT_EQ(layer.transforms, rules.f.ruleset.sihua[7]);
}

TEST(FlowLayers, BuildRejectsForeignChartsAndBadCoordinates) {
    const FlowRules rules;
    const Birth b = birth(rules.f.ruleset);
    NatalChart foreign = b.chart;
    // Each copy breaks exactly one rule, so every rejection below can only come from that rule.
    foreign.digest += 1;
    NatalChart no_digest = b.chart;
    no_digest.digest = 0;
    NatalChart bad_body = b.chart;
    // Branches run 0 to 11, so 12 is the first value out of range.
    bad_body.body = 12;
    struct Case {
        const NatalChart* chart;
        const CompiledRuleset* ruleset;
        LayerCoordinate coordinate;
        const char* label;
    } cases[] = {
        {&foreign, &rules.f.ruleset, {1, 7, 3, 5}, "chart of another ruleset"},
        {&no_digest, &rules.f.ruleset, {1, 7, 3, 5}, "chart without a digest"},
        {&bad_body, &rules.f.ruleset, {1, 7, 3, 5}, "body above 11"},
        {&b.chart, &rules.f.ruleset, {5, 7, 3, 5}, "level 5"},
        {&b.chart, &rules.f.ruleset, {1, 10, 3, 5}, "stem 10"},
        {&b.chart, &rules.f.ruleset, {1, 7, 12, 5}, "branch 12"},
        {&b.chart, &rules.f.ruleset, {1, 7, 3, 12}, "palace index 12"},
    };
    for (const Case& c : cases) {
        FlowLayer out;
        // A sentinel value: a rejected build must not write to its output layer.
        out.level = 9;
        EXPECT_EQ(build_flow_layer(*c.chart, c.coordinate, *c.ruleset, &out),
                  kStatusInvalidArgument)
            << c.label;
        // Confirms the output stays untouched on failure, not only that a status is returned.
        EXPECT_EQ(out.level, 9) << c.label;
    }
}

TEST(FlowLayers, AppendKeepsLevelOrderAndChecksTheLayer) {
    const FlowRules rules;
    const Birth b = birth(rules.f.ruleset);
    FlowLayer decade;
    // A level-0 layer; the list must receive it first, before the level-1 layer.
    ASSERT_EQ(build_flow_layer(b.chart, {0, 2, 4, 0}, rules.f.ruleset, &decade), kStatusOk);
    FlowLayer year;
    ASSERT_EQ(build_flow_layer(b.chart, {1, 0, 0, 0}, rules.f.ruleset, &year), kStatusOk);
    FlowLayer moved = year;
    moved.life_palace = 5;
    FlowLayer foreign = year;
    foreign.digest += 1;
    FlowLayer doubled = year;
    // by_stem reads stem 0 and so already sits on branch 0; setting it on branch 11 places it
    // twice.
    doubled.palace_stars[11].set(rules.by_stem);  // by_stem is also on branch 0
    FlowLayer short_sets = year;
    for (auto& stars : short_sets.palace_stars) stars.resize(2);
    FlowLayer bad_transform = year;
    bad_transform.transforms[3] = kNoStar;
    NatalChart bad_natal = b.chart;
    // fixed always returns 11, so adding it to branch 0 puts one natal star on two branches.
    bad_natal.palace_stars[0].set(rules.fixed);  // fixed is on branch 11 too

    FlowLayerList list;
    // After this the list holds only the decade, so the next valid layer is level 1 and a second
    // level 0 is out of order.
    ASSERT_EQ(append_flow_layer(&list, b.chart, decade), kStatusOk);
    struct Case {
        const NatalChart* chart;
        const FlowLayer* layer;
        const char* label;
    } cases[] = {
        {&b.chart, &decade, "a second decade layer"},
        {&b.chart, &moved, "life palace off the coordinate"},
        {&b.chart, &foreign, "digest of another chart"},
        {&b.chart, &doubled, "a star on two branches"},
        {&b.chart, &short_sets, "bit sets of another size"},
        {&b.chart, &bad_transform, "a transform beyond the stars"},
        {&bad_natal, &year, "a natal star on two branches"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(append_flow_layer(&list, *c.chart, *c.layer), kStatusInvalidArgument) << c.label;
        // A rejected append must not add the layer, so the list keeps its single decade.
        EXPECT_EQ(list.size(), 1u) << c.label;
    }
    // The unmodified year layer still goes in after all those rejections, so the rejections left
    // the list usable.
    EXPECT_EQ(append_flow_layer(&list, b.chart, year), kStatusOk);
    EXPECT_EQ(list.size(), 2u);
}

FlowOptions flow_options(int month_basis, int rat_hour_mode) {
    FlowOptions options;
    // Stored as one byte; the tests use bases 0 and 1 as valid and 2 as invalid.
    options.month_basis = static_cast<std::uint8_t>(month_basis);
    options.rat_hour_mode = rat_hour_mode;
    return options;
}

TEST(SetFlow, ComputesTheTargetOnBothBases) {
    const FlowRules rules;
    const Birth b = birth(rules.f.ruleset);
    // 2024-03-10 10:00 CST: lunar 2024 month 2 day 1; five days after jingzhe (2024-03-05).
    const vorlix::CalendarDateTime local = civil(2024, 3, 10, 10);
    struct Case {
        int basis, month, sequence, building, day;
        const char* label;
    } cases[] = {
        {1, 2, 2, 3, 1, "lunar basis"},
        {0, 2, 2, 3, 6, "jie basis"},
    };
    // Same instant on both bases: only the day count differs, since the lunar day starts at the
    // new moon and the jie day at jingzhe.
    for (const Case& c : cases) {
        FlowLayerList layers;
        FlowSummary summary;
        ASSERT_EQ(set_flow(testing::calendar_link(), b.record, b.chart, cst(local), local, kNoClock,
                           flow_options(c.basis, 0), 4, rules.f.ruleset, &layers, &summary),
                  kStatusOk)
            << c.label;
        EXPECT_EQ(summary.effective_birth_year, 1984) << c.label;
        EXPECT_EQ(summary.effective_target_year, 2024) << c.label;
        EXPECT_EQ(summary.target_month, c.month) << c.label;
        EXPECT_EQ(summary.target_month_sequence, c.sequence) << c.label;
        EXPECT_EQ(summary.target_month_building_branch, c.building) << c.label;
        // Jie basis counts jingzhe as day 1, so March 10 gives 10 - 5 + 1 = 6.
        EXPECT_EQ(summary.target_day, c.day) << c.label;
        // 10:00 falls in hour index 5.
        EXPECT_EQ(summary.target_hour_index, 5) << c.label;
        EXPECT_EQ(summary.target_rat_hour_segment, 0) << c.label;
        // Virtual age counts the birth year as 1: 2024 - 1984 + 1 = 41.
        EXPECT_EQ(summary.small_limit.virtual_age, 41) << c.label;
        EXPECT_EQ(summary.year.coordinate.stem, 0) << c.label;
        EXPECT_EQ(summary.year.coordinate.branch, 4) << c.label;
        // Level 4 asks for every layer from decade (0) through hour (4), so five layers.
        ASSERT_EQ(layers.size(), 5u) << c.label;
        const LayerCoordinate coordinates[5] = {summary.decade.coordinate, summary.year.coordinate,
                                                summary.month.coordinate, summary.day.coordinate,
                                                summary.hour.coordinate};
        for (int level = 0; level < 5; ++level) {
            EXPECT_EQ(layers[level].level, level) << c.label;
            EXPECT_EQ(layers[level].coordinate_branch, coordinates[level].branch) << c.label;
            EXPECT_EQ(layers[level].coordinate_stem, coordinates[level].stem) << c.label;
        }
    }
}

// The lunar-basis month sequence counts the months of the target's year, a leap month with its
// own number: from 2022 through 2025 (leap months in 2023 and 2025) it starts at 1 with each
// first month and grows by one with each new month, up to 13 in a leap year. Months early in
// their year are placed from the calendar's one table around the target, later ones with the
// table before it as well.
TEST(SetFlow, LunarMonthSequenceCountsTheMonthsOfTheYear) {
    const FlowRules rules;
    const Birth b = birth(rules.f.ruleset);
    // -1 marks that no non-leap first month has been seen yet, so there is no sequence to compare
    // with.
    int previous_month = -1;
    int previous_leap = -1;
    int previous_sequence = -1;
    int largest = 0;
    for (int year = 2022; year <= 2025; ++year) {
        for (int month = 1; month <= 12; ++month) {
            // Samples are at most seven days apart, shorter than any lunar month, so no lunar
            // month is skipped and each change of month must raise the sequence by exactly one.
            for (const int day : {1, 8, 15, 22, 28}) {
                const vorlix::CalendarDateTime local = civil(year, month, day, 10);
                FlowLayerList layers;
                FlowSummary summary;
                ASSERT_EQ(
                    set_flow(testing::calendar_link(), b.record, b.chart, cst(local), local,
                             kNoClock, flow_options(1, 0), 0, rules.f.ruleset, &layers, &summary),
                    kStatusOk)
                    << year << "-" << month << "-" << day;
                const int lunar_month = summary.target_month;
                const int leap = summary.target_month_is_leap;
                const int sequence = summary.target_month_sequence;
                // Until the first non-leap month 1 appears, the sweep only records the month and
                // leap flag.
                if (previous_sequence < 0 && !(lunar_month == 1 && leap == 0)) {
                    // Before the first new year of the sweep nothing is known to compare.
                } else if (lunar_month == previous_month && leap == previous_leap) {
                    EXPECT_EQ(sequence, previous_sequence) << year << "-" << month << "-" << day;
                } else if (lunar_month == 1 && leap == 0) {
                    EXPECT_EQ(sequence, 1) << year << "-" << month << "-" << day;
                } else {
                    EXPECT_EQ(sequence, previous_sequence + 1)
                        << year << "-" << month << "-" << day;
                }
                // The sequence is tracked only once a first month has anchored it, so months
                // before the first new year never enter the comparison.
                if (previous_sequence > 0 || (lunar_month == 1 && leap == 0)) {
                    previous_sequence = sequence;
                }
                previous_month = lunar_month;
                previous_leap = leap;
                if (sequence > largest) largest = sequence;
            }
        }
    }
    // A leap month adds a thirteenth month, and the sweep passes through leap years, so 13 must be
    // reached at least once.
    EXPECT_EQ(largest, 13);
}

TEST(SetFlow, RatHourSegmentsFollowTheMode) {
    const FlowRules rules;
    const Birth b = birth(rules.f.ruleset);
    struct Case {
        vorlix::CalendarDateTime local;
        int mode, segment;
        const char* label;
    } cases[] = {
        {civil(2024, 3, 10, 23, 30), 0, 1, "mode 0 zi hour"},
        {civil(2024, 3, 10, 23, 30), 2, 3, "mode 2 before midnight"},
        {civil(2024, 3, 11, 0, 30), 1, 2, "mode 1 after midnight"},
    };
    for (const Case& c : cases) {
        FlowLayerList layers;
        FlowSummary summary;
        ASSERT_EQ(
            set_flow(testing::calendar_link(), b.record, b.chart, cst(c.local), c.local, kNoClock,
                     flow_options(1, c.mode), 1, rules.f.ruleset, &layers, &summary),
            kStatusOk)
            << c.label;
        // 23:30 and 00:30 both fall in hour index 0; only the segment depends on the rat-hour
        // mode.
        EXPECT_EQ(summary.target_hour_index, 0) << c.label;
        EXPECT_EQ(summary.target_rat_hour_segment, c.segment) << c.label;
        EXPECT_EQ(summary.hour.rat_hour_segment, c.segment) << c.label;
        // Level 1 gives the decade and year layers only.
        EXPECT_EQ(layers.size(), 2u) << c.label;
    }
}

TEST(SetFlow, FailureLeavesLayersAndSummary) {
    const FlowRules rules;
    const Birth b = birth(rules.f.ruleset);
    const vorlix::CalendarDateTime local = civil(2024, 3, 10, 10);
    FlowLayerList layers;
    FlowSummary summary;
    // Level 2 fills three layers; the failing calls below must leave these three in place.
    ASSERT_EQ(set_flow(testing::calendar_link(), b.record, b.chart, cst(local), local, kNoClock,
                       flow_options(1, 0), 2, rules.f.ruleset, &layers, &summary),
              kStatusOk);
    BirthRecord other = b.record;
    // Moves the body one branch on, wrapping 11 to 0, so the record no longer matches the chart.
    other.body = static_cast<Branch>((other.body + 1) % 12);
    BirthRecord other_facts = b.record;
    // A lunar day one past the recorded birth, so the record's facts no longer match the chart.
    other_facts.facts.lunar.lunar_day += 1;
    FlowOptions bad_options = flow_options(2, 0);
    const vorlix::CalendarDateTime before = civil(1980, 1, 1, 10);
    struct Case {
        const BirthRecord* record;
        vorlix::CalendarDateTime local;
        FlowOptions options;
        int level;
        const char* label;
    } cases[] = {
        {&b.record, before, flow_options(1, 0), 4, "target before the birth"},
        {&other, local, flow_options(1, 0), 4, "a record of another body"},
        {&other_facts, local, flow_options(1, 0), 4, "a record of other facts"},
        {&b.record, local, bad_options, 4, "month basis 2"},
        {&b.record, local, flow_options(1, 3), 4, "rat hour mode 3"},
        {&b.record, local, flow_options(1, 0), 5, "level 5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set_flow(testing::calendar_link(), *c.record, b.chart, cst(c.local), c.local,
                           kNoClock, c.options, c.level, rules.f.ruleset, &layers, &summary),
                  kStatusInvalidArgument)
            << c.label;
        // Each failing call must leave the earlier layers and summary as they were, including the
        // target year 2024.
        EXPECT_EQ(layers.size(), 3u) << c.label;
        EXPECT_EQ(summary.effective_target_year, 2024) << c.label;
    }
}

// Birth 1984-06-15 12:00, lunar 1984-5-16. With the age counted from the lunar birthday, a
// target on or before lunar 5-16 of its year is one year younger, and takes the decade and
// small limit of that age; the year layer stays the target's.
TEST(SetFlowSettings, AgeFromTheBirthdayTakesTheDecadeAndSmallLimitOfThatAge) {
    const FlowRules rules;
    const Birth b = birth(rules.f.ruleset);
    struct Case {
        vorlix::CalendarDateTime local;
        int normal_age, birthday_age;
        const char* label;
    } cases[] = {
        {civil(2024, 3, 10, 10), 41, 40, "lunar 2-1, before the birthday"},
        {civil(2024, 6, 21, 10), 41, 40, "lunar 5-16, the birthday itself"},
        {civil(2024, 6, 22, 10), 41, 41, "lunar 5-17, after the birthday"},
        {civil(1984, 8, 1, 10), 1, 1, "the birth year: never below 1"},
    };
    for (const Case& c : cases) {
        // age_divide 0 gives the plain virtual age and 1 the age counted from the lunar birthday;
        // the same target is run with both.
        for (int age_divide = 0; age_divide <= 1; ++age_divide) {
            FlowSettings settings;
            settings.age_divide = static_cast<std::uint8_t>(age_divide);
            FlowLayerList layers;
            FlowSummary summary;
            ASSERT_EQ(set_flow(testing::calendar_link(), b.record, b.chart, cst(c.local), c.local,
                               kNoClock, flow_options(1, 0), settings, 4, rules.f.ruleset,
                               &layers, &summary),
                      kStatusOk)
                << c.label;
            const int age = age_divide == 1 ? c.birthday_age : c.normal_age;
            EXPECT_EQ(summary.small_limit.virtual_age, age) << c.label;
            DecadeRecord decade;
            // Year of that age: age 40 gives 1984 + 40 - 1 = 2023, so the decade must be the one
            // for 2023 rather than 2024.
            ASSERT_EQ(decade_for_year(b.chart, 1984, 1984 + age - 1, 0, &decade), kStatusOk);
            EXPECT_EQ(summary.decade.coordinate.branch, decade.coordinate.branch) << c.label;
            EXPECT_EQ(summary.decade.index, decade.index) << c.label;
            EXPECT_EQ(layers[0].coordinate_branch, decade.coordinate.branch) << c.label;
            // Only the age-driven decade and small limit move; the year layer stays on the
            // target's own year.
            EXPECT_EQ(summary.year.year, c.local.year) << c.label;
        }
    }
}

// Target 2024-03-10 10:00: month pillar 丁卯, day pillar 癸酉, hour 巳. A flow star placed by
// the coordinate branch (branch + 6) reads the period's own pillar on the month, day and hour
// layers with flow_star_branch 1, the layer's palace otherwise; the decade and year layers and
// the palaces of every layer are the same either way.
TEST(SetFlowSettings, FlowStarsByBranchReadThePeriodsOwnPillar) {
    const FlowRules rules;
    const Birth b = birth(rules.f.ruleset);
    const vorlix::CalendarDateTime local = civil(2024, 3, 10, 10);
    FlowLayerList by_palace, by_period;
    FlowSummary summary, again;
    ASSERT_EQ(set_flow(testing::calendar_link(), b.record, b.chart, cst(local), local, kNoClock,
                       flow_options(1, 0), FlowSettings{}, 4, rules.f.ruleset, &by_palace,
                       &summary),
              kStatusOk);
    FlowSettings period;
    period.flow_star_branch = 1;
    ASSERT_EQ(set_flow(testing::calendar_link(), b.record, b.chart, cst(local), local, kNoClock,
                       flow_options(1, 0), period, 4, rules.f.ruleset, &by_period, &again),
              kStatusOk);
    struct Case {
        int level, pillar_branch;
        const char* label;
    } cases[] = {{0, -1, "decade"}, {1, -1, "year"}, {2, 3, "month"}, {3, 9, "day"},
                 {4, 5, "hour"}};
    // 3, 9 and 5 are the branches of the month, day and hour pillars named above, counted from
    // zero; -1 marks levels where the setting makes no difference.
    for (const Case& c : cases) {
        const FlowLayer& palace = by_palace[c.level];
        const FlowLayer& own = by_period[c.level];
        EXPECT_EQ(own.coordinate_branch, palace.coordinate_branch) << c.label;
        EXPECT_EQ(own.transforms, palace.transforms) << c.label;
        EXPECT_EQ(branch_of(palace, rules.by_branch), (palace.coordinate_branch + 6) % 12)
            << c.label;
        // Month layer, for example: pillar branch 3 gives (3 + 6) % 12 = 9 with flow_star_branch
        // 1, while the default reads the layer's coordinate branch.
        const int expected = c.pillar_branch < 0 ? (palace.coordinate_branch + 6) % 12
                                                 : (c.pillar_branch + 6) % 12;
        EXPECT_EQ(branch_of(own, rules.by_branch), expected) << c.label;
        EXPECT_EQ(branch_of(own, rules.by_stem), branch_of(palace, rules.by_stem)) << c.label;
    }
    // age_divide takes only 0 or 1, so 2 must be rejected.
    FlowSettings bad;
    bad.age_divide = 2;
    EXPECT_EQ(set_flow(testing::calendar_link(), b.record, b.chart, cst(local), local, kNoClock,
                       flow_options(1, 0), bad, 4, rules.f.ruleset, &by_period, &again),
              kStatusInvalidArgument);
    // The rejected call leaves the five layers of the earlier successful call in place.
    EXPECT_EQ(by_period.size(), 5u);
}

TEST(TruncateFlow, RemovesTheLevelAndDeeper) {
    const FlowRules rules;
    const Birth b = birth(rules.f.ruleset);
    const vorlix::CalendarDateTime local = civil(2024, 3, 10, 10);
    FlowLayerList full;
    FlowSummary summary;
    ASSERT_EQ(set_flow(testing::calendar_link(), b.record, b.chart, cst(local), local, kNoClock,
                       flow_options(1, 0), 4, rules.f.ruleset, &full, &summary),
              kStatusOk);
    struct Case {
        int level;
        EngineStatus status;
        std::size_t remaining;
        const char* label;
    } cases[] = {
        {2, kStatusOk, 2, "level 2 keeps decade and year"},
        {0, kStatusOk, 0, "level 0 removes all"},
        {4, kStatusOk, 4, "level 4 removes the hour"},
        {5, kStatusInvalidArgument, 5, "level 5"},
        {-1, kStatusInvalidArgument, 5, "level -1"},
    };
    for (const Case& c : cases) {
        FlowLayerList list = full;
        // A valid level keeps exactly the layers below it, so the remaining size equals the level.
        EXPECT_EQ(truncate_flow(&list, c.level), c.status) << c.label;
        EXPECT_EQ(list.size(), c.remaining) << c.label;
        // The layers that remain keep their order, with each layer's level equal to its index.
        for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].level, i) << c.label;
    }
    // Truncating at a level deeper than the list holds is accepted and removes nothing.
    FlowLayerList two(full.begin(), full.begin() + 2);
    EXPECT_EQ(truncate_flow(&two, 3), kStatusOk);
    EXPECT_EQ(two.size(), 2u);
}

}  // namespace
}  // namespace vorlix::ziwei
