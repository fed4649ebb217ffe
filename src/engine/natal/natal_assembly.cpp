/*
 * Builds a NatalChart from birth facts, a ChartInput and a body branch under a validated ruleset,
 * and reads star positions and transform masks back out of a chart. After its checks,
 * assemble_natal_chart takes one of two paths. If the ruleset's seal yields a natal plan for its
 * digest and star count, assemble_planned writes *out in place through the plan's flat tables.
 * Otherwise each natal rule is evaluated into a local chart, which is moved into *out only at the
 * end. Both paths take the palace-stem year stem from wu_hu_dun_boundary and the transform year
 * stem from sihua_boundary, and both finish with record_birth.
 */
#include <cstring>

#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "engine/natal/planned_placement.hpp"
#include "engine/natal/transforms.hpp"
#include "rules/ruleset_seal.hpp"

namespace vorlix::ziwei {
namespace {

// The birth's own fields of a chart: facts, input, body, gender, masters and the digest.
void record_birth(const BirthFacts& facts, const ChartInput& input, Branch body,
                  std::uint8_t body_master_boundary, const CompiledRuleset& ruleset,
                  NatalChart* chart) {
    // Masters are looked up from the input's anchors and the body-master option before any field
    // of *chart is written.
    const Masters masters = lookup_masters(ruleset, input, body_master_boundary);
    chart->life_master = masters.life;
    chart->body_master = masters.body;
    chart->facts = facts;
    chart->digest = ruleset.digest;
    chart->input = input;
    chart->body = body;
    chart->gender = facts.gender;
}

/* The assembly of a sealed ruleset that has a natal plan, writing the chart in place. Every
 * check that can fail runs before the first write to *out: the palace stems, and one test that
 * each source some rule reads has a value (a validated table then holds a branch at every offset
 * its in-domain inputs give). With at most kInlineStarCapacity stars nothing allocates. The
 * arguments were checked by the caller. */
EngineStatus assemble_planned(const BirthFacts& facts_in, const ChartInput& input_in, Branch body,
                              std::uint8_t wu_hu_dun_boundary, std::uint8_t sihua_boundary,
                              std::uint8_t body_master_boundary, const CompiledRuleset& ruleset,
                              const NatalPlan& plan, NatalChart* out) {
    // Copies, so that a caller may pass fields of *out itself.
    const BirthFacts facts = facts_in;
    const ChartInput input = input_in;
    // With option 1 the lunar year stem is used, otherwise the solar one; the choice must match
    // what the anchors used.
    const Stem stem_year = wu_hu_dun_boundary == 1 ? input.lunar_pillars[kYearPillar].stem
                                                   : input.solar_pillars[kYearPillar].stem;
    std::array<Stem, 12> stems{};
    // This is the first of the two checks that may fail, so it runs before *out is touched.
    if (palace_stems(stem_year, &stems) != kStatusOk) return kStatusInvalidArgument;
    // natal_source_values gives only values inside their sources' domains.
    const SourceValues sources = natal_source_values(facts, input, body);
    // Every source bit the plan reads must be available. If one is missing, the call returns -1
    // with *out unchanged.
    if ((plan.sources_read & ~sources.available) != 0) return kStatusInvalidArgument;

    const std::uint64_t star_count = ruleset.star_count;
    NatalChart& chart = *out;
    // The chart is reused in place, so the edit and base state of any chart previously in *out is
    // cleared.
    chart.base.reset();
    chart.edit = EditState{};
    chart.omitted_placements.clear();
    std::array<std::uint8_t, kInlineStarCapacity> branch_of;
    // Only star_count entries are set; the plan keeps star_count within kInlineStarCapacity. Stars
    // the plan does not place keep kNoBranch.
    std::memset(branch_of.data(), kNoBranch, star_count);
    place_planned_stars(plan, sources, star_count, chart.palace_stars, branch_of.data());
    chart.year_transform_stem = sihua_boundary == 1 ? input.lunar_pillars[kYearPillar].stem
                                                    : input.solar_pillars[kYearPillar].stem;
    // The sihua table is indexed by stem 0..9, the range pillar validation allows.
    chart.year_transforms = ruleset.sihua[chart.year_transform_stem];
    // The masks come from branch_of, so the bit sets are not scanned again.
    planned_transform_masks(plan, branch_of.data(), stems, chart.year_transforms, star_count,
                            &chart.transform_masks);
    // This reads the local copies, so overwriting chart.facts and chart.input is correct even when
    // the arguments alias them.
    record_birth(facts, input, body, body_master_boundary, ruleset, &chart);
    chart.palace_stems = stems;
    return kStatusOk;
}

}  // namespace

EngineStatus assemble_natal_chart(const BirthFacts& facts, const ChartInput& input, Branch body,
                                  std::uint8_t wu_hu_dun_boundary, std::uint8_t sihua_boundary,
                                  std::uint8_t body_master_boundary, const CompiledRuleset& ruleset,
                                  NatalChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        // All argument checks come first; both paths then rely on them without checking again.
        if (out == nullptr || !validate_chart_input(input) || body > 11 || facts.gender > 1 ||
            wu_hu_dun_boundary > 1 || sihua_boundary > 1 || body_master_boundary > 1 ||
            !validated(ruleset)) {
            return kStatusInvalidArgument;
        }
        // A non-null plan matching this digest and star count selects the in-place, non-allocating
        // path.
        if (const NatalPlan* plan =
                ruleset.validation_seal.natal_plan(ruleset.digest, ruleset.star_count)) {
            return assemble_planned(facts, input, body, wu_hu_dun_boundary, sihua_boundary,
                                    body_master_boundary, ruleset, *plan, out);
        }
        // A local chart keeps *out untouched if a rule below fails.
        NatalChart chart;
        const Stem stem_year = wu_hu_dun_boundary == 1 ? input.lunar_pillars[kYearPillar].stem
                                                       : input.solar_pillars[kYearPillar].stem;
        if (palace_stems(stem_year, &chart.palace_stems) != kStatusOk) {
            return kStatusInvalidArgument;
        }
        for (DynamicBitset& stars : chart.palace_stars) stars.resize(ruleset.star_count);
        const SourceValues sources = natal_source_values(facts, input, body);
        // The mask of usable sources is computed once and shared by every rule evaluation.
        const std::uint32_t usable = usable_sources(sources);
        for (const CompiledRule& rule : ruleset.natal_rules) {
            const auto branch = evaluate_validated_rule(rule, sources, usable);
            // A rule with no branch for these sources fails the whole chart.
            if (!branch) return kStatusInvalidArgument;
            chart.palace_stars[*branch].set(rule.star);
        }
        chart.year_transform_stem = sihua_boundary == 1 ? input.lunar_pillars[kYearPillar].stem
                                                        : input.solar_pillars[kYearPillar].stem;
        chart.year_transforms = ruleset.sihua[chart.year_transform_stem];
        // This path derives the masks from the full sihua table and the placed bit sets.
        chart.transform_masks =
            compute_transform_masks(ruleset.star_count, chart.year_transforms, ruleset.sihua,
                                    chart.palace_stems, chart.palace_stars);
        record_birth(facts, input, body, body_master_boundary, ruleset, &chart);
        *out = std::move(chart);
        return kStatusOk;
    });
}

