/*
 * Tests the chart edit operations. modify_natal and modify_casting rebuild a chart from its
 * original with merged input overrides, where -1 keeps a value; shift_natal and shift_casting turn
 * the palace branches; reset_natal and reset_casting return to the original. Edited charts keep a
 * base pointer to the unedited original, so edits stack one level deep and reset restores from it.
 * The SourceProbes ruleset has probe stars whose branch shows the value of the input each reads,
 * so star_branches reveals what an edited chart used.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/casting/chart_edits.hpp"
#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "engine/natal/transforms.hpp"
#include "source_probe_ruleset.hpp"

namespace vorlix::ziwei {
namespace {

using testing::SourceProbes;

// Lunar year ding-chou, month 5 (bing-wu), day 17 (jia-zi), mao hour (ding-mao); the solar
// pillars are the same. Bureau metal4, ziwei on mao, life palace mao, body palace you.
BirthFacts sample_facts() {
    BirthFacts facts;
    facts.gender = 0;
    // Pillars are {stem, branch} indices in the order year, month, day, hour, matching the comment
    // above: ding-chou, bing-wu, jia-zi, ding-mao.
    facts.lunar_pillars = {Pillar{3, 1}, Pillar{2, 6}, Pillar{0, 0}, Pillar{3, 3}};
    facts.solar_pillars = facts.lunar_pillars;
    facts.effective_lunar_month = 5;
    facts.lunar.lunar_month = 5;
    facts.lunar.lunar_day = 17;
    facts.solar_day_from_previous_jie = 12;
    return facts;
}

// Builds an unedited chart: compute_anchors fills the chart input and body palace, which
// assemble_natal_chart then takes with the same facts; failures are reported through EXPECT.
std::shared_ptr<const NatalChart> natal(const CompiledRuleset& ruleset,
                                        const BirthFacts& facts = sample_facts()) {
    ChartInput input;
    Branch body = 0;
    EXPECT_EQ(compute_anchors(facts, 1, 1, 1, 0, &input, &body), kStatusOk);
    auto chart = std::make_shared<NatalChart>();
    EXPECT_EQ(assemble_natal_chart(facts, input, body, 1, 1, 1, ruleset, chart.get()), kStatusOk);
    return chart;
}

// Arguments are year stem, year branch, lunar month, day, hour branch and update_bureau, in the
// order of InputOverrides followed by the flag.
EditRequest request(std::int32_t year_stem, std::int32_t year_branch, std::int32_t month,
                    std::int32_t day, std::int32_t hour_branch, std::int32_t update_bureau) {
    return EditRequest{InputOverrides{year_stem, year_branch, month, day, hour_branch},
                       update_bureau};
}

// All -1, so every field keeps its earlier value.
const EditRequest kNothing = request(-1, -1, -1, -1, -1, -1);

// Edits are built on the chart passed in, under the same ruleset and trailing arguments the
// original used.
std::shared_ptr<const NatalChart> modified(const std::shared_ptr<const NatalChart>& chart,
                                           const EditRequest& edit, const CompiledRuleset& rs) {
    auto out = std::make_shared<NatalChart>();
    EXPECT_EQ(modify_natal(chart, edit, 1, 1, 1, 0, rs, out.get()), kStatusOk);
    return out;
}

std::shared_ptr<const NatalChart> shifted(const std::shared_ptr<const NatalChart>& chart,
                                          std::int32_t shift) {
    auto out = std::make_shared<NatalChart>();
    EXPECT_EQ(shift_natal(chart, shift, out.get()), kStatusOk);
    return out;
}

// Adds by to every branch modulo 12; the +12 keeps a negative by down to -12 from giving a
// negative remainder.
std::array<Branch, 12> turned(const std::array<Branch, 12>& branches, int by) {
    std::array<Branch, 12> result{};
    for (int k = 0; k < 12; ++k) result[k] = static_cast<Branch>((branches[k] + by + 12) % 12);
    return result;
}

// One entry per star, indexed by StarId; unplaced stars read kNoBranch.
std::vector<std::uint8_t> branches_of(const NatalChart& chart) {
    std::vector<std::uint8_t> branches;
    EXPECT_EQ(star_branches(chart, &branches), kStatusOk);
    return branches;
}

// A field of -1 keeps the current value, any other value replaces it, and 0 clears update_bureau;
// life_palace_shift always carries over. Field order here is the five overrides, update_bureau,
// then the shift.
TEST(MergeEditState, KeepsEarlierOverridesAndTheShift) {
    EditState current;
    current.month = 3;
    current.update_bureau = 1;
    current.life_palace_shift = 4;
    struct Case {
        EditRequest request;
        EditState expected;
        const char* label;
    };
    const Case cases[] = {
        {kNothing, EditState{-1, -1, 3, -1, -1, 1, 4}, "nothing requested"},
        {request(-1, -1, -1, 5, -1, -1), EditState{-1, -1, 3, 5, -1, 1, 4}, "day joins month"},
        {request(2, 8, 7, -1, 0, 0), EditState{2, 8, 7, -1, 0, 0, 4}, "replaced and cleared"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merge_edit_state(current, c.request), c.expected) << c.label;
    }
}

// An empty request must reproduce the original's placements, input and transforms exactly, with a
// default edit state.
TEST(ModifyNatal, WithNothingSetPlacesTheSameStars) {
    const SourceProbes p;
    const auto original = natal(p.ruleset());
    const auto edited = modified(original, kNothing, p.ruleset());
    EXPECT_EQ(edited->palace_stars, original->palace_stars);
    EXPECT_EQ(edited->input, original->input);
    EXPECT_EQ(edited->transform_masks, original->transform_masks);
    EXPECT_EQ(edited->year_transforms, original->year_transforms);
    EXPECT_EQ(edited->edit, EditState{});
    EXPECT_EQ(edited->base, original) << "an edited chart refers to its original";
    EXPECT_TRUE(edited->omitted_placements.empty());
}

// Overrides reach the values derived from them, such as the month stem following a new year stem,
// while the day pillar and the life and body anchors stay the original's.
TEST(ModifyNatal, OverridesReachTheirSources) {
    // Each line overrides one input and reads the probes that depend on it.
    const SourceProbes p;
    const auto original = natal(p.ruleset());
    struct Case {
        EditRequest request;
        StarId star;
        int branch;
        const char* label;
    };
    const Case cases[] = {
        {request(9, -1, -1, -1, -1, -1), p.year_stem, 9, "year stem gui"},
        {request(9, -1, -1, -1, -1, -1), p.year_branch, 1, "the original's branch completes it"},
        {request(9, -1, -1, -1, -1, -1), p.month_stem, 4, "gui year, wu month: wu"},
        {request(9, -1, -1, -1, -1, -1), p.zheng_kong, 3, "gui-chou: principal void mao"},
        {request(-1, -1, 1, -1, -1, -1), p.month_branch, 2, "month 1 on yin"},
        {request(-1, -1, 1, -1, -1, -1), p.month_stem, 8, "ding year, yin month: ren"},
        {request(-1, -1, 1, -1, -1, -1), p.month_index, 0, "month index"},
        {request(-1, -1, -1, 5, -1, -1), p.day_index, 4, "day index"},
        {request(-1, -1, -1, 5, -1, -1), p.day_stem, 0, "the day pillar is kept"},
        {request(-1, -1, -1, -1, 6, -1), p.hour_branch, 6, "hour wu"},
        {request(-1, -1, -1, -1, 6, -1), p.hour_stem, 6, "jia day, wu hour: geng"},
        {request(-1, -1, -1, -1, 6, -1), p.life, 3, "anchor.life is the original's"},
        {request(-1, -1, -1, -1, 6, -1), p.body, 9, "anchor.body is the original's"},
    };
    for (const Case& c : cases) {
        const auto edited = modified(original, c.request, p.ruleset());
        EXPECT_EQ(branches_of(*edited)[c.star], c.branch) << c.label;
    }
}

// The second edit merges onto the first's state, so its result equals a single request with both
// overrides, and base still names the original rather than first.
TEST(ModifyNatal, TwoModifiesMerge) {
    const SourceProbes p;
    const auto original = natal(p.ruleset());
    const auto first = modified(original, request(-1, -1, 3, -1, -1, -1), p.ruleset());
    const auto second = modified(first, request(-1, -1, -1, 5, -1, -1), p.ruleset());
    const auto both = modified(original, request(-1, -1, 3, 5, -1, -1), p.ruleset());
    EXPECT_EQ(second->edit.month, 3);
    EXPECT_EQ(second->edit.day, 5);
    EXPECT_EQ(second->palace_stars, both->palace_stars);
    EXPECT_EQ(second->base, original) << "the lineage is one step deep";
    EXPECT_EQ(branches_of(*second)[p.month_index], 2);
    // month_index is the month less one, so month 3 reads 2; day 5 reads 4 the same way.
    EXPECT_EQ(branches_of(*second)[p.day_index], 4);
}

// kept and recomputed are built with compute_anchor_set to give the expected values: one with the
// bureau fixed at metal4, one with std::nullopt so it derives its own.
TEST(ModifyNatal, BureauKeptOrRecomputed) {
    // A day override keeps the original's metal4 bureau unless update_bureau asks for the
    // bureau of the edited month (zi life palace: wood3).
    const SourceProbes p;
    const auto original = natal(p.ruleset());
    ASSERT_EQ(original->input.bureau, kBureauMetal4);
    AnchorSet kept;
    ASSERT_EQ(compute_anchor_set(5, 9, 3, 3, 0, kBureauMetal4, &kept), kStatusOk);
    AnchorSet recomputed;
    ASSERT_EQ(compute_anchor_set(2, 9, 3, 3, 0, std::nullopt, &recomputed), kStatusOk);
    ASSERT_NE(recomputed.bureau, kBureauMetal4) << "the month must change the bureau";

    // update_bureau 0 keeps the bureau while ziwei and tianfu still move with the new day.
    const auto day = modified(original, request(-1, -1, -1, 9, -1, 0), p.ruleset());
    EXPECT_EQ(day->input.bureau, kBureauMetal4);
    EXPECT_EQ(day->input.ziwei, kept.ziwei) << "ziwei follows the new day in the kept bureau";
    EXPECT_EQ(day->input.tianfu, kept.tianfu);

    // update_bureau 1 recomputes the bureau and the stars placed from it, but the palace branches,
    // body and palace stems stay the original's.
    const auto both = modified(original, request(-1, -1, 2, 9, -1, 1), p.ruleset());
    EXPECT_EQ(both->input.bureau, recomputed.bureau);
    EXPECT_EQ(both->input.ziwei, recomputed.ziwei);
    EXPECT_EQ(both->edit.update_bureau, 1);
    EXPECT_EQ(both->input.palace_branches, original->input.palace_branches)
        << "the palaces stay where the original put them";
    EXPECT_EQ(both->body, original->body);
    EXPECT_EQ(both->palace_stems, original->palace_stems);
}

// Stem 0 with branch 1 differ in parity, so they form no pillar; the edit is still accepted and
// the star that needs the pair is left unplaced and listed in omitted_placements.
TEST(ModifyNatal, UnequalParityYearIsAccepted) {
    const SourceProbes p;
    const auto original = natal(p.ruleset());
    const auto edited = modified(original, request(0, 1, -1, -1, -1, -1), p.ruleset());
    const auto branches = branches_of(*edited);
    EXPECT_EQ(branches[p.year_stem], 0);
    EXPECT_EQ(branches[p.year_branch], 1);
    EXPECT_EQ(branches[p.zheng_kong], kNoBranch);
    ASSERT_EQ(edited->omitted_placements.size(), 1u);
    EXPECT_EQ(edited->omitted_placements[0].star, p.zheng_kong);
    EXPECT_EQ(edited->omitted_placements[0].missing_sources, std::vector<std::uint8_t>{21});
    EXPECT_EQ(edited->year_transform_stem, 0);
    EXPECT_EQ(edited->input.lunar_pillars, original->input.lunar_pillars)
        << "the chart keeps the original's pillars";
}

// The masks are recomputed from the edited year transforms and placements but always against the
// original palace stems; the casting half checks the same rule with stems_by_branch.
TEST(ModifyNatal, TransformMasksFollowTheOriginalPalaceStems) {
    // A year-stem override changes the year transforms but not the palace stems.
    const SourceProbes p;
    const auto original = natal(p.ruleset());
    for (const EditRequest& edit : {kNothing, request(8, 0, -1, -1, -1, -1)}) {
        const auto edited = modified(original, edit, p.ruleset());
        EXPECT_EQ(edited->palace_stems, original->palace_stems);
        EXPECT_EQ(edited->transform_masks,
                  compute_transform_masks(p.ruleset().star_count, edited->year_transforms,
                                          p.ruleset().sihua, original->palace_stems,
                                          edited->palace_stars));
    }
    auto casting = std::make_shared<CastingChart>();
    ASSERT_EQ(cast_from_number(0, 0, 0, p.ruleset(), casting.get()), kStatusOk);
    CastingChart edited;
    ASSERT_EQ(modify_casting(casting, request(8, -1, -1, -1, -1, -1), p.ruleset(), &edited), 0);
    EXPECT_EQ(edited.year_transform_stem, 8);
    EXPECT_EQ(edited.anchors.stems_by_branch, casting->anchors.stems_by_branch);
    EXPECT_EQ(
        edited.transform_masks,
        compute_transform_masks(p.ruleset().star_count, edited.year_transforms, p.ruleset().sihua,
                                casting->anchors.stems_by_branch, edited.palace_stars));
}

// Out-of-range overrides (only -1 means keep, so hour -2 fails), update_bureau outside 0 and 1, a
// ruleset with another digest and chart mode 3 are rejected, and body 99 checks that nothing is
// written.
TEST(ModifyNatal, RejectsBadRequestsAndForeignRulesets) {
    const SourceProbes p;
    const SourceProbes other(kMasterByLunarYear);  // another digest
    const auto original = natal(p.ruleset());
    struct Case {
        EditRequest request;
        const CompiledRuleset* ruleset;
        int chart_mode;
        const char* label;
    };
    const Case cases[] = {
        {request(10, -1, -1, -1, -1, -1), &p.ruleset(), 0, "year stem 10"},
        {request(-1, 12, -1, -1, -1, -1), &p.ruleset(), 0, "year branch 12"},
        {request(-1, -1, 0, -1, -1, -1), &p.ruleset(), 0, "month 0"},
        {request(-1, -1, -1, 31, -1, -1), &p.ruleset(), 0, "day 31"},
        {request(-1, -1, -1, -1, -2, -1), &p.ruleset(), 0, "hour -2"},
        {request(-1, -1, -1, -1, -1, 2), &p.ruleset(), 0, "update_bureau 2"},
        {kNothing, &other.ruleset(), 0, "a ruleset with another digest"},
        {kNothing, &p.ruleset(), 3, "chart mode 3"},
    };
    for (const Case& c : cases) {
        NatalChart out;
        out.body = 99;
        EXPECT_EQ(modify_natal(original, c.request, 1, 1, 1,
                               static_cast<std::uint8_t>(c.chart_mode), *c.ruleset, &out),
                  kStatusInvalidArgument)
            << c.label;
        EXPECT_EQ(out.body, 99) << c.label << ": nothing written";
    }
    // A null chart and output give -1, as compared here, rather than kStatusInvalidArgument.
    EXPECT_EQ(modify_natal(nullptr, kNothing, 1, 1, 1, 0, p.ruleset(), nullptr), -1);
}

// The shift is reduced with the truncating remainder and a negative result gets 12 added: -13 % 12
// is -1, giving 11; INT32_MAX % 12 is 7; INT32_MIN % 12 is -8, giving 4. The stored shift is that
// turn.
TEST(ShiftNatal, TurnsThePalacesByTheTruncatingRemainder) {
    const SourceProbes p;
    const auto original = natal(p.ruleset());
    const auto& branches = original->input.palace_branches;
    struct Case {
        std::int32_t shift;
        int turn;
        const char* label;
    };
    const Case cases[] = {
        {1, 1, "one"},
        {13, 1, "13 equals 1"},
        {-1, 11, "minus one"},
        {-13, 11, "-13"},
        {12, 0, "a full turn"},
        {2147483647, 7, "INT32_MAX"},
        {-2147483647 - 1, 4, "INT32_MIN: remainder -8"},
    };
    for (const Case& c : cases) {
        const auto chart = shifted(original, c.shift);
        EXPECT_EQ(chart->input.palace_branches, turned(branches, c.turn)) << c.label;
        EXPECT_EQ(chart->edit.life_palace_shift, c.turn) << c.label;
        EXPECT_EQ(chart->palace_stars, original->palace_stars) << c.label;
        EXPECT_EQ(chart->base, original) << c.label << ": an unedited chart becomes the base";
    }
    // Shifting an already shifted chart composes the turns, 1 then -1 giving 0, and base still
    // points at the original.
    const auto there = shifted(original, 1);
    const auto back = shifted(there, -1);
    EXPECT_EQ(back->input, original->input);
    EXPECT_EQ(back->edit.life_palace_shift, 0);
    EXPECT_EQ(back->base, original);
}

// A modify on a shifted chart keeps the turn and the stored shift; the life probe still reads the
// original's unshifted life palace.
TEST(ShiftNatal, ModifyKeepsTheShift) {
    const SourceProbes p;
    const auto original = natal(p.ruleset());
    const auto turned_chart = shifted(original, 2);
    const auto edited = modified(turned_chart, request(-1, -1, -1, 5, -1, -1), p.ruleset());
    EXPECT_EQ(edited->input.palace_branches, turned(original->input.palace_branches, 2));
    EXPECT_EQ(edited->edit.life_palace_shift, 2);
    EXPECT_EQ(edited->edit.day, 5);
    EXPECT_EQ(branches_of(*edited)[p.life], original->input.palace_branches[0])
        << "anchor.life is the original's unshifted life palace";
}

// After shift, modify and shift, reset restores input, stars and masks from the original and
// clears both the edit state and the base pointer; a null chart is rejected.
TEST(ResetNatal, ReturnsTheOriginal) {
    const SourceProbes p;
    const auto original = natal(p.ruleset());
    const auto edited =
        shifted(modified(shifted(original, 5), request(0, 1, 2, 3, 4, 1), p.ruleset()), -3);
    NatalChart reset;
    ASSERT_EQ(reset_natal(edited, &reset), kStatusOk);
    EXPECT_EQ(reset.input, original->input);
    EXPECT_EQ(reset.palace_stars, original->palace_stars);
    EXPECT_EQ(reset.transform_masks, original->transform_masks);
    EXPECT_EQ(reset.edit, EditState{});
    EXPECT_EQ(reset.base, nullptr);
    EXPECT_EQ(reset_natal(nullptr, &reset), kStatusInvalidArgument);
}

// Casting edits: the same operations on a casting chart.

std::shared_ptr<const CastingChart> cast(const CompiledRuleset& ruleset) {
    // A text-cast chart; its number "42" is expected to survive edits unchanged.
    auto chart = std::make_shared<CastingChart>();
    EXPECT_EQ(cast_from_text("42", 1, 0, ruleset, chart.get()), kStatusOk);
    return chart;
}

// The second modify builds its input from the original's year plus the merged month 3, day 5 and
// hour 6, keeps the original's method, index, number and anchor frame, and recomputes the bureau
// only because update_bureau is 1.
TEST(ModifyCasting, ReplacesFromTheOriginalAndKeepsItsFrame) {
    const SourceProbes p;
    const auto original = cast(p.ruleset());
    auto first = std::make_shared<CastingChart>();
    ASSERT_EQ(modify_casting(original, request(-1, -1, 3, -1, -1, -1), p.ruleset(), first.get()),
              kStatusOk);
    auto second = std::make_shared<CastingChart>();
    ASSERT_EQ(modify_casting(first, request(-1, -1, -1, 5, 6, 1), p.ruleset(), second.get()),
              kStatusOk);
    const CastingInput& in = original->input;
    EXPECT_EQ(second->input, (CastingInput{in.year_stem, in.year_branch, 3, 5, 6}));
    EXPECT_EQ(second->base, original);
    EXPECT_EQ(second->method, kCastText);
    EXPECT_EQ(second->index, original->index);
    EXPECT_EQ(second->number, "42");
    EXPECT_EQ(second->anchors.palace_branches, original->anchors.palace_branches);
    EXPECT_EQ(second->anchors.body, original->anchors.body);
    EXPECT_EQ(second->anchors.stems_by_branch, original->anchors.stems_by_branch);
    EXPECT_EQ(second->star_branches[p.life], original->anchors.palace_branches[0]);
    EXPECT_EQ(second->star_branches[p.month_index], 2);
    EXPECT_EQ(second->star_branches[p.day_index], 4);
    AnchorSet recomputed;
    ASSERT_EQ(compute_anchor_set(3, 5, 6, in.year_stem, 0, std::nullopt, &recomputed), 0);
    EXPECT_EQ(second->anchors.bureau, recomputed.bureau) << "update_bureau 1 recomputes it";
    EXPECT_EQ(second->anchors.ziwei, recomputed.ziwei);
    EXPECT_EQ(first->anchors.bureau, original->anchors.bureau) << "kept by default";

    // Month 13 and a foreign ruleset are both rejected without writing, as the untouched number
    // shows.
    CastingChart untouched;
    untouched.number = "untouched";
    EXPECT_EQ(modify_casting(original, request(-1, -1, 13, -1, -1, -1), p.ruleset(), &untouched),
              kStatusInvalidArgument);
    const SourceProbes other(kMasterByLunarYear);
    EXPECT_EQ(modify_casting(original, kNothing, other.ruleset(), &untouched),
              kStatusInvalidArgument);
    EXPECT_EQ(untouched.number, "untouched");
}

// shift_casting reduces 13 to a turn of 1, a further -1 returns to 0, a modify keeps the turn, and
// reset restores the original's input, palaces and stars with no base.
TEST(ShiftAndResetCasting, TurnAndReturn) {
    const SourceProbes p;
    const auto original = cast(p.ruleset());
    auto thirteen = std::make_shared<CastingChart>();
    ASSERT_EQ(shift_casting(original, 13, thirteen.get()), kStatusOk);
    EXPECT_EQ(thirteen->anchors.palace_branches, turned(original->anchors.palace_branches, 1));
    EXPECT_EQ(thirteen->edit.life_palace_shift, 1);
    EXPECT_EQ(thirteen->base, original);
    auto back = std::make_shared<CastingChart>();
    ASSERT_EQ(shift_casting(thirteen, -1, back.get()), kStatusOk);
    EXPECT_EQ(back->anchors.palace_branches, original->anchors.palace_branches);
    EXPECT_EQ(back->edit.life_palace_shift, 0);

    auto edited = std::make_shared<CastingChart>();
    ASSERT_EQ(modify_casting(thirteen, request(-1, -1, -1, 9, -1, -1), p.ruleset(), edited.get()),
              kStatusOk);
    EXPECT_EQ(edited->anchors.palace_branches, thirteen->anchors.palace_branches)
        << "modify keeps the shift";
    CastingChart reset;
    ASSERT_EQ(reset_casting(edited, &reset), kStatusOk);
    EXPECT_EQ(reset.input, original->input);
    EXPECT_EQ(reset.anchors.palace_branches, original->anchors.palace_branches);
    EXPECT_EQ(reset.palace_stars, original->palace_stars);
    EXPECT_EQ(reset.edit, EditState{});
    EXPECT_EQ(reset.base, nullptr);
}

}  // namespace
}  // namespace vorlix::ziwei
