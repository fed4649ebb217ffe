/*
 * Exercises chart casting from a compact input of year stem, year branch, lunar month, day and
 * hour index. A casting number from 0 to 259199 decodes to that input, text is hashed and run
 * through a generator to get such a number, and a random source is drawn with rejection.
 * cast_from_input, cast_from_number, cast_from_text and cast_at_random are each checked against
 * SourceProbes, whose probe stars are expected on branches that show the values the caster fed the
 * rules. Failing calls must leave outputs untouched, which the cases check with preset strings and
 * numbers.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/casting/casting_chart.hpp"
#include "engine/casting/casting_draws.hpp"
#include "engine/casting/place_casting.hpp"
#include "engine/natal/anchors.hpp"
#include "source_probe_ruleset.hpp"

namespace vorlix::ziwei {
namespace {

using testing::SourceProbes;

// Returns the missing sources of the first omitted entry for the star, or an empty vector when the
// star has no such entry.
std::vector<std::uint8_t> missing_of(const CastingChart& chart, StarId star) {
    for (const OmittedPlacement& entry : chart.omitted_placements) {
        if (entry.star == star) return entry.missing_sources;
    }
    return {};
}

// The cases fit number = s × 4320 + (month − 1) × 360 + (day − 1) × 12 + hour, with stem s % 10
// and branch s % 12. For example 209549 = 48 × 4320 + 6 × 360 + 2 × 12 + 5 gives s 48 (ren-zi),
// month 7, day 3, hour 5. In all 60 × 12 × 30 × 12 = 259200 numbers.
TEST(CastingDraws, DecodeCastingNumber) {
    struct Case {
        std::uint32_t number;
        CastingInput expected;
        const char* label;
    };
    const Case cases[] = {
        {0, {0, 0, 1, 1, 0}, "jia-zi, month 1, day 1, zi hour"},
        {259199, {9, 11, 12, 30, 11}, "gui-hai (s = 59), month 12, day 30, hai hour"},
        {4320, {1, 1, 1, 1, 0}, "the second year of the cycle, yi-chou"},
        {209549, {8, 0, 7, 3, 5}, "s = 48: ren-zi"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_casting_number(c.number), c.expected) << c.label;
    }
}

TEST(CastingDraws, HashAndGeneratorReferenceValues) {
    // An empty string hashes to the FNV-1a offset basis because no byte is mixed in.
    EXPECT_EQ(fnv1a_32(""), 0x811C9DC5u);
    EXPECT_EQ(fnv1a_32("a"), 0xE40C292Cu);
    EXPECT_EQ(mulberry32_output(0, 1), 1144304738u) << "the generator's well-known first output";
}

// Leading zeros are stripped before the number is derived, so 42, 042 and 0042 share canonical
// text and number, and all-zero text becomes "0". Empty text, a letter, a space or a sign fails,
// leaving both outputs at their presets.
TEST(CastingDraws, TextCastingNumber) {
    struct Case {
        const char* text;
        EngineStatus status;
        const char* canonical;
        std::uint32_t number;
        const char* label;
    };
    const Case cases[] = {
        {"42", 0, "42", 32269, "plain digits"},
        {"042", 0, "42", 32269, "a leading zero is dropped"},
        {"0042", 0, "42", 32269, "leading zeros are dropped"},
        {"000", 0, "0", 101426, "zeros only become 0"},
        {"262647", 0, "262647", 209549, "the first draw is rejected, the second taken"},
        {"", -1, "", 0, "empty text"},
        {"4a", -1, "", 0, "a letter"},
        {" 42", -1, "", 0, "a space"},
        {"-1", -1, "", 0, "a sign"},
    };
    for (const Case& c : cases) {
        std::string canonical = "untouched";
        std::uint32_t number = 7;
        EXPECT_EQ(text_casting_number(c.text, &canonical, &number), c.status) << c.label;
        if (c.status == kStatusOk) {
            EXPECT_EQ(canonical, c.canonical) << c.label;
            EXPECT_EQ(number, c.number) << c.label;
        } else {
            EXPECT_EQ(canonical, "untouched") << c.label;
            EXPECT_EQ(number, 7u) << c.label;
        }
    }
}

// Values at or above 4294944000, which is 16570 × 259200, are drawn again so the remainder mod
// 259200 is uniform. In the fourth row 259201 follows two rejections and gives 1. A non-zero
// status ends the draw: a negative one passes through and a positive one becomes -1.
TEST(CastingDraws, RandomCastingNumberFromInjectedSources) {
    struct Draw {
        EngineStatus status;
        std::uint32_t value;
    };
    struct Case {
        std::vector<Draw> draws;
        EngineStatus status;
        std::uint32_t number;
        int calls;
        const char* label;
    };
    const Case cases[] = {
        {{{0, 123456}}, 0, 123456, 1, "a value below the count is the number"},
        {{{0, 4294943999u}}, 0, 4294943999u % 259200, 1, "the last value below the limit"},
        {{{0, 4294944000u}, {0, 5}}, 0, 5, 2, "a value at the limit is drawn again"},
        {{{0, 4294967295u}, {0, 4294944000u}, {0, 259201}},
         0,
         1,
         3,
         "rejections, then the remainder"},
        {{{-7, 0}}, -7, 0, 1, "a failing draw's status is passed on"},
        {{{-1004, 0}}, -1004, 0, 1, "any negative status"},
        {{{5, 0}}, -1, 0, 1, "a positive status is reported as -1"},
        {{{0, 4294944000u}, {-3, 0}}, -3, 0, 2, "a failure after a rejection"},
    };
    for (const Case& c : cases) {
        int calls = 0;
        // c.draws.at throws if more draws are asked for than the case lists. The value is written
        // only on status 0, as a failing source would.
        const RandomSource source = [&](std::uint32_t* value) -> EngineStatus {
            const Draw& draw = c.draws.at(static_cast<std::size_t>(calls++));
            if (draw.status == 0) *value = draw.value;
            return draw.status;
        };
        std::uint32_t number = 99;
        EXPECT_EQ(random_casting_number(source, &number), c.status) << c.label;
        // The output keeps its preset 99 on every failure.
        EXPECT_EQ(number, c.status == 0 ? c.number : 99u) << c.label;
        EXPECT_EQ(calls, c.calls) << c.label;
    }
}

// A source that always returns the maximum is rejected every time, and the caster gives up after
// 128 draws. Exceptions from the source become statuses: runtime_error gives internal error and
// bad_alloc gives out of memory. An empty function or a null output is an invalid argument.
TEST(CastingDraws, RandomCastingNumberGivesUpAndCatches) {
    int calls = 0;
    const RandomSource rejecting = [&](std::uint32_t* value) {
        ++calls;
        *value = 0xFFFFFFFFu;
        return 0;
    };
    std::uint32_t number = 99;
    EXPECT_EQ(random_casting_number(rejecting, &number), kStatusInternalError);
    EXPECT_EQ(calls, 128) << "128 draws before giving up";
    EXPECT_EQ(number, 99u);

    const RandomSource throwing = [](std::uint32_t*) -> EngineStatus {
        throw std::runtime_error("device gone");
    };
    const RandomSource exhausted = [](std::uint32_t*) -> EngineStatus { throw std::bad_alloc(); };
    EXPECT_EQ(random_casting_number(throwing, &number), kStatusInternalError);
    EXPECT_EQ(random_casting_number(exhausted, &number), kStatusOutOfMemory);
    EXPECT_EQ(random_casting_number(RandomSource{}, &number), kStatusInvalidArgument);
    EXPECT_EQ(random_casting_number(rejecting, nullptr), kStatusInvalidArgument);
    EXPECT_EQ(number, 99u);
}

// Uses the real random source, so only the range of the drawn index and its agreement with
// decode_casting_number can be checked.
TEST(CastingDraws, ReadUrandom) {
    std::uint32_t value = 0;
    EXPECT_EQ(read_urandom(&value), kStatusOk);
    EXPECT_EQ(read_urandom(nullptr), kStatusInvalidArgument);
    const SourceProbes probes;
    CastingChart chart;
    ASSERT_EQ(cast_at_random(0, 0, probes.ruleset(), &chart), kStatusOk);
    EXPECT_EQ(chart.method, kCastRandom);
    ASSERT_GE(chart.index, 0);
    ASSERT_LT(chart.index, 259200);
    EXPECT_EQ(chart.input, decode_casting_number(static_cast<std::uint32_t>(chart.index)));
}

// An explicit cast records no draw: index -1 and empty number text, unlike the number and text
// casts further down.
TEST(CastFromInput, TheWorkedExample) {
    // Year jia-zi, month 1, day 1, zi hour, gender 1, chart mode 0.
    const SourceProbes p;
    const CastingInput input{0, 0, 1, 1, 0};
    CastingChart chart;
    ASSERT_EQ(cast_from_input(input, 1, 0, std::nullopt, p.ruleset(), &chart), kStatusOk);
    EXPECT_EQ(chart.anchors.bureau, kBureauFire6);
    EXPECT_EQ(chart.anchors.ziwei, 9);
    EXPECT_EQ(chart.anchors.tianfu, 7);
    EXPECT_EQ(chart.anchors.palace_branches[0], 2) << "life palace on yin";
    EXPECT_EQ(chart.anchors.body, 2);
    EXPECT_EQ(chart.method, kCastExplicit);
    EXPECT_EQ(chart.index, -1);
    EXPECT_EQ(chart.number, "");
    EXPECT_EQ(chart.gender, 1);
    EXPECT_EQ(chart.chart_mode, 0);
    EXPECT_EQ(chart.digest, p.ruleset().digest);
    EXPECT_EQ(chart.base, nullptr);
    EXPECT_EQ(chart.edit, EditState{});

    struct Case {
        StarId star;
        int branch;
        const char* label;
    };
    const Case cases[] = {
        {p.ziwei, 9, "ziwei"},
        {p.tianfu, 7, "tianfu"},
        {p.month_stem, 2, "month pillar bing-yin: stem bing"},
        {p.month_branch, 2, "month pillar bing-yin: branch yin"},
        {p.zheng_kong, 10, "jia-zi's principal void branch xu"},
        {p.day_index, 0, "lunar.day_index 0"},
        {p.month_index, 0, "lunar.month_index 0"},
        {p.life, 2, "anchor.life"},
        {p.body, 2, "anchor.body"},
        {p.bureau, 4, "anchor.bureau"},
        {p.gender, 1, "birth.gender"},
        {p.hour_stem, kNoBranch, "hour stems are missing"},
        {p.day_stem, kNoBranch, "day stems are missing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chart.star_branches[c.star], c.branch) << c.label;
        // Probes that read a missing source sit on kNoBranch, so palace membership is only checked
        // for placed ones.
        if (c.branch != kNoBranch) {
            EXPECT_TRUE(chart.palace_stars[c.branch].test(c.star)) << c.label;
        }
    }
    // Year stem jia: lu ziwei, quan tianfu, ke the year-stem probe, ji star 0 (ziwei itself).
    EXPECT_EQ(chart.year_transform_stem, 0);
    EXPECT_EQ(chart.year_transforms, (SihuaRow{p.ziwei, p.tianfu, p.year_stem, 0}));
    // The low four bits hold one flag per transform in row order, lu as bit 0 and ji as bit 3, so
    // ziwei, holding both, gives 0b1001.
    EXPECT_EQ(chart.transform_masks[p.ziwei] & 0xF, 0b1001u) << "birth-year lu and ji";
    EXPECT_EQ(chart.life_master, 2) << "life master at the life palace yin";
    EXPECT_EQ(chart.body_master, 9);
}

// A star whose rule reads any missing source is left unplaced and listed in omitted_placements
// with each missing source, in the order the rule reads them. Jia with chou is not a sexagenary
// pair, so it has no void branches.
TEST(CastFromInput, StarsReadingMissingSourcesAreOmitted) {
    const SourceProbes p;
    struct Case {
        CastingInput input;
        StarId star;
        std::vector<std::uint8_t> missing;
        const char* label;
    };
    const Case cases[] = {
        {{0, 0, 1, 1, 0}, p.day_stem, {4}, "solar.day_stem is always missing"},
        {{7, 11, 12, 30, 11}, p.day_stem, {4}, "whatever the input"},
        {{3, 1, 5, 17, 3}, p.mixed, {4, 14}, "missing sources in the rule's input order"},
        {{0, 1, 5, 17, 3}, p.zheng_kong, {21}, "jia-chou has no void branches"},
    };
    for (const Case& c : cases) {
        CastingChart chart;
        ASSERT_EQ(cast_from_input(c.input, 0, 0, std::nullopt, p.ruleset(), &chart), kStatusOk)
            << c.label;
        EXPECT_EQ(missing_of(chart, c.star), c.missing) << c.label;
        EXPECT_EQ(chart.star_branches[c.star], kNoBranch) << c.label;
        for (const DynamicBitset& stars : chart.palace_stars) EXPECT_FALSE(stars.test(c.star));
    }
}

// Year stem jia with branch chou is not a valid pillar, yet stars reading only the stem or the
// branch are still placed. Only the four stars reading an absent source are omitted, in rule
// order.
TEST(CastFromInput, UnequalParityYearStillPlacesYearStars) {
    const SourceProbes p;
    CastingChart chart;
    ASSERT_EQ(cast_from_input({0, 1, 5, 17, 3}, 0, 0, std::nullopt, p.ruleset(), &chart),
              kStatusOk);
    EXPECT_EQ(chart.star_branches[p.year_stem], 0) << "jia";
    EXPECT_EQ(chart.star_branches[p.year_branch], 1) << "chou";
    EXPECT_EQ(chart.star_branches[p.month_stem], 6) << "month 5 of a jia year: geng-wu";
    ASSERT_EQ(chart.omitted_placements.size(), 4u) << "day stem, hour stem, mixed and kong";
    EXPECT_EQ(chart.omitted_placements[0].star, p.hour_stem) << "in rule order";
}

// Override code 3 replaces the computed bureau with earth 5. Ziwei depends on the bureau, so it
// must match compute_anchor_set run with the same override and differ from the computed one. The
// ASSERT_NE rules out an input whose bureau is already earth 5, where the test would prove
// nothing.
TEST(CastFromInput, BureauOverride) {
    const SourceProbes p;
    const CastingInput input{3, 1, 5, 17, 3};
    AnchorSet computed;
    ASSERT_EQ(compute_anchor_set(5, 17, 3, 3, 0, std::nullopt, &computed), kStatusOk);
    ASSERT_NE(computed.bureau, kBureauEarth5) << "the override must make a difference";
    AnchorSet overridden;
    ASSERT_EQ(compute_anchor_set(5, 17, 3, 3, 0, 3, &overridden), kStatusOk);
    CastingChart chart;
    ASSERT_EQ(cast_from_input(input, 0, 0, 3, p.ruleset(), &chart), kStatusOk);
    EXPECT_EQ(chart.anchors.bureau, kBureauEarth5);
    EXPECT_EQ(chart.anchors.ziwei, overridden.ziwei) << "ziwei follows the earth5 bureau";
    EXPECT_NE(chart.anchors.ziwei, computed.ziwei);
    EXPECT_EQ(chart.star_branches[p.bureau], 3);
}

TEST(CastFromInput, MastersByYearBranchWhenNotByLifePalace) {
    // Built with kMasterByLunarYear, the ruleset takes both masters from the year branch chou
    // instead of the life palace.
    const SourceProbes p(kMasterByLunarYear);
    CastingChart chart;
    ASSERT_EQ(cast_from_input({3, 1, 5, 17, 3}, 0, 0, std::nullopt, p.ruleset(), &chart), 0);
    EXPECT_EQ(chart.life_master, 1) << "life_masters at the year branch chou";
    EXPECT_EQ(chart.body_master, 10);
}

TEST(CastFromInput, RejectsBadArguments) {
    const SourceProbes p;
    // A copy with digest 0 is the ruleset that fails validation.
    CompiledRuleset unsealed = p.ruleset();
    unsealed.digest = 0;
    struct Case {
        CastingInput input;
        int gender, chart_mode, bureau;
        const CompiledRuleset* ruleset;
        const char* label;
    };
    const CompiledRuleset* good = &p.ruleset();
    const Case cases[] = {
        {{10, 0, 1, 1, 0}, 0, 0, -1, good, "year stem 10"},
        {{-1, 0, 1, 1, 0}, 0, 0, -1, good, "year stem -1"},
        {{0, 12, 1, 1, 0}, 0, 0, -1, good, "year branch 12"},
        {{0, 0, 0, 1, 0}, 0, 0, -1, good, "month 0"},
        {{0, 0, 13, 1, 0}, 0, 0, -1, good, "month 13"},
        {{0, 0, 1, 0, 0}, 0, 0, -1, good, "day 0"},
        {{0, 0, 1, 31, 0}, 0, 0, -1, good, "day 31"},
        {{0, 0, 1, 1, 12}, 0, 0, -1, good, "hour 12"},
        {{0, 0, 1, 1, 0}, 2, 0, -1, good, "gender 2"},
        {{0, 0, 1, 1, 0}, 0, 3, -1, good, "chart mode 3"},
        {{0, 0, 1, 1, 0}, 0, 0, 5, good, "bureau 5"},
        {{0, 0, 1, 1, 0}, 0, 0, -1, &unsealed, "a ruleset that fails validate"},
    };
    for (const Case& c : cases) {
        CastingChart chart;
        chart.number = "untouched";
        // -1 in the table means no bureau override.
        const std::optional<int> bureau =
            c.bureau == -1 ? std::nullopt : std::optional<int>(c.bureau);
        EXPECT_EQ(
            cast_from_input(c.input, static_cast<std::uint8_t>(c.gender),
                            static_cast<std::uint8_t>(c.chart_mode), bureau, *c.ruleset, &chart),
            kStatusInvalidArgument)
            << c.label;
        EXPECT_EQ(chart.number, "untouched") << c.label;
    }
    // A null chart pointer fails with -1.
    EXPECT_EQ(cast_from_input({0, 0, 1, 1, 0}, 0, 0, std::nullopt, p.ruleset(), nullptr), -1);
}

// A number cast stores the number as its index with empty text, and a text cast stores the derived
// number as its index with the canonical text. Either way palaces and omissions must equal an
// explicit cast of the decoded input. 259200 is one past the last number and fails.
TEST(CastFromNumberAndText, RecordHowTheyWereDrawn) {
    const SourceProbes p;
    struct Case {
        std::uint8_t method;
        std::uint32_t number;
        const char* text;
        EngineStatus status;
        CastingInput input;
        std::int32_t index;
        const char* stored;
        const char* label;
    };
    const Case cases[] = {
        {kCastNumber, 0, "", 0, {0, 0, 1, 1, 0}, 0, "", "number 0"},
        {kCastNumber, 259199, "", 0, {9, 11, 12, 30, 11}, 259199, "", "number 259199"},
        {kCastNumber, 259200, "", -1, {}, 0, "", "number 259200"},
        {kCastText, 0, "42", 0, decode_casting_number(32269), 32269, "42", "text 42"},
        {kCastText, 0, "0042", 0, decode_casting_number(32269), 32269, "42", "text 0042"},
        {kCastText, 0, "000", 0, decode_casting_number(101426), 101426, "0", "text 000"},
        {kCastText, 0, "", -1, {}, 0, "", "empty text"},
        {kCastText, 0, "4a", -1, {}, 0, "", "text 4a"},
    };
    for (const Case& c : cases) {
        CastingChart chart;
        chart.number = "untouched";
        const EngineStatus status = c.method == kCastNumber
                                        ? cast_from_number(c.number, 1, 0, p.ruleset(), &chart)
                                        : cast_from_text(c.text, 1, 0, p.ruleset(), &chart);
        ASSERT_EQ(status, c.status) << c.label;
        if (status != kStatusOk) {
            EXPECT_EQ(chart.number, "untouched") << c.label;
            continue;
        }
        EXPECT_EQ(chart.method, c.method) << c.label;
        EXPECT_EQ(chart.input, c.input) << c.label;
        EXPECT_EQ(chart.index, c.index) << c.label;
        EXPECT_EQ(chart.number, c.stored) << c.label;
        CastingChart explicit_chart;
        ASSERT_EQ(cast_from_input(c.input, 1, 0, std::nullopt, p.ruleset(), &explicit_chart), 0);
        EXPECT_EQ(chart.palace_stars, explicit_chart.palace_stars) << c.label;
        EXPECT_EQ(chart.omitted_placements, explicit_chart.omitted_placements) << c.label;
    }
}

TEST(CastAtRandom, UsesTheInjectedSource) {
    const SourceProbes p;
    const RandomSource fixed = [](std::uint32_t* value) {
        *value = 259200u + 259199u;
        return 0;
    };
    CastingChart chart;
    // 518399 is below the rejection limit, and 518399 mod 259200 = 259199 decodes to gui-hai,
    // month 12, day 30, hai hour. Chart mode 1 is carried into the chart unchanged.
    ASSERT_EQ(cast_at_random(0, 1, p.ruleset(), &chart, fixed), kStatusOk);
    EXPECT_EQ(chart.method, kCastRandom);
    EXPECT_EQ(chart.index, 259199);
    EXPECT_EQ(chart.input, (CastingInput{9, 11, 12, 30, 11}));
    EXPECT_EQ(chart.chart_mode, 1);

    const RandomSource failing = [](std::uint32_t*) { return -3; };
    const RandomSource rejecting = [](std::uint32_t* value) {
        *value = kCastingDrawLimit;
        return 0;
    };
    // Both failing sources must leave the number text as preset. The rejecting one always returns
    // a value that is drawn again, so it never yields a number.
    chart.number = "untouched";
    EXPECT_EQ(cast_at_random(0, 0, p.ruleset(), &chart, failing), -3);
    EXPECT_EQ(cast_at_random(0, 0, p.ruleset(), &chart, rejecting), -3);
    EXPECT_EQ(chart.number, "untouched");
}

TEST(PlaceCasting, PresentValueOutsideItsDomainFailsTheChart) {
    // An anchor source whose life branch is not a branch: the value is present but out of range.
    const SourceProbes p;
    // An anchor_source supplies anchors instead of computing them. A life branch of 12 is present
    // but out of range, so the whole chart fails instead of the reading star being omitted as for
    // a missing source.
    AnchorSet broken;
    broken.palace_branches[0] = 12;
    CastingPlacement placement;
    placement.input = {0, 0, 1, 1, 0};
    placement.anchor_source = &broken;
    CastingChart chart;
    EXPECT_EQ(place_casting(placement, p.ruleset(), &chart), kStatusInvalidArgument);
    // With the anchor source cleared, a month override of 13 is refused the same way; the same
    // chart object serves both calls.
    placement.anchor_source = nullptr;
    placement.overrides.month = 13;
    EXPECT_EQ(place_casting(placement, p.ruleset(), &chart), kStatusInvalidArgument)
        << "an override out of range";
}

}  // namespace
}  // namespace vorlix::ziwei