EngineStatus star_branches(const NatalChart& chart, std::vector<std::uint8_t>* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr) return kStatusInvalidArgument;
        // The star count is taken from branch 0, and every branch's set must have the same size.
        const std::uint64_t star_count = chart.palace_stars[0].size();
        for (const DynamicBitset& stars : chart.palace_stars) {
            if (stars.size() != star_count) return kStatusInvalidArgument;
        }
        std::vector<std::uint8_t> branches(star_count, kNoBranch);
        for (int branch = 0; branch < 12; ++branch) {
            const auto& words = chart.palace_stars[branch].words();
            for (std::size_t w = 0; w < words.size(); ++w) {
                // bits &= bits - 1 clears the lowest set bit, whose index ctzll gives. Example:
                // bit 3 of word 1 is star 67.
                for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
                    const std::size_t star =
                        w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
                    // A star set on two branches is rejected rather than silently moved.
                    if (branches[star] != kNoBranch) return kStatusInvalidArgument;
                    branches[star] = static_cast<std::uint8_t>(branch);
                }
            }
        }
        *out = std::move(branches);
        return kStatusOk;
    });
}

std::uint16_t transform_mask(const NatalChart& chart, StarId star) {
    return star < chart.transform_masks.size() ? chart.transform_masks[star] : 0;
}

// Bits above 11 return false; the mask is 16 bits wide.
bool has_transform(const NatalChart& chart, int bit, StarId star) {
    if (bit < 0 || bit > 11) return false;
    return (transform_mask(chart, star) >> bit) & 1u;
}

}  // namespace vorlix::ziwei
