/*
 * Checks the default and Zhongzhou rule profiles by building charts and comparing the results. The
 * first two tests sweep lunar births through compute_anchors, then assemble_natal_chart, then
 * star_branches. The Zhongzhou test sets that profile's life masters against a year-branch table.
 * The default-profile sweep checks that each natal star is placed exactly when its flag says so.
 * The other two tests run the same random births or castings through a context's sealed ruleset
 * and through an unsealed copy of it. Both paths must agree field by field, and also on refusals.
 * Their output charts start filled with a base pointer, edit state and omitted placements, so
 * success must clear that state and a natal refusal must leave it as it was.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "catalog/data_catalog.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/casting/casting_chart.hpp"
#include "engine/casting/chart_edits.hpp"
#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "lunar_facts.hpp"
#include "rules/ruleset_seal.hpp"

namespace vorlix::ziwei {
namespace {

using testing::lunar_facts;

// The Zhongzhou profile reads its life master by the year branch (its master table names that
// source), while the default profile reads it by the life palace; body masters agree.
TEST(ZhongzhouProfile, LifeMasterFollowsTheYearBranch) {
    // Expected life-master key for each year branch 0..11, indexed by cycle % 12; the list mirrors
    // around branch 6, so branches 1 and 11, 2 and 10, 3 and 9, 4 and 8, and 5 and 7 share a
    // master.
    const char* const kLifeMasters[12] = {"tanlang", "jumen", "lucun", "wenqu", "lianzhen", "wuqu",
                                          "pojun", "wuqu", "lianzhen", "wenqu", "lucun", "jumen"};
    // Both profiles are loaded side by side so each birth is built under each ruleset from
    // identical facts and options.
    const ZiweiDataCatalog zhongzhou(ZIWEI_ZHONGZHOU_PROFILE);
    const ZiweiDataCatalog plain(ZIWEI_DEFAULT_PROFILE);
    const ZiweiContext ours(zhongzhou), theirs(plain);
    // The Zhongzhou registry knows jiekong but not jielu, so the context is shown to carry that
    // profile's own star set before any chart is compared.
    ASSERT_TRUE(ours.registry().find("jiekong").has_value());
    ASSERT_FALSE(ours.registry().find("jielu").has_value());
    // Counts births whose life masters differ between the profiles; it must end above zero, or the
    // year-branch check could pass with two identical profiles.
    long differing = 0;
    for (int cycle = 0; cycle < 60; ++cycle) {
        for (int hour = 0; hour < 12; ++hour) {
            // 60 cycles × 12 hours gives 720 births; the month follows the hour (1..12) and the
            // day follows the cycle (1..30), so every fact varies without nesting four loops.
            const BirthFacts facts = lunar_facts(cycle, 1 + hour % 12, 1 + cycle % 30, hour, 0);
            NatalChart a, b;
            // Each pair holds a context and the chart to fill, so the same anchors-then-assembly
            // steps run once per profile; the pairs hold only pointers, so copying them is cheap.
            for (auto [context, chart] : {std::pair{&ours, &a}, std::pair{&theirs, &b}}) {
                ChartInput input;
                Branch body = 0;
                // The three option values 1, 1, 1 given to compute_anchors are passed to
                // assemble_natal_chart as well, so both steps build with the same options.
                ASSERT_EQ(compute_anchors(facts, 1, 1, 1, 0, &input, &body), kStatusOk);
                ASSERT_EQ(assemble_natal_chart(facts, input, body, 1, 1, 1, context->ruleset(),
                                               chart),
                          kStatusOk);
            }
            // The sweep takes the cycle index mod 12 as the year branch: cycle 25 gives branch 1,
            // which expects jumen.
            const int year_branch = cycle % 12;
            EXPECT_EQ(ours.registry().at(a.life_master).key, kLifeMasters[year_branch])
                << "cycle " << cycle << " hour " << hour;
            EXPECT_EQ(ours.registry().at(a.body_master).key,
                      theirs.registry().at(b.body_master).key)
                << "cycle " << cycle << " hour " << hour;
            differing += ours.registry().at(a.life_master).key !=
                         theirs.registry().at(b.life_master).key;
        }
    }
    EXPECT_GT(differing, 0);
}

// Every natal star of the default profile lands on exactly one branch for every lunar year
// pillar, month, day and hour.
TEST(DefaultProfile, EveryNatalStarIsPlacedInEveryChartOfTheSweep) {
    const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    const ZiweiContext context(catalog);
    const CompiledRuleset& ruleset = context.ruleset();
    // More than 100 natal stars guards against a ruleset too small to make the placement check
    // mean anything.
    ASSERT_GT(ruleset.natal_count, 100u);
    // Reused for every chart; star_branches refills it with one entry per natal star, kNoBranch
    // marking a star left unplaced.
    std::vector<std::uint8_t> branches;
    NatalChart chart;
    long charts = 0;
    long failures = 0;
    for (int cycle = 0; cycle < 60; ++cycle) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 30; ++day) {
                for (int hour = 0; hour < 12; ++hour) {
                    const BirthFacts facts = lunar_facts(cycle, month, day, hour, 0);
                    ChartInput input;
                    Branch body = 0;
                    // Each stage runs only if the previous one returned kStatusOk; a failing
                    // status is kept and reported rather than stopping the sweep.
                    EngineStatus status = compute_anchors(facts, 1, 1, 1, 0, &input, &body);
                    if (status == kStatusOk) {
                        status = assemble_natal_chart(facts, input, body, 1, 1, 1, ruleset, &chart);
                    }
                    if (status == kStatusOk) status = star_branches(chart, &branches);
                    bool placed = status == kStatusOk;
                    for (std::size_t star = 0; placed && star < branches.size(); ++star) {
                        // A star passes when it has a branch exactly when its natal flag is set; a
                        // flagged star at kNoBranch and an unflagged star with a branch both fail.
                        placed = (branches[star] != kNoBranch) == (ruleset.natal_flags[star] != 0);
                    }
                    ++charts;
                    // Only the first five failures are printed, so a fault that hits every chart
                    // does not flood the log; all failures are still counted.
                    if (!placed && ++failures <= 5) {
                        ADD_FAILURE() << "cycle " << cycle << " month " << month << " day " << day
                                      << " hour " << hour << " status " << status;
                    }
                }
            }
        }
    }
    // 60 × 12 × 30 × 12 = 259,200 charts, so no pass of the nested loops was skipped.
    EXPECT_EQ(charts, 60L * 12 * 30 * 12);
    EXPECT_EQ(failures, 0);
}

// A random valid pillar: stem and branch of the same parity.
Pillar random_pillar(std::mt19937& rng) {
    // Stem 0..9; the branch takes the stem's parity plus an even offset 0..10, e.g. stem 7 with
    // rng() % 6 == 4 gives 1 + 8 = branch 9.
    const auto stem = static_cast<Stem>(rng() % 10);
    return Pillar{stem, static_cast<Branch>((stem % 2) + 2 * (rng() % 6))};
}

// The sealed ruleset of a context takes the flat path; an unsealed copy of it takes the checked
// one. Both give the same chart (or the same refusal, leaving the output alone) for random
// births, solar and lunar pillars apart, options, genders and out-of-range day and month facts,
// into an output that held an edited chart before.
TEST(DefaultProfile, SealedAndUnsealedAssemblyGiveTheSameCharts) {
    const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    const ZiweiContext context(catalog);
    const CompiledRuleset& sealed = context.ruleset();
    // The copy loses the seal, as the next two assertions require: the sealed original yields a
    // natal plan and takes the flat path, while the copy yields nullptr and must take the checked
    // path.
    const CompiledRuleset unsealed = sealed;
    ASSERT_NE(sealed.validation_seal.natal_plan(sealed.digest, sealed.star_count), nullptr);
    ASSERT_EQ(unsealed.validation_seal.natal_plan(unsealed.digest, unsealed.star_count), nullptr);
    // A fixed seed keeps the 20,000 births reproducible, so a birth number in a failure message
    // can be rerun.
    std::mt19937 rng(20261216);
    NatalChart fast;
    NatalChart checked;
    // Sentinel base: after a refusal fast.base must still equal it, and after success it must be
    // nullptr.
    const auto edited = std::make_shared<const NatalChart>();
    int refused = 0;
    for (int n = 0; n < 20000; ++n) {
        BirthFacts facts;
        facts.gender = static_cast<std::uint8_t>(rng() % 2);
        // Solar and lunar pillars are drawn independently, so the two calendars disagree in most
        // births.
        for (Pillar& p : facts.solar_pillars) p = random_pillar(rng);
        for (Pillar& p : facts.lunar_pillars) p = random_pillar(rng);
        facts.lunar.lunar_month = static_cast<std::uint8_t>(1 + rng() % 12);
        facts.lunar.lunar_day = static_cast<std::uint8_t>(1 + rng() % 30);
        facts.effective_lunar_month = facts.lunar.lunar_month;
        facts.solar_day_from_previous_jie = static_cast<std::uint16_t>(1 + rng() % 33);
        const auto option = [&rng] { return static_cast<std::uint8_t>(rng() % 2); };
        const std::uint8_t wu_hu_dun = option(), sihua = option(), body_master = option();
        ChartInput input;
        Branch body = 0;
        // Anchors are computed before any fact is damaged, so assembly gets valid anchors with
        // out-of-range facts and must refuse on its own.
        ASSERT_EQ(compute_anchors(facts, wu_hu_dun, sihua, body_master,
                                  static_cast<std::uint8_t>(rng() % 3), &input, &body),
                  kStatusOk);
        // One birth in eight carries a day or month number its sources cannot use.
        switch (rng() % 32) {
            // Cases 0..3 of 32 give the one-in-eight rate; month 0, day 31 and jie distances 0 and
            // 34 each sit just outside the ranges drawn above.
            case 0:
                facts.effective_lunar_month = 0;
                break;
            case 1:
                facts.lunar.lunar_day = 31;
                break;
            case 2:
                facts.solar_day_from_previous_jie = 34;
                break;
            case 3:
                facts.solar_day_from_previous_jie = 0;
                break;
            default:
                break;
        }
        // fast is dirtied before every call with a base, a palace shift and an omitted placement,
        // so an assembly that forgets to reset any of them is caught; checked keeps whatever the
        // previous birth left.
        fast.base = edited;
        fast.edit.life_palace_shift = 3;
        fast.omitted_placements.push_back(OmittedPlacement{1, {26}});
        // Snapshots taken after dirtying let a refusal be shown to leave both outputs untouched.
        const NatalChart fast_before = fast;
        const NatalChart checked_before = checked;
        const EngineStatus s1 =
            assemble_natal_chart(facts, input, body, wu_hu_dun, sihua, body_master, sealed, &fast);
        const EngineStatus s2 = assemble_natal_chart(facts, input, body, wu_hu_dun, sihua,
                                                     body_master, unsealed, &checked);
        ASSERT_EQ(s1, s2) << "birth " << n;
        if (s1 != kStatusOk) {
            ++refused;
            ASSERT_EQ(fast.base, edited) << "birth " << n;
            ASSERT_EQ(fast.palace_stars, fast_before.palace_stars) << "birth " << n;
            ASSERT_EQ(checked.palace_stars, checked_before.palace_stars) << "birth " << n;
            // A refusal leaves fast's omitted placement in place and the next birth appends
            // another, so the vector is cleared here to keep it from growing.
            fast.omitted_placements.clear();
            continue;
        }
        // Success must replace the dirtied fields: no base, default edit state and no omitted
        // placements.
        ASSERT_EQ(fast.base, nullptr) << "birth " << n;
        ASSERT_EQ(fast.edit, EditState{}) << "birth " << n;
        ASSERT_TRUE(fast.omitted_placements.empty()) << "birth " << n;
        ASSERT_EQ(fast.palace_stars, checked.palace_stars) << "birth " << n;
        ASSERT_EQ(fast.transform_masks, checked.transform_masks) << "birth " << n;
        ASSERT_EQ(fast.palace_stems, checked.palace_stems) << "birth " << n;
        ASSERT_EQ(fast.year_transform_stem, checked.year_transform_stem) << "birth " << n;
        ASSERT_EQ(fast.year_transforms, checked.year_transforms) << "birth " << n;
        ASSERT_EQ(fast.life_master, checked.life_master) << "birth " << n;
        ASSERT_EQ(fast.body_master, checked.body_master) << "birth " << n;
        ASSERT_EQ(fast.input, checked.input) << "birth " << n;
        ASSERT_EQ(fast.body, checked.body) << "birth " << n;
        ASSERT_EQ(fast.gender, checked.gender) << "birth " << n;
        ASSERT_EQ(fast.digest, checked.digest) << "birth " << n;
        ASSERT_EQ(fast.facts.solar_day_from_previous_jie, checked.facts.solar_day_from_previous_jie)
            << "birth " << n;
    }
    // Damaged facts hit about one birth in eight, near 2,500 of 20,000; the bounds require many
    // refusals without letting most births fail.
    EXPECT_GT(refused, 1000);
    EXPECT_LT(refused, 5000);
}

// Every field of two casting charts, with the label of the drawing in a failure.
void expect_same_casting(const CastingChart& a, const CastingChart& b, const std::string& label) {
    // EXPECT rather than ASSERT, so one call reports every differing field of the pair; base is
    // compared as a pointer.
    EXPECT_EQ(a.digest, b.digest) << label;
    EXPECT_EQ(a.input, b.input) << label;
    EXPECT_EQ(a.anchors.bureau, b.anchors.bureau) << label;
    EXPECT_EQ(a.anchors.ziwei, b.anchors.ziwei) << label;
    EXPECT_EQ(a.anchors.tianfu, b.anchors.tianfu) << label;
    EXPECT_EQ(a.anchors.body, b.anchors.body) << label;
    EXPECT_EQ(a.anchors.palace_branches, b.anchors.palace_branches) << label;
    EXPECT_EQ(a.anchors.stems_by_branch, b.anchors.stems_by_branch) << label;
    EXPECT_EQ(a.gender, b.gender) << label;
    EXPECT_EQ(a.life_master, b.life_master) << label;
    EXPECT_EQ(a.body_master, b.body_master) << label;
    EXPECT_EQ(a.year_transform_stem, b.year_transform_stem) << label;
    EXPECT_EQ(a.year_transforms, b.year_transforms) << label;
    EXPECT_EQ(a.palace_stars, b.palace_stars) << label;
    EXPECT_EQ(a.star_branches, b.star_branches) << label;
    EXPECT_EQ(a.transform_masks, b.transform_masks) << label;
    EXPECT_EQ(a.omitted_placements, b.omitted_placements) << label;
    EXPECT_EQ(a.chart_mode, b.chart_mode) << label;
    EXPECT_EQ(a.method, b.method) << label;
    EXPECT_EQ(a.index, b.index) << label;
    EXPECT_EQ(a.number, b.number) << label;
    EXPECT_EQ(a.edit, b.edit) << label;
    EXPECT_EQ(a.base, b.base) << label;
}

// Casting under the sealed ruleset places its stars through the natal plan when every value a
// rule reads is present; the unsealed copy always takes the checked loop. Both give the same
// chart (or the same refusal) for random explicit inputs of either parity (an odd year pillar
// has no void branches, so its stars are omitted), casting numbers, bureau overrides and edits
// of the results, into an output that held an edited chart before.
TEST(DefaultProfile, SealedAndUnsealedCastingGiveTheSameCharts) {
    const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    const ZiweiContext context(catalog);
    const CompiledRuleset& sealed = context.ruleset();
    const CompiledRuleset unsealed = sealed;
    // A fixed seed makes each drawing number in a failure reproducible.
    std::mt19937 rng(20261217);
    // Stale base planted in fast; since checked starts fresh, comparing base with checked's shows
    // the cast replaced it.
    const auto stale = std::make_shared<const CastingChart>();
    int omitting = 0;
    for (int n = 0; n < 6000; ++n) {
        const auto gender = static_cast<std::uint8_t>(rng() % 2);
        const auto mode = static_cast<std::uint8_t>(rng() % 3);
        CastingInput input;
        input.year_stem = static_cast<std::int32_t>(rng() % 10);
        input.year_branch = static_cast<std::int32_t>(rng() % 12);
        input.month = static_cast<std::int32_t>(1 + rng() % 12);
        input.day = static_cast<std::int32_t>(1 + rng() % 30);
        input.hour_branch = static_cast<std::int32_t>(rng() % 12);
        // bureau spans -1..4; -1 becomes no override and 0..4 an explicit override.
        const int bureau = static_cast<int>(rng() % 6) - 1;
        const std::optional<int> override_bureau =
            bureau < 0 ? std::nullopt : std::optional<int>(bureau);
        const auto number = static_cast<std::uint32_t>(rng() % kCastingNumberCount);
        const std::string label = "drawing " + std::to_string(n);

        // fast starts dirty (base, shift, number, method, omitted placement) while checked starts
        // fresh, so every compared field must be rebuilt by the cast.
        auto fast = std::make_shared<CastingChart>();
        fast->base = stale;
        fast->edit.life_palace_shift = 3;
        fast->number = "42";
        fast->method = kCastText;
        fast->omitted_placements.push_back(OmittedPlacement{1, {26}});
        auto checked = std::make_shared<CastingChart>();
        // Even drawings cast from explicit inputs and odd ones from a casting number; both outputs
        // get the same call, so only the ruleset differs.
        EngineStatus s1 =
            n % 2 == 0 ? cast_from_input(input, gender, mode, override_bureau, sealed, fast.get())
                       : cast_from_number(number, gender, mode, sealed, fast.get());
        EngineStatus s2 =
            n % 2 == 0
                ? cast_from_input(input, gender, mode, override_bureau, unsealed, checked.get())
                : cast_from_number(number, gender, mode, unsealed, checked.get());
        ASSERT_EQ(s1, s2) << label;
        // Every random input here must cast successfully; any refusal fails the drawing outright.
        ASSERT_EQ(s1, kStatusOk) << label;
        expect_same_casting(*fast, *checked, label);
        // Counts casts with omitted placements, which the closing check needs above 1,000 of
        // 6,000.
        if (!fast->omitted_placements.empty()) ++omitting;

        EditRequest request;
        // Returns -1 half the time, otherwise a value in low..low+count-1, e.g. pick(1, 12) gives
        // 1..12.
        const auto pick = [&rng](int low, int count) {
            return rng() % 2 == 0 ? -1 : low + static_cast<std::int32_t>(rng() % count);
        };
        request.inputs =
            InputOverrides{pick(0, 10), pick(0, 12), pick(1, 12), pick(1, 30), pick(0, 12)};
        // update_bureau is -1, 0 or 1.
        request.update_bureau = static_cast<std::int32_t>(rng() % 3) - 1;
        CastingChart fast_edit;
        CastingChart checked_edit;
        // Both edits start from the same cast chart, fast, so the ruleset is their only
        // difference.
        s1 = modify_casting(fast, request, sealed, &fast_edit);
        s2 = modify_casting(fast, request, unsealed, &checked_edit);
        ASSERT_EQ(s1, s2) << label << " edited";
        if (s1 == kStatusOk) expect_same_casting(fast_edit, checked_edit, label + " edited");
        // Stops at the first drawing with a failure, so later drawings do not repeat the same
        // report thousands of times.
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(omitting, 1000) << "odd year pillars take the checked loop";
}

}  // namespace
}  // namespace vorlix::ziwei
