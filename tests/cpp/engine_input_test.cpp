/*
 * Tests the pillar helpers (validity, cycle index, void branches), chart-input validation, and the
 * evaluation and naming of rule input sources. sample_input and sample_facts supply fixed values,
 * and the expected table in ValuesOfEverySource follows them source by source. Each source code
 * indexes kRuleInputSourceNames and domain_size. The range tests change one field at a time and
 * check that only the sources reading that field become unavailable.
 */
#include <gtest/gtest.h>

#include "base/birth_records.hpp"
#include "base/input_sources.hpp"
#include "rules/rule_input_source.hpp"

namespace vorlix::ziwei {
namespace {

TEST(Pillar, ValidityAndCycleIndex) {
    struct Case {
        Pillar pillar;
        bool valid;
        int index;
        const char* label;
    };
    // A pillar is valid only if stem < 10, branch < 12 and both have the same parity. Jia-chou
    // fails on parity alone. Valid pillars index 0..59; jia-xu {0, 10}, for example, is index 10.
    const Case cases[] = {
        {{0, 0}, true, 0, "jia-zi"},       {{1, 1}, true, 1, "yi-chou"},
        {{0, 10}, true, 10, "jia-xu"},     {{9, 11}, true, 59, "gui-hai"},
        {{0, 1}, false, -1, "jia-chou"},   {{10, 0}, false, -1, "stem 10"},
        {{0, 12}, false, -1, "branch 12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pillar_is_valid(c.pillar), c.valid) << c.label;
        // The cycle index is checked only for valid pillars, because no value is expected for
        // invalid ones.
        if (c.valid) {
            EXPECT_EQ(sexagenary_index(c.pillar), c.index) << c.label;
        }
    }
}

TEST(Pillar, VoidBranches) {
    struct Case {
        Pillar pillar;
        Branch principal, secondary;
        const char* label;
    };
    // The principal void has the same parity as the pillar. Even jia-zi gives 10 then 11, while
    // odd yi-chou, from the same decade, gives 11 then 10.
    const Case cases[] = {
        {{0, 0}, 10, 11, "jia-zi"}, {{1, 1}, 11, 10, "yi-chou"},
        {{0, 10}, 8, 9, "jia-xu"},  {{9, 11}, 1, 0, "gui-hai"},
        {{0, 2}, 0, 1, "jia-yin"},  {{5, 1}, 7, 6, "ji-chou (decade of jia-shen)"},
    };
    for (const Case& c : cases) {
        const VoidBranches kong = void_branches(c.pillar);
        EXPECT_EQ(kong.principal, c.principal) << c.label;
        EXPECT_EQ(kong.secondary, c.secondary) << c.label;
    }
}

ChartInput sample_input() {
    ChartInput input;
    // The solar pillars are jia-zi, yin, chen and wu; the lunar year is gui-hai. These drive the
    // void and pillar entries of the expected table.
    input.solar_pillars = {Pillar{0, 0}, Pillar{2, 2}, Pillar{4, 4}, Pillar{6, 6}};
    input.lunar_pillars = {Pillar{9, 11}, Pillar{1, 1}, Pillar{3, 3}, Pillar{5, 5}};
    input.bureau = 3;
    input.ziwei = 4;
    input.tianfu = 0;
    // Palace k sits on branch 7 - k wrapped into 0..11, so the life palace is on 7.
    for (int k = 0; k < 12; ++k) input.palace_branches[k] = static_cast<Branch>((7 - k + 12) % 12);
    return input;
}

BirthFacts sample_facts() {
    BirthFacts facts;
    // Values at the top of their ranges. Each one shows up in the expected table one lower (month
    // 11, day 29, day count 32), which suggests 0-based values.
    facts.gender = 1;
    facts.effective_lunar_month = 12;
    facts.lunar.lunar_day = 30;
    facts.solar_day_from_previous_jie = 33;
    return facts;
}

TEST(ValidateChartInput, AcceptsPermutationsAndRejectsRepeats) {
    ChartInput input = sample_input();
    EXPECT_TRUE(validate_chart_input(input));
    // Swapping two palaces keeps all twelve branches distinct, so validation still passes.
    std::swap(input.palace_branches[3], input.palace_branches[8]);
    EXPECT_TRUE(validate_chart_input(input)) << "any permutation is accepted";
    ChartInput repeated = sample_input();
    repeated.palace_branches[5] = repeated.palace_branches[0];
    EXPECT_FALSE(validate_chart_input(repeated));
    ChartInput branch12 = sample_input();
    branch12.palace_branches[11] = 12;
    EXPECT_FALSE(validate_chart_input(branch12));
    ChartInput parity = sample_input();
    // A day pillar whose stem and branch differ in parity makes the whole input invalid.
    parity.lunar_pillars[kDayPillar] = Pillar{0, 1};
    EXPECT_FALSE(validate_chart_input(parity));
    ChartInput bureau = sample_input();
    bureau.bureau = 5;
    EXPECT_FALSE(validate_chart_input(bureau));
}

TEST(EvaluateInputSource, ValuesOfEverySource) {
    const int expected[kRuleInputSourceCount] = {
        0,  0,  2,  2,  4, 4, 6, 6,  // solar pillars
        9,  11, 1,  1,  3, 3, 5, 5,  // lunar pillars
        3,  4,  0,  7,  9,           // bureau, ziwei, tianfu, life, body
        10, 11, 1,  0,               // solar jia-zi voids, lunar gui-hai voids
        0,  11, 29, 32, 1};          // month, month, day, day count, gender
    const BirthFacts facts = sample_facts();
    const ChartInput input = sample_input();
    for (std::uint8_t source = 0; source < kRuleInputSourceCount; ++source) {
        const auto value = evaluate_input_source(source, facts, input, 9);
        ASSERT_TRUE(value.has_value()) << kRuleInputSourceNames[source];
        EXPECT_EQ(*value, expected[source]) << kRuleInputSourceNames[source];
        // Each value must lie inside its source's domain.
        EXPECT_LT(*value, domain_size(source)) << kRuleInputSourceNames[source];
    }
    // Code 30 is one past the last source, so it has no value and, like 255, a domain size of 0.
    EXPECT_FALSE(evaluate_input_source(30, facts, input, 9).has_value());
    EXPECT_EQ(domain_size(30), 0u);
    EXPECT_EQ(domain_size(255), 0u);
}

TEST(EvaluateInputSource, SolarMonthIndexCountsFromYin) {
    struct Case {
        Pillar month;
        int index;
        const char* label;
    };
    // The month index counts from yin: yin is 0, zi is 10 and chou is 11.
    const Case cases[] = {{{0, 2}, 0, "yin"}, {{0, 0}, 10, "zi"}, {{1, 1}, 11, "chou"}};
    const BirthFacts facts = sample_facts();
    for (const Case& c : cases) {
        ChartInput input = sample_input();
        input.solar_pillars[kMonthPillar] = c.month;
        EXPECT_EQ(evaluate_input_source(25, facts, input, 0), c.index) << c.label;
    }
}

TEST(EvaluateInputSource, UnavailableWhenDataAreOutOfRange) {
    struct Case {
        std::uint8_t source;
        // Each spoil function changes one field. The captureless lambdas convert to this function
        // pointer type.
        void (*spoil)(BirthFacts&, ChartInput&, Branch&);
        const char* label;
    };
    const Case cases[] = {
        {1,
         [](BirthFacts&, ChartInput& i, Branch&) {
             i.solar_pillars[0] = {0, 1};
         },
         "year branch of jia-chou"},
        {21,
         [](BirthFacts&, ChartInput& i, Branch&) {
             i.solar_pillars[0] = {0, 1};
         },
         "zheng_kong of jia-chou"},
        {24,
         [](BirthFacts&, ChartInput& i, Branch&) {
             i.lunar_pillars[0] = {3, 0};
         },
         "lunar fu_kong of ding-zi"},
        {6,
         [](BirthFacts&, ChartInput& i, Branch&) {
             i.solar_pillars[3] = {10, 0};
         },
         "hour stem 10"},
        {16, [](BirthFacts&, ChartInput& i, Branch&) { i.bureau = 5; }, "bureau 5"},
        {17, [](BirthFacts&, ChartInput& i, Branch&) { i.ziwei = 12; }, "ziwei 12"},
        {19, [](BirthFacts&, ChartInput& i, Branch&) { i.palace_branches[0] = 12; }, "life 12"},
        {20, [](BirthFacts&, ChartInput&, Branch& b) { b = 12; }, "body 12"},
        {25,
         [](BirthFacts&, ChartInput& i, Branch&) {
             i.solar_pillars[1] = {0, 12};
         },
         "month branch 12"},
        {26, [](BirthFacts& f, ChartInput&, Branch&) { f.effective_lunar_month = 0; }, "month 0"},
        {26, [](BirthFacts& f, ChartInput&, Branch&) { f.effective_lunar_month = 13; }, "month 13"},
        {27, [](BirthFacts& f, ChartInput&, Branch&) { f.lunar.lunar_day = 31; }, "lunar day 31"},
        {28, [](BirthFacts& f, ChartInput&, Branch&) { f.solar_day_from_previous_jie = 34; },
         "day count 34"},
        {28, [](BirthFacts& f, ChartInput&, Branch&) { f.solar_day_from_previous_jie = 0; },
         "day count 0"},
        {29, [](BirthFacts& f, ChartInput&, Branch&) { f.gender = 2; }, "gender 2"},
    };
    for (const Case& c : cases) {
        BirthFacts facts = sample_facts();
        ChartInput input = sample_input();
        // Starts from the valid body 9, so only case 20 makes the body invalid.
        Branch body = 9;
        c.spoil(facts, input, body);
        EXPECT_FALSE(evaluate_input_source(c.source, facts, input, body).has_value()) << c.label;
    }
    // A bad solar year pillar leaves the sources that do not read it available.
    ChartInput input = sample_input();
    input.solar_pillars[0] = {0, 1};
    // Sources 8 and 2 read the lunar year stem and the solar month stem, so they do not depend on
    // the bad solar year pillar.
    EXPECT_TRUE(evaluate_input_source(8, sample_facts(), input, 9).has_value());
    EXPECT_TRUE(evaluate_input_source(2, sample_facts(), input, 9).has_value());
}

TEST(RuleInputSource, NamesRoundTrip) {
    for (std::uint8_t code = 0; code < kRuleInputSourceCount; ++code) {
        EXPECT_EQ(rule_input_source_from_name(kRuleInputSourceNames[code]), code);
    }
    // The lookup is exact and case-sensitive: a name that is shortened or capitalised differently
    // finds nothing.
    EXPECT_FALSE(rule_input_source_from_name("solar.year").has_value());
    EXPECT_FALSE(rule_input_source_from_name("Solar.year_stem").has_value());
}

}  // namespace
}  // namespace vorlix::ziwei
