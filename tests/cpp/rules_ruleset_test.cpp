/*
 * Tests how compiled rules turn source values into a position from 0 to 11 and when they give no
 * value at all. Natal rules read BirthFacts and ChartInput, while flow rules read the flow period,
 * the gender and optional anchors. The file also tests validate, which checks a CompiledRuleset's
 * invariants against a star count, and the validation seal, which mark_validated records and which
 * copies do not carry. It then tests check_against, which compares the ruleset's digest with a
 * registry, and brightness_at's status codes. Most cases start from small_fixture's sealed
 * ruleset, change one field and expect a single check to fail.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/birth_records.hpp"
#include "rules/compiled_ruleset.hpp"
#include "ruleset_fixture.hpp"

namespace vorlix::ziwei {
namespace {

using testing::make_rule;
using testing::RulesetFixture;

// The solar year pillar has stem 3 and branch 5, so both are odd. Palace k sits on branch (5 - k +
// 12) % 12, so palace 0 is on branch 5 and palace 6 is on branch 11.
ChartInput sample_input() {
    ChartInput input;
    input.solar_pillars = {Pillar{3, 5}, Pillar{2, 2}, Pillar{4, 4}, Pillar{6, 6}};
    input.lunar_pillars = {Pillar{3, 5}, Pillar{1, 1}, Pillar{3, 3}, Pillar{5, 5}};
    input.bureau = 1;
    input.ziwei = 4;
    input.tianfu = 0;
    for (int k = 0; k < 12; ++k) input.palace_branches[k] = static_cast<Branch>((5 - k + 12) % 12);
    return input;
}

// Source 28 reads 32 from these facts, one less than solar_day_from_previous_jie, as the day_count
// case below expects.
BirthFacts sample_facts(std::uint8_t gender = 0) {
    BirthFacts facts;
    facts.gender = gender;
    facts.effective_lunar_month = 2;
    facts.lunar.lunar_day = 9;
    facts.solar_day_from_previous_jie = 33;
    return facts;
}

TEST(EvaluateNatal, TableLookups) {
    const ChartInput input = sample_input();
    // With no inputs the rule has a single entry. The last argument is the value source 20 reads,
    // as the by_body flow case shows.
    const CompiledRule constant = make_rule(0, {}, [](const auto&) { return 7; });
    EXPECT_EQ(evaluate_natal(constant, sample_facts(), input, 3), 7);

    // The table is indexed by source 29 alone, and the entry read follows the gender in
    // BirthFacts: 0 gives 4 and 1 gives 10.
    CompiledRule by_gender = make_rule(0, {29}, [](const auto&) { return 0; });
    by_gender.positions = {4, 10};
    EXPECT_EQ(evaluate_natal(by_gender, sample_facts(0), input, 3), 4);
    EXPECT_EQ(evaluate_natal(by_gender, sample_facts(1), input, 3), 10);

    // Stem 3 with life palace 5 reads entry 3 * 12 + 5 = 41.
    CompiledRule stem_life = make_rule(0, {0, 19}, [](const auto&) { return 0; });
    // Strides are row-major: the last input moves by 1 and source 0 moves by 12. The table has 120
    // entries, so source 0 spans 10 values.
    EXPECT_EQ(stem_life.strides, (std::vector<std::uint64_t>{12, 1}));
    ASSERT_EQ(stem_life.positions.size(), 120u);
    stem_life.positions[41] = 9;
    EXPECT_EQ(evaluate_natal(stem_life, sample_facts(), input, 3), 9);

    // The result must be the lambda's value for source 28's reading: 32 % 12 = 8.
    const CompiledRule day_count = make_rule(0, {28}, [](const auto& v) { return v[0] % 12; });
    EXPECT_EQ(evaluate_natal(day_count, sample_facts(), input, 3), 32 % 12);
}

TEST(EvaluateNatal, FailsWithoutAValue) {
    const ChartInput input = sample_input();
    ChartInput bad_year = input;
    // Stem 0 with branch 1 is a pillar whose parities differ. Any rule that reads this pillar must
    // then give no value.
    bad_year.solar_pillars[kYearPillar] = Pillar{0, 1};
    const auto rule_on = [](std::uint8_t source) {
        return make_rule(0, {source}, [](const auto& v) { return v[0] % 12; });
    };
    for (const std::uint8_t source : {0, 1, 21, 22}) {
        EXPECT_FALSE(evaluate_natal(rule_on(source), sample_facts(), bad_year, 3).has_value())
            << "source " << int(source) << " reads the unequal-parity solar year pillar";
    }
    for (const std::uint8_t source : {2, 8, 9, 23, 19}) {
        EXPECT_TRUE(evaluate_natal(rule_on(source), sample_facts(), bad_year, 3).has_value())
            << "source " << int(source) << " does not read the solar year pillar";
    }

    struct Case {
        CompiledRule rule;
        const char* label;
    };
    // Each case breaks the table lookup differently. evaluate_natal must give no value instead of
    // reading out of bounds or wrapping.
    CompiledRule mismatched = rule_on(0);
    mismatched.strides.push_back(1);
    CompiledRule short_table = rule_on(0);
    short_table.positions.resize(3);  // stem 3 reads entry 3
    CompiledRule high_entry = rule_on(0);
    high_entry.positions[3] = 12;
    CompiledRule overflow = make_rule(0, {0, 19}, [](const auto&) { return 0; });
    // Stem 3 times UINT64_MAX / 2 cannot fit in 64 bits.
    overflow.strides[0] = UINT64_MAX / 2;  // 3 * stride overflows
    CompiledRule sum_overflow = make_rule(0, {0, 19}, [](const auto&) { return 0; });
    // Each product fits on its own, 3 * (max/3) and 5 * (max/5), with the life palace at 5, but
    // their sum passes UINT64_MAX.
    sum_overflow.strides = {UINT64_MAX / 3, UINT64_MAX / 5};  // 3 * (max/3) + 5 * (max/5) overflows
    CompiledRule unknown_source = rule_on(0);
    unknown_source.inputs[0] = 30;
    const Case cases[] = {
        {mismatched, "inputs and strides differ in length"},
        {short_table, "offset beyond the table"},
        {high_entry, "entry above 11"},
        {overflow, "product overflows"},
        {sum_overflow, "sum overflows"},
        {unknown_source, "source above 29"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(evaluate_natal(c.rule, sample_facts(), input, 3).has_value()) << c.label;
    }
}

// The arguments after the rule are the flow stem, the flow branch, the gender, the anchors and the
// value for source 20. Source 9 reads the flow branch: 6 gives (6 + 1) % 12 = 7.
TEST(EvaluateFlow, ReadsTheFlowPeriod) {
    const ChartInput input = sample_input();
    const CompiledRule by_year_branch =
        make_rule(0, {9}, [](const auto& v) { return (v[0] + 1) % 12; });
    EXPECT_EQ(evaluate_flow(by_year_branch, 2, 6, 0, &input, 3), 7)
        << "the flow branch, not the birth year's";
    const CompiledRule by_stem_gender =
        make_rule(0, {0, 29}, [](const auto& v) { return (v[0] + 6 * v[1]) % 12; });
    // Source 0 reads the stem 4 and source 29 reads the gender 1, so the result is (4 + 6) % 12 =
    // 10.
    EXPECT_EQ(evaluate_flow(by_stem_gender, 4, 0, 1, nullptr, 3), 10) << "needs no anchors";
    const CompiledRule by_life = make_rule(0, {19}, [](const auto& v) { return v[0]; });
    EXPECT_FALSE(evaluate_flow(by_life, 4, 0, 1, nullptr, 3).has_value()) << "anchors missing";
    // With anchors given, source 19 reads 5, the branch palace 0 sits on in sample_input.
    EXPECT_EQ(evaluate_flow(by_life, 4, 0, 1, &input, 3), 5);
    const CompiledRule by_body = make_rule(0, {20}, [](const auto& v) { return v[0]; });
    EXPECT_EQ(evaluate_flow(by_body, 4, 0, 1, nullptr, 3), 3);
    // A value of 12 for source 20 is out of range, so the rule gives nothing.
    EXPECT_FALSE(evaluate_flow(by_body, 4, 0, 1, nullptr, 12).has_value());
    EXPECT_EQ(evaluate_flow(by_year_branch, 0, 1, 0, nullptr, 0), 2) << "parity is not checked";
    // A stem of 10, a branch of 12 and a gender of 2 are each out of range.
    EXPECT_FALSE(evaluate_flow(by_year_branch, 10, 0, 0, nullptr, 0).has_value());
    EXPECT_FALSE(evaluate_flow(by_year_branch, 0, 12, 0, nullptr, 0).has_value());
    EXPECT_FALSE(evaluate_flow(by_year_branch, 0, 0, 2, nullptr, 0).has_value());
    const CompiledRule by_month_stem = make_rule(0, {2}, [](const auto& v) { return v[0]; });
    // Source 2 is not available to a flow evaluation, even with anchors.
    EXPECT_FALSE(evaluate_flow(by_month_stem, 0, 0, 0, &input, 0).has_value());
}

// A small valid ruleset: two natal stars, one flow star, sihua and masters on natal stars.
RulesetFixture small_fixture() {
    RulesetFixture f;
    const StarId a = f.natal("a", {17}, [](const auto& v) { return v[0]; });
    const StarId b = f.natal("b", {8, 29}, [](const auto& v) { return (v[0] + v[1]) % 12; });
    f.flow("c", {9}, [](const auto& v) { return v[0]; });
    for (auto& row : f.ruleset.sihua) row = {a, b, a, b};
    f.ruleset.masters_present = true;
    f.ruleset.life_masters.fill(a);
    f.ruleset.body_masters.fill(b);
    f.ruleset.brightness[0][3] = 6;
    f.seal();
    return f;
}

TEST(ValidateRuleset, ASealedRulesetValidates) {
    RulesetFixture f = small_fixture();
    // The star count passed in must equal the ruleset's own count, so one more fails.
    EXPECT_TRUE(validate(f.ruleset, f.registry.size()));
    EXPECT_TRUE(check_against(f.ruleset, f.registry));
    EXPECT_FALSE(validate(f.ruleset, f.registry.size() + 1));
    // A default-built ruleset fails, starting from its zero format tag and digest.
    EXPECT_FALSE(validate(CompiledRuleset{}, 0)) << "a ruleset that was never built";
}

TEST(ValidateRuleset, EachBrokenInvariantFails) {
    struct Case {
        std::function<void(CompiledRuleset&)> spoil;
        const char* label;
    };
    // Each spoil breaks exactly one invariant of an otherwise valid ruleset.
    const Case cases[] = {
        {[](CompiledRuleset& r) { r.format_tag = 0; }, "format tag 0"},
        {[](CompiledRuleset& r) { r.digest = 0; }, "no digest"},
        {[](CompiledRuleset& r) { r.natal_count = 1; }, "natal count differs from natal rules"},
        {[](CompiledRuleset& r) { r.natal_flags.pop_back(); }, "natal flags short"},
        {[](CompiledRuleset& r) { r.flow_rules.clear(); }, "flow star without a rule"},
        {[](CompiledRuleset& r) { r.brightness.pop_back(); }, "brightness rows short"},
        {[](CompiledRuleset& r) { r.natal_rules[1].star = 0; }, "two rules name one star"},
        {[](CompiledRuleset& r) { r.natal_rules[1].star = 3; }, "rule names an unknown star"},
        {[](CompiledRuleset& r) { std::swap(r.natal_rules[1], r.flow_rules[0]); },
         "rule in the wrong scope"},
        {[](CompiledRuleset& r) {
             // Star b's inputs have to be laid out row-major, and {1, 2} is not that layout.
             r.natal_rules[1].strides = {1, 2};
         },
         "strides not row-major"},
        {[](CompiledRuleset& r) { r.natal_rules[1].strides.pop_back(); },
         "fewer strides than inputs"},
        {[](CompiledRuleset& r) { r.natal_rules[1].positions.pop_back(); }, "table too short"},
        {[](CompiledRuleset& r) { r.natal_rules[0].positions[5] = 12; }, "entry 12"},
        {[](CompiledRuleset& r) {
             // Without inputs a rule's table must have one entry, not the 12 it keeps here.
             r.natal_rules[0].inputs = {};
             r.natal_rules[0].strides = {};
         },
         "no inputs with 12 positions"},
        {[](CompiledRuleset& r) { r.natal_rules[0].inputs = {30}; }, "source 30"},
        {[](CompiledRuleset& r) {
             // This rule is valid in shape but reads source 2, which flow evaluation cannot
             // supply.
             r.flow_rules[0] = make_rule(2, {2}, [](const auto&) { return 0; });
         },
         "flow rule reads solar.month_stem"},
        {[](CompiledRuleset& r) { r.brightness[1][4] = 7; }, "brightness 7"},
        {[](CompiledRuleset& r) { r.brightness[1][4] = -2; }, "brightness -2"},
        {[](CompiledRuleset& r) { r.sihua[6][2] = 2; }, "sihua names a flow star"},
        {[](CompiledRuleset& r) { r.sihua[0][0] = kNoStar; }, "sihua entry empty"},
        {[](CompiledRuleset& r) { r.life_master_source = 4; }, "master selector 4"},
        {[](CompiledRuleset& r) { r.body_masters[11] = 2; }, "body master is a flow star"},
    };
    for (const Case& c : cases) {
        RulesetFixture f = small_fixture();
        c.spoil(f.ruleset);
        EXPECT_FALSE(validate(f.ruleset, f.registry.size())) << c.label;
        // The same change made by hand to a copy of a sealed ruleset: the copy has no seal.
        RulesetFixture sealed = small_fixture();
        // The seal is recorded first, so the checks below test that changes to a copy cannot lean
        // on it.
        ASSERT_TRUE(mark_validated(sealed.ruleset));
        CompiledRuleset changed = sealed.ruleset;
        c.spoil(changed);
        // The copy carries no seal, so validated runs the full check and finds the change.
        EXPECT_FALSE(validated(changed)) << c.label;
        EXPECT_TRUE(validated(sealed.ruleset)) << c.label;
    }
    RulesetFixture without_masters = small_fixture();
    without_masters.ruleset.masters_present = false;
    without_masters.ruleset.life_masters.fill(kNoStar);
    // This selector would be refused if masters were present.
    without_masters.ruleset.life_master_source = 9;
    EXPECT_TRUE(validate(without_masters.ruleset, without_masters.registry.size()))
        << "master tables are not checked when absent";
}

// Random values, including missing sources and values up to 39, must lead evaluate_validated_rule
// to the same result as evaluate_rule. The mask from usable_sources is computed once for each set
// of values.
TEST(EvaluateValidatedRule, AgreesWithEvaluateRuleForAnyValues) {
    const RulesetFixture f = small_fixture();
    ASSERT_TRUE(validate(f.ruleset, f.registry.size()));
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    for (int round = 0; round < 2000; ++round) {
        SourceValues values;
        for (std::uint8_t source = 0; source < 30; ++source) {
            // Some sources unavailable, some values beyond their domain.
            if (next(4) != 0) values.put(source, static_cast<std::uint8_t>(next(40)));
        }
        const std::uint32_t usable = usable_sources(values);
        for (const auto* rules : {&f.ruleset.natal_rules, &f.ruleset.flow_rules}) {
            for (const CompiledRule& rule : *rules) {
                ASSERT_EQ(evaluate_validated_rule(rule, values, usable), evaluate_rule(rule, values))
                    << "round " << round << ", star " << rule.star;
            }
        }
    }
}

// Copy construction, copy assignment and move construction all drop the seal. validated still
// passes an unchanged copy by checking it in full.
TEST(ValidationSeal, HoldsOnlyInTheObjectItWasRecordedIn) {
    RulesetFixture f = small_fixture();
    const auto sealed = [](const CompiledRuleset& r) {
        return r.validation_seal.holds(r.digest, r.star_count);
    };
    EXPECT_FALSE(sealed(f.ruleset)) << "built by hand";
    ASSERT_TRUE(mark_validated(f.ruleset));
    EXPECT_TRUE(sealed(f.ruleset));
    const CompiledRuleset copy = f.ruleset;
    EXPECT_FALSE(sealed(copy));
    EXPECT_TRUE(validated(copy)) << "an unchanged copy still validates, in full";
    CompiledRuleset assigned;
    assigned = f.ruleset;
    EXPECT_FALSE(sealed(assigned));
    const CompiledRuleset moved = std::move(assigned);
    EXPECT_FALSE(sealed(moved));

    RulesetFixture broken = small_fixture();
    broken.ruleset.brightness[1][4] = 7;
    // mark_validated refuses a ruleset that fails validation and records no seal.
    EXPECT_FALSE(mark_validated(broken.ruleset));
    EXPECT_FALSE(sealed(broken.ruleset));
    EXPECT_FALSE(validated(broken.ruleset));
}

TEST(RulesetDigest, AnyChangeAfterSealingFailsTheCheck) {
    struct Case {
        std::function<void(CompiledRuleset&)> change;
        const char* label;
    };
    // Each change keeps every structural rule but alters the contents the digest covers.
    const Case cases[] = {
        {[](CompiledRuleset& r) { r.natal_rules[0].positions[2] = 3; }, "table entry"},
        {[](CompiledRuleset& r) { r.brightness[2][0] = 1; }, "brightness value"},
        {[](CompiledRuleset& r) { r.life_masters[4] = 1; }, "life master"},
        {[](CompiledRuleset& r) { r.sihua[9][3] = 0; }, "sihua entry"},
        {[](CompiledRuleset& r) { r.body_master_source = 2; }, "master selector"},
    };
    for (const Case& c : cases) {
        RulesetFixture f = small_fixture();
        c.change(f.ruleset);
        EXPECT_TRUE(validate(f.ruleset, f.registry.size())) << c.label << " keeps the structure";
        // validate accepts the changed ruleset, but check_against finds that its digest no longer
        // matches.
        EXPECT_FALSE(check_against(f.ruleset, f.registry)) << c.label;
    }
    RulesetFixture f = small_fixture();
    StarRegistry other = f.registry;
    other.add("d", StarCategory::other, true);
    // The same ruleset checked against a registry with one more star fails, since the digest takes
    // the star count into account, as the last line shows.
    EXPECT_FALSE(check_against(f.ruleset, other)) << "another registry";
    EXPECT_NE(ruleset_digest(f.ruleset, 1), ruleset_digest(f.ruleset, 2));
}

TEST(BrightnessAt, StatusesAndValues) {
    RulesetFixture f = small_fixture();
    std::int8_t value = 42;
    // The first index is the star and the second runs from 0 to 11. The fixture set star 0 at
    // index 3 to 6.
    EXPECT_EQ(brightness_at(f.ruleset, 0, 3, &value), kStatusOk);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(brightness_at(f.ruleset, 1, 3, &value), kStatusOk);
    // A cell the fixture left unset reads -1.
    EXPECT_EQ(value, -1);
    value = 42;
    EXPECT_EQ(brightness_at(f.ruleset, 0, 12, &value), kStatusInvalidArgument);
    EXPECT_EQ(brightness_at(f.ruleset, 3, 0, &value), kStatusInvalidArgument);
    f.ruleset.brightness[1][0] = 9;
    // A stored value of 9 is out of range, so the status is an internal error and the output is
    // left as it was, still 42.
    EXPECT_EQ(brightness_at(f.ruleset, 1, 0, &value), kStatusInternalError);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(brightness_at(f.ruleset, 1, 0, nullptr), kStatusInvalidArgument);
}

}  // namespace
}  // namespace vorlix::ziwei
