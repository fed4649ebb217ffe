/*
 * Tests assemble_natal_chart on rulesets built with RulesetFixture. Each natal or flow star rule
 * reads the listed input sources and returns a branch, and the sihua rows give four transform
 * stars for each stem. A test calls seal() after editing the ruleset and before drawing a chart,
 * and calls it again after later edits. draw runs compute_anchors and then assemble_natal_chart
 * with the same boundary options, so the chart's input can be compared with a separate
 * compute_anchors run.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "engine/natal/transforms.hpp"
#include "rules/ruleset_seal.hpp"
#include "ruleset_fixture.hpp"

namespace vorlix::ziwei {
namespace {

using testing::RulesetFixture;

// Solar year geng-wu, lunar year ji-si: the year stems differ, so the boundaries matter.
BirthFacts sample_facts() {
    BirthFacts facts;
    facts.gender = 1;
    // The solar year is {6, 6} and the lunar year is {5, 5}; the lunar hour pillar {4, 6} gives
    // hour branch 6.
    facts.solar_pillars = {Pillar{6, 6}, Pillar{7, 5}, Pillar{2, 4}, Pillar{4, 6}};
    facts.lunar_pillars = {Pillar{5, 5}, Pillar{7, 5}, Pillar{2, 4}, Pillar{4, 6}};
    facts.effective_lunar_month = 4;
    facts.lunar.lunar_day = 23;
    facts.solar_day_from_previous_jie = 12;
    return facts;
}

struct Drawn {
    EngineStatus status;
    NatalChart chart;
};

// sihua_boundary and body_master_boundary go to both calls. The 1 before them is a fixed option,
// and every test passes it as 1.
Drawn draw(const CompiledRuleset& ruleset, const BirthFacts& facts = sample_facts(),
           std::uint8_t sihua_boundary = 1, std::uint8_t body_master_boundary = 1) {
    ChartInput input;
    Branch body = 0;
    EXPECT_EQ(compute_anchors(facts, 1, sihua_boundary, body_master_boundary, 0, &input, &body), 0);
    // The status starts at 0 and is always overwritten by assemble_natal_chart.
    Drawn drawn{0, {}};
    drawn.status = assemble_natal_chart(facts, input, body, 1, sihua_boundary, body_master_boundary,
                                        ruleset, &drawn.chart);
    return drawn;
}

int at(int branch) { return branch; }

TEST(AssembleNatalChart, PlacesStarsAndRecordsTheBirth) {
    RulesetFixture f;
    const StarId ziwei = f.natal("ziwei", {17}, [](const auto& v) { return v[0]; });
    // Source 15 reads the lunar hour branch 6, so this star should land on (6 + 4) % 12 = 10.
    const StarId by_hour = f.natal("wenqu", {15}, [](const auto& v) { return (v[0] + 4) % 12; });
    const StarId fixed = f.natal("fixed", {}, [](const auto&) { return at(11); });
    const StarId flow_star = f.flow("liu", {9}, [](const auto& v) { return v[0]; });
    // Every stem's row uses the three placed stars, so every transform has a star on the chart.
    for (auto& row : f.ruleset.sihua) row = {ziwei, by_hour, fixed, ziwei};
    f.seal();
    const Drawn drawn = draw(f.ruleset);
    ASSERT_EQ(drawn.status, kStatusOk);
    const NatalChart& chart = drawn.chart;

    ChartInput input;
    Branch body = 0;
    ASSERT_EQ(compute_anchors(sample_facts(), 1, 1, 1, 0, &input, &body), kStatusOk);
    EXPECT_EQ(chart.input, input);
    EXPECT_EQ(chart.body, body);
    EXPECT_EQ(chart.gender, 1);
    EXPECT_EQ(chart.digest, f.ruleset.digest);
    // A freshly assembled chart has no base chart, a default edit state and no omitted placements.
    EXPECT_EQ(chart.base, nullptr);
    EXPECT_EQ(chart.edit, EditState{});
    EXPECT_TRUE(chart.omitted_placements.empty());
    std::array<Stem, 12> stems{};
    // The palace stems come from stem 5 (ji, the lunar year stem) because sihua_boundary 1 selects
    // the lunar year.
    palace_stems(5, &stems);
    EXPECT_EQ(chart.palace_stems, stems) << "palace stems of the lunar year stem ji";

    std::vector<std::uint8_t> branches;
    ASSERT_EQ(star_branches(chart, &branches), kStatusOk);
    // One entry per star, including the flow star, which gets kNoBranch because flow rules do not
    // place stars on a natal chart.
    ASSERT_EQ(branches.size(), 4u);
    EXPECT_EQ(branches[ziwei], input.ziwei);
    EXPECT_EQ(branches[by_hour], (6 + 4) % 12);
    EXPECT_EQ(branches[fixed], 11);
    EXPECT_EQ(branches[flow_star], kNoBranch) << "flow stars are not placed on a natal chart";
    EXPECT_EQ(chart.life_master, kNoStar) << "no master tables";
    EXPECT_EQ(chart.body_master, kNoStar);
}

TEST(AssembleNatalChart, AnUnavailableSourceFailsTheWholeChart) {
    RulesetFixture f;
    f.natal("a", {}, [](const auto&) { return 0; });
    f.natal("b", {28}, [](const auto& v) { return v[0] % 12; });
    f.seal();
    BirthFacts facts = sample_facts();
    // A day count of 0 makes source 28 unavailable. Anchors still compute, but the chart fails as
    // a whole because rule b reads that source.
    facts.solar_day_from_previous_jie = 0;
    NatalChart untouched;
    untouched.body = 99;
    ChartInput input;
    Branch body = 0;
    ASSERT_EQ(compute_anchors(facts, 1, 1, 1, 0, &input, &body), kStatusOk);
    EXPECT_EQ(assemble_natal_chart(facts, input, body, 1, 1, 1, f.ruleset, &untouched),
              kStatusInvalidArgument);
    // The sentinel body 99 shows that the output chart is left as it was on failure.
    EXPECT_EQ(untouched.body, 99) << "nothing is written on failure";
}

TEST(AssembleNatalChart, RejectsBadArguments) {
    RulesetFixture f;
    f.natal("a", {}, [](const auto&) { return 0; });
    f.seal();
    const BirthFacts facts = sample_facts();
    ChartInput input;
    Branch body = 0;
    ASSERT_EQ(compute_anchors(facts, 1, 1, 1, 0, &input, &body), kStatusOk);
    ChartInput repeated = input;
    repeated.palace_branches[1] = repeated.palace_branches[0];
    BirthFacts gender2 = facts;
    gender2.gender = 2;
    CompiledRuleset unsealed = f.ruleset;
    unsealed.digest = 0;
    NatalChart chart;
    // The failing inputs are a repeated palace branch, body 12, gender 2, the value 2 for each of
    // the three options, a cleared digest and a null output.
    EXPECT_EQ(assemble_natal_chart(facts, repeated, body, 1, 1, 1, f.ruleset, &chart), -1);
    EXPECT_EQ(assemble_natal_chart(facts, input, 12, 1, 1, 1, f.ruleset, &chart), -1);
    EXPECT_EQ(assemble_natal_chart(gender2, input, body, 1, 1, 1, f.ruleset, &chart), -1);
    EXPECT_EQ(assemble_natal_chart(facts, input, body, 2, 1, 1, f.ruleset, &chart), -1);
    EXPECT_EQ(assemble_natal_chart(facts, input, body, 1, 2, 1, f.ruleset, &chart), -1);
    EXPECT_EQ(assemble_natal_chart(facts, input, body, 1, 1, 2, f.ruleset, &chart), -1);
    EXPECT_EQ(assemble_natal_chart(facts, input, body, 1, 1, 1, unsealed, &chart), -1);
    EXPECT_EQ(assemble_natal_chart(facts, input, body, 1, 1, 1, f.ruleset, nullptr), -1);
}

TEST(AssembleNatalChart, ASealedRulesetChangedInACopyFailsAsBefore) {
    RulesetFixture f;
    const StarId ziwei = f.natal("ziwei", {17}, [](const auto& v) { return v[0]; });
    f.natal("fixed", {}, [](const auto&) { return 3; });
    for (auto& row : f.ruleset.sihua) row = {ziwei, ziwei, ziwei, ziwei};
    f.seal();
    // The sealed ruleset must pass validation and draw a chart before the altered copies are
    // tried.
    ASSERT_TRUE(mark_validated(f.ruleset));
    ASSERT_EQ(draw(f.ruleset).status, kStatusOk);
    struct Case {
        std::function<void(CompiledRuleset&)> change;
        const char* label;
    };
    const Case cases[] = {
        {[](CompiledRuleset& r) { r.natal_rules[0].positions[7] = 12; }, "entry 12"},
        {[](CompiledRuleset& r) { r.natal_rules[1].star = 0; }, "two rules name one star"},
        {[](CompiledRuleset& r) { r.natal_rules[1].star = 5; }, "rule names an unknown star"},
        {[](CompiledRuleset& r) { r.star_count = 3; }, "star count raised"},
        {[](CompiledRuleset& r) { r.digest = 0; }, "digest cleared"},
    };
    for (const Case& c : cases) {
        // Each change is applied to a fresh copy of the sealed ruleset, so each case tests a
        // single change.
        CompiledRuleset changed = f.ruleset;
        c.change(changed);
        Drawn drawn = draw(changed);
        EXPECT_EQ(drawn.status, kStatusInvalidArgument) << c.label;
        // A digest of 0 shows that no chart was written, because a successful draw copies the
        // ruleset digest into the chart.
        EXPECT_EQ(drawn.chart.digest, 0u) << c.label << ": nothing written";
    }
}

TEST(AssembleNatalChart, TransformMasks) {
    // Star "x" sits on wu (6): it is its own palace stem's ji and the opposite (zi) stem's lu,
    // so it carries bits 7 and 8. Star "y" receives the birth-year lu of the year stem ji.
    RulesetFixture f;
    const StarId x = f.natal("x", {}, [](const auto&) { return 6; });
    const StarId y = f.natal("y", {}, [](const auto&) { return 1; });
    const StarId w = f.natal("w", {}, [](const auto&) { return 2; });
    // The palace stems are computed the same way as in the chart (from year stem 5), so the rows
    // below can target x's own stem and the stem opposite it.
    std::array<Stem, 12> stems{};
    palace_stems(5, &stems);
    const Stem own = stems[6];
    const Stem opposite = stems[0];
    ASSERT_NE(own, opposite);
    for (auto& row : f.ruleset.sihua) row = {w, w, w, w};
    f.ruleset.sihua[own] = {w, w, w, x};
    f.ruleset.sihua[opposite] = {x, w, w, w};
    f.ruleset.sihua[5] = {y, w, w, w};  // year stem ji: y receives the birth-year lu
    // The check comes after the row assignments because row 5 would have overwritten one of the
    // two rows above. In that case the expected bits no longer hold, so the test is skipped.
    if (own == 5 || opposite == 5) GTEST_SKIP() << "fixture assumption";
    f.seal();
    const Drawn drawn = draw(f.ruleset);
    ASSERT_EQ(drawn.status, kStatusOk);
    EXPECT_EQ(drawn.chart.year_transform_stem, 5);
    EXPECT_EQ(transform_mask(drawn.chart, x), (1u << 7) | (1u << 8));
    EXPECT_TRUE(has_transform(drawn.chart, 7, x));
    EXPECT_TRUE(has_transform(drawn.chart, 8, x));
    EXPECT_FALSE(has_transform(drawn.chart, 4, x));
    // The low four bits hold the birth-year transforms; bit 0 is lu.
    EXPECT_EQ(transform_mask(drawn.chart, y) & 0xF, 1u) << "birth-year lu";
    // Star ids run from 0 to star_count - 1, so id 3 is outside the range and gets an empty mask.
    EXPECT_EQ(transform_mask(drawn.chart, 3), 0u) << "a star id equal to the star count";
    // Transform indices outside the mask, 12 and -1, report false rather than reading a bit.
    EXPECT_FALSE(has_transform(drawn.chart, 12, x));
    EXPECT_FALSE(has_transform(drawn.chart, -1, x));
}

TEST(AssembleNatalChart, AYearTransformStarOffTheChartKeepsItsYearBit) {
    RulesetFixture f;
    const StarId a = f.natal("a", {}, [](const auto&) { return 0; });
    const StarId b = f.natal("b", {}, [](const auto&) { return 1; });
    for (auto& row : f.ruleset.sihua) row = {a, a, a, a};
    f.ruleset.sihua[5] = {a, b, a, a};
    f.seal();
    Drawn drawn = draw(f.ruleset);
    ASSERT_EQ(drawn.status, kStatusOk);
    // An edit that omits b leaves it on no branch; recomputing the masks keeps its year bit.
    drawn.chart.palace_stars[1].reset(b);
    // The first argument, 2, is the star count. The masks are recomputed from the edited palace
    // sets rather than read from the chart.
    const auto masks = compute_transform_masks(2, drawn.chart.year_transforms, f.ruleset.sihua,
                                               drawn.chart.palace_stems, drawn.chart.palace_stars);
    // b is at position 1 of stem 5's row, so it keeps year bit 1 even with no branch.
    EXPECT_EQ(masks[b] & 0xF, 1u << 1) << "quan of the birth year";
    // 0xFF0 covers bits 4..11, which stay clear when the star sits on no branch.
    EXPECT_EQ(masks[b] & 0xFF0, 0u) << "no palace bits without a branch";
}

TEST(AssembleNatalChart, SihuaBoundaryChoosesTheYearStem) {
    RulesetFixture f;
    const StarId a = f.natal("a", {}, [](const auto&) { return 0; });
    const StarId b = f.natal("b", {}, [](const auto&) { return 1; });
    for (auto& row : f.ruleset.sihua) row = {a, a, a, a};
    // Only the solar stem's row names b, so any b transform shows that the solar stem was chosen.
    f.ruleset.sihua[6] = {b, b, b, b};  // geng, the solar year stem
    f.seal();
    const Drawn lunar = draw(f.ruleset, sample_facts(), 1);
    const Drawn solar = draw(f.ruleset, sample_facts(), 0);
    ASSERT_EQ(lunar.status, kStatusOk);
    ASSERT_EQ(solar.status, kStatusOk);
    EXPECT_EQ(lunar.chart.year_transform_stem, 5);
    EXPECT_EQ(lunar.chart.year_transforms[0], a);
    EXPECT_EQ(solar.chart.year_transform_stem, 6);
    EXPECT_EQ(solar.chart.year_transforms, (SihuaRow{b, b, b, b}));
    // Every entry of the solar row is b, so b carries all four year bits, 0xF.
    EXPECT_EQ(transform_mask(solar.chart, b) & 0xF, 0xFu);
}

TEST(AssembleNatalChart, MastersFollowTheirSelectors) {
    RulesetFixture f;
    std::vector<StarId> ids;
    for (int i = 0; i < 12; ++i) {
        // Star mi always returns branch i, so the star chosen as master shows which branch the
        // selector picked.
        ids.push_back(f.natal("m" + std::to_string(i), {}, [i](const auto&) { return i; }));
    }
    for (auto& row : f.ruleset.sihua) row = {0, 0, 0, 0};
    f.ruleset.masters_present = true;
    for (int b = 0; b < 12; ++b) {
        f.ruleset.life_masters[b] = ids[b];
        f.ruleset.body_masters[b] = ids[b];
    }
    struct Case {
        std::uint8_t life_source, body_source, body_master_boundary;
        int life, body;
        const char* label;
    };
    // Sample: life palace on wu (6)... computed below; lunar year si (5), solar year wu (6).
    ChartInput input;
    Branch body = 0;
    ASSERT_EQ(compute_anchors(sample_facts(), 1, 1, 1, 0, &input, &body), kStatusOk);
    const int life = input.palace_branches[0];
    const Case cases[] = {
        {0, 1, 1, life, 5, "life palace and lunar year by option"},
        {0, 1, 0, life, 6, "life palace and solar year by option"},
        {2, 3, 1, 5, 6, "lunar year and solar year"},
    };
    for (const Case& c : cases) {
        f.ruleset.life_master_source = c.life_source;
        f.ruleset.body_master_source = c.body_source;
        // The ruleset is sealed again after the sources change, before the chart is drawn.
        f.seal();
        const Drawn drawn = draw(f.ruleset, sample_facts(), 1, c.body_master_boundary);
        ASSERT_EQ(drawn.status, kStatusOk) << c.label;
        EXPECT_EQ(drawn.chart.life_master, ids[c.life]) << c.label;
        EXPECT_EQ(drawn.chart.body_master, ids[c.body]) << c.label;
    }
}

TEST(StarBranches, RejectsInconsistentSets) {
    NatalChart chart;
    // Three stars per branch set. Star 1 on branches 2 and 5 breaks the rule that a star occupies
    // at most one branch.
    for (auto& stars : chart.palace_stars) stars.resize(3);
    chart.palace_stars[2].set(1);
    chart.palace_stars[5].set(1);
    std::vector<std::uint8_t> out = {7};
    EXPECT_EQ(star_branches(chart, &out), kStatusInvalidArgument) << "a star on two branches";
    // A failing call leaves the output vector as it was.
    EXPECT_EQ(out, std::vector<std::uint8_t>{7});
    chart.palace_stars[5].reset(1);
    chart.palace_stars[7].resize(4);
    EXPECT_EQ(star_branches(chart, &out), kStatusInvalidArgument) << "sets of different sizes";
    chart.palace_stars[7].resize(3);
    ASSERT_EQ(star_branches(chart, &out), kStatusOk);
    // Stars 0 and 2 are on no branch and get kNoBranch; star 1 reports its single branch, 2.
    EXPECT_EQ(out, (std::vector<std::uint8_t>{kNoBranch, 2, kNoBranch}));
}

}  // namespace
}  // namespace vorlix::ziwei
