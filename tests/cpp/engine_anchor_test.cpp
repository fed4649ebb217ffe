/*
 * Tests how a chart's anchors are derived: the bureau, the ziwei and tianfu branches, the body
 * branch, the twelve palace branches and the stem on each branch. compute_anchor_set works from
 * lunar month, day, hour branch, year stem and chart mode, with an optional bureau override.
 * palace_stems gives the stems from a year stem alone. compute_anchors takes its inputs from
 * BirthFacts plus boundary options and writes a ChartInput and a body branch. Worked examples fix
 * exact results, and the reject tests check that bad input returns kStatusInvalidArgument and
 * leaves every output untouched.
 */
#include <gtest/gtest.h>

#include <optional>

#include "engine/natal/anchors.hpp"

namespace vorlix::ziwei {
namespace {

// One worked example: the inputs come first, then the expected bureau, ziwei, tianfu, body and
// life-palace branch.
struct AnchorCase {
    int month, day, hour_branch, year_stem, chart_mode;
    std::optional<int> bureau_override;
    int bureau, ziwei, tianfu, body, life;
    const char* label;
};

TEST(ComputeAnchorSet, WorkedExamples) {
    // Rows two to four change only chart_mode for one birth: the life palace moves from 3 to 9 to
    // 5 and the bureau, ziwei and tianfu move with it, while the body stays on 9. Rows with an
    // override fix the bureau directly.
    const AnchorCase cases[] = {
        {1, 1, 0, 0, 0, std::nullopt, 4, 9, 7, 2, 2, "month 1 day 1 zi hour jia year"},
        {5, 17, 3, 3, 0, std::nullopt, 2, 3, 1, 9, 3, "standard arrangement"},
        {5, 17, 3, 3, 1, std::nullopt, 3, 2, 2, 9, 9, "body palace as life palace"},
        {5, 17, 3, 3, 2, std::nullopt, 4, 3, 1, 9, 5, "palace 10 as life palace"},
        {5, 17, 3, 3, 0, 2, 2, 3, 1, 9, 3, "override equal to the computed bureau"},
        {6, 19, 0, 8, 0, std::nullopt, 0, 10, 6, 7, 7, "water2 bureau"},
        {5, 18, 10, 2, 0, 4, 4, 4, 0, 4, 8, "override fire6"},
        {11, 7, 5, 1, 2, 0, 0, 4, 0, 5, 9, "override water2 in mode 2"},
    };
    for (const AnchorCase& c : cases) {
        AnchorSet anchors;
        ASSERT_EQ(compute_anchor_set(c.month, c.day, c.hour_branch, c.year_stem, c.chart_mode,
                                     c.bureau_override, &anchors),
                  kStatusOk)
            << c.label;
        EXPECT_EQ(anchors.bureau, c.bureau) << c.label;
        EXPECT_EQ(anchors.ziwei, c.ziwei) << c.label;
        EXPECT_EQ(anchors.tianfu, c.tianfu) << c.label;
        EXPECT_EQ(anchors.body, c.body) << c.label;
        EXPECT_EQ(anchors.palace_branches[0], c.life) << c.label;
        // Palaces run backwards from the life palace: palace k is on (life - k + 12) % 12, so with
        // life 2, palace 3 is on branch 11.
        for (int k = 0; k < 12; ++k) {
            EXPECT_EQ(anchors.palace_branches[k], (c.life - k + 12) % 12)
                << c.label << " palace " << k;
        }
    }
}

TEST(ComputeAnchorSet, StemsByBranchFollowTheFiveTigers) {
    AnchorSet anchors;
    ASSERT_EQ(compute_anchor_set(1, 1, 0, 0, 0, std::nullopt, &anchors), kStatusOk);
    // For year stem 0, branches 2 to 11 take stems 2 to 9 and then 0 and 1, while branches 0 and 1
    // repeat the stems of branches 2 and 3.
    const std::array<Stem, 12> expected = {2, 3, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1};
    EXPECT_EQ(anchors.stems_by_branch, expected);
    // The stem on branch 2 for each year stem; the pattern repeats after five stems.
    const int yin_stem_by_year[10] = {2, 4, 6, 8, 0, 2, 4, 6, 8, 0};
    for (int stem = 0; stem < 10; ++stem) {
        // palace_stems is checked on its own for all ten year stems.
        std::array<Stem, 12> stems{};
        ASSERT_EQ(palace_stems(stem, &stems), kStatusOk);
        EXPECT_EQ(stems[2], yin_stem_by_year[stem]) << "year stem " << stem;
        EXPECT_EQ(stems[0], stems[2]) << "zi repeats yin, year stem " << stem;
        EXPECT_EQ(stems[1], stems[3]) << "chou repeats mao, year stem " << stem;
    }
}

TEST(ComputeAnchorSet, ZiweiForSmallDaysAndBureaus) {
    struct Case {
        int day;
        int bureau;
        int ziwei;
        const char* label;
    };
    // Each case fixes the bureau by override and keeps month 1, hour 0, year stem 0 and mode 0, so
    // only the day and the bureau decide ziwei.
    const Case cases[] = {
        {2, kBureauWater2, 2, "day 2 water2 on yin"},
        {1, kBureauWood3, 4, "day 1 wood3 on chen"},
        {1, kBureauWater2, 1, "day 1 water2 on chou"},
        {1, kBureauFire6, 9, "day 1 fire6: a negative count wraps to you"},
    };
    for (const Case& c : cases) {
        AnchorSet anchors;
        ASSERT_EQ(compute_anchor_set(1, c.day, 0, 0, 0, c.bureau, &anchors), kStatusOk) << c.label;
        EXPECT_EQ(anchors.ziwei, c.ziwei) << c.label;
        // tianfu mirrors ziwei as (16 - ziwei) % 12, so ziwei 9 gives 7 and ziwei 2 gives 14 % 12
        // = 2.
        EXPECT_EQ(anchors.tianfu, (16 - c.ziwei) % 12) << c.label;
    }
}

TEST(ComputeAnchorSet, RejectsOutOfRangeArgumentsWithoutWriting) {
    struct Case {
        int month, day, hour, stem, mode;
        std::optional<int> bureau;
        const char* label;
    };
    // Each case breaks exactly one argument and keeps the others at values the worked examples
    // accept.
    const Case cases[] = {
        {0, 1, 0, 0, 0, std::nullopt, "month 0"},  {13, 1, 0, 0, 0, std::nullopt, "month 13"},
        {1, 0, 0, 0, 0, std::nullopt, "day 0"},    {1, 31, 0, 0, 0, std::nullopt, "day 31"},
        {1, 1, 12, 0, 0, std::nullopt, "hour 12"}, {1, 1, 0, 10, 0, std::nullopt, "stem 10"},
        {1, 1, 0, 0, 3, std::nullopt, "mode 3"},   {1, 1, 0, 0, 0, 5, "override 5"},
        {1, 1, -1, 0, 0, std::nullopt, "hour -1"}, {1, 1, 0, 0, 0, -1, "override -1"},
    };
    for (const Case& c : cases) {
        AnchorSet anchors;
        // 77 is a sentinel: finding it unchanged shows the function returned before writing
        // anything.
        anchors.bureau = 77;
        EXPECT_EQ(compute_anchor_set(c.month, c.day, c.hour, c.stem, c.mode, c.bureau, &anchors),
                  kStatusInvalidArgument)
            << c.label;
        EXPECT_EQ(anchors.bureau, 77) << c.label;
    }
    // A null output pointer is also rejected as an invalid argument.
    EXPECT_EQ(compute_anchor_set(1, 1, 0, 0, 0, std::nullopt, nullptr), kStatusInvalidArgument);
    std::array<Stem, 12> stems{};
    EXPECT_EQ(palace_stems(10, &stems), kStatusInvalidArgument);
    EXPECT_EQ(palace_stems(0, nullptr), kStatusInvalidArgument);
}

// Only the effective month and the lunar day vary between calls; the pillars are fixed, with stem
// 3 in the lunar year pillar and stem 6 in the solar one.
BirthFacts facts_with(std::uint8_t month, std::uint8_t day) {
    BirthFacts facts;
    facts.solar_pillars = {Pillar{6, 6}, Pillar{7, 5}, Pillar{2, 4}, Pillar{4, 6}};
    facts.lunar_pillars = {Pillar{3, 1}, Pillar{7, 5}, Pillar{2, 4}, Pillar{5, 3}};
    facts.effective_lunar_month = month;
    facts.lunar.lunar_day = day;
    return facts;
}

TEST(ComputeAnchors, UsesTheLunarFactsAndTheChosenYearStem) {
    // Lunar year stem ding (3), month 5, day 17, hour mao (3): the second worked example.
    ChartInput input;
    Branch body = 0;
    // The four numbers after the facts are wu_hu_dun_boundary, sihua_boundary,
    // body_master_boundary and chart_mode, in that order, as the rejection labels show.
    ASSERT_EQ(compute_anchors(facts_with(5, 17), 1, 1, 1, 0, &input, &body), kStatusOk);
    EXPECT_EQ(input.bureau, 2);
    EXPECT_EQ(input.ziwei, 3);
    EXPECT_EQ(input.tianfu, 1);
    EXPECT_EQ(input.palace_branches[0], 3);
    EXPECT_EQ(body, 9);
    // The pillars must reach the ChartInput unchanged.
    EXPECT_EQ(input.solar_pillars, facts_with(5, 17).solar_pillars);
    EXPECT_EQ(input.lunar_pillars, facts_with(5, 17).lunar_pillars);
    EXPECT_TRUE(validate_chart_input(input));

    // wu_hu_dun_boundary 0 takes the solar year stem geng (6) instead.
    ChartInput solar_input;
    ASSERT_EQ(compute_anchors(facts_with(5, 17), 0, 1, 1, 0, &solar_input, &body), kStatusOk);
    AnchorSet expected;
    // The expected bureau comes from compute_anchor_set with year stem 6 and the same month, day,
    // hour 3 and mode, so both paths must agree.
    ASSERT_EQ(compute_anchor_set(5, 17, 3, 6, 0, std::nullopt, &expected), kStatusOk);
    EXPECT_EQ(solar_input.bureau, expected.bureau);
}

TEST(ComputeAnchors, RejectsBadFactsWithoutWriting) {
    struct Case {
        BirthFacts facts;
        std::uint8_t wu_hu, sihua, body_master, mode;
        const char* label;
    };
    BirthFacts bad_solar = facts_with(5, 17);
    // Stem 0 with branch 1 breaks the rule that a pillar's stem and branch share parity.
    bad_solar.solar_pillars[kDayPillar] = Pillar{0, 1};
    BirthFacts bad_lunar = facts_with(5, 17);
    bad_lunar.lunar_pillars[kHourPillar] = Pillar{10, 0};
    // Each case breaks one fact or one option: a boundary of 2 and a chart_mode of 3 are rejected.
    const Case cases[] = {
        {facts_with(0, 17), 1, 1, 1, 0, "effective month 0"},
        {facts_with(13, 17), 1, 1, 1, 0, "effective month 13"},
        {facts_with(5, 0), 1, 1, 1, 0, "lunar day 0"},
        {facts_with(5, 31), 1, 1, 1, 0, "lunar day 31"},
        {bad_solar, 1, 1, 1, 0, "solar day pillar of unequal parity"},
        {bad_lunar, 1, 1, 1, 0, "lunar hour stem 10"},
        {facts_with(5, 17), 2, 1, 1, 0, "wu_hu_dun_boundary 2"},
        {facts_with(5, 17), 1, 2, 1, 0, "sihua_boundary 2"},
        {facts_with(5, 17), 1, 1, 2, 0, "body_master_boundary 2"},
        {facts_with(5, 17), 1, 1, 1, 3, "chart_mode 3"},
    };
    for (const Case& c : cases) {
        ChartInput input;
        // Sentinels in both outputs show that nothing is written when a call is rejected.
        input.bureau = 99;
        Branch body = 77;
        EXPECT_EQ(compute_anchors(c.facts, c.wu_hu, c.sihua, c.body_master, c.mode, &input, &body),
                  kStatusInvalidArgument)
            << c.label;
        EXPECT_EQ(input.bureau, 99) << c.label;
        EXPECT_EQ(body, 77) << c.label;
    }
    Branch body = 0;
    ChartInput input;
    // A null pointer for either output is rejected on its own.
    EXPECT_EQ(compute_anchors(facts_with(5, 17), 1, 1, 1, 0, nullptr, &body),
              kStatusInvalidArgument);
    EXPECT_EQ(compute_anchors(facts_with(5, 17), 1, 1, 1, 0, &input, nullptr),
              kStatusInvalidArgument);
}

}  // namespace
}  // namespace vorlix::ziwei
