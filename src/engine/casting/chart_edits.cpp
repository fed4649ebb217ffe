/*
 * Edits, turns and resets natal and casting charts, tying each result to the chart it derives
 * from. An edit merges the chart's accumulated EditState with the request and re-places the stars
 * from the original chart's values through place_casting. It then copies the original's fixed
 * parts back in. A shift only turns the palace branches and records the turn, and a reset returns
 * a copy of the original. Each result's base is the chart's own base when it has one, otherwise
 * the chart itself.
 */
#include "engine/casting/chart_edits.hpp"

#include "engine/casting/place_casting.hpp"
#include "engine/natal/transforms.hpp"

namespace vorlix::ziwei {
namespace {

template <typename Chart>
const std::shared_ptr<const Chart>& original_of(const std::shared_ptr<const Chart>& chart) {
    // Returns a reference either to chart's own base member or to chart itself, so it stays valid
    // only while chart does.
    return chart->base ? chart->base : chart;
}

// Whether a natal chart holds what a re-placement reads: a usable input, body, gender, lunar
// day and effective lunar month.
bool natal_is_editable(const NatalChart& chart) {
    return validate_chart_input(chart.input) && chart.body <= 11 && chart.gender <= 1 &&
           chart.facts.lunar.lunar_day >= 1 && chart.facts.lunar.lunar_day <= 30 &&
           chart.facts.effective_lunar_month >= 1 && chart.facts.effective_lunar_month <= 12;
}

bool distinct_branches(const std::array<Branch, 12>& branches) {
    unsigned seen = 0;
    for (const Branch b : branches) {
        // A set bit marks a branch already seen. The twelve entries pass only as a permutation of
        // 0..11; a value above 11 or a repeat fails.
        if (b > 11 || (seen & (1u << b)) != 0) return false;
        seen |= 1u << b;
    }
    return true;
}

std::int32_t pick(std::int32_t override_value, std::int32_t original_value) {
    // In the merged state, -1 means the field is not overridden.
    return override_value != -1 ? override_value : original_value;
}

std::optional<int> kept_bureau(const EditState& merged, std::uint8_t original_bureau) {
    // When update_bureau is 1, place_casting computes the bureau from the edited inputs; otherwise
    // the original bureau is imposed as an override.
    if (merged.update_bureau == 1) return std::nullopt;
    return original_bureau;
}

std::array<Branch, 12> turned(const std::array<Branch, 12>& branches, int by) {
    std::array<Branch, 12> result{};
    for (int k = 0; k < 12; ++k) result[k] = static_cast<Branch>(wrap(branches[k] + by, 12));
    return result;
}

// Puts a placement under the palace stems of the chart it edits: its transform masks are
// recomputed for those stems, unless the placement used the same stems (no year-stem override).
void use_palace_stems(CastingChart& placed, const std::array<Stem, 12>& palace_stems,
                      const CompiledRuleset& ruleset) {
    // Equal stems mean the placement's masks already fit. Otherwise the masks are recomputed from
    // the placed stars and year transforms under the given stems, which then replace the
    // placement's own stems.
    if (placed.anchors.stems_by_branch == palace_stems) return;
    placed.transform_masks =
        compute_transform_masks(ruleset.star_count, placed.year_transforms, ruleset.sihua,
                                palace_stems, placed.palace_stars);
    placed.anchors.stems_by_branch = palace_stems;
}

// The truncating remainder of a shift (-11..11).
int remainder_of(std::int32_t shift) { return static_cast<int>(shift % 12); }

// Adds the remainder to a stored shift and keeps the result in 0..11 for stored values 0..11. For
// example, stored 3 with remainder -5 gives (3 - 5 + 12) % 12 = 10.
std::uint8_t shifted(std::uint8_t stored, int remainder) {
    return static_cast<std::uint8_t>((stored + remainder + 12) % 12);
}

}  // namespace

EngineStatus modify_natal(const std::shared_ptr<const NatalChart>& chart,
                          const EditRequest& request, std::uint8_t wu_hu_dun_boundary,
                          std::uint8_t sihua_boundary, std::uint8_t body_master_boundary,
                          std::uint8_t chart_mode, const CompiledRuleset& ruleset,
                          NatalChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || chart == nullptr || !edit_request_in_range(request)) {
            return kStatusInvalidArgument;
        }
        // The placement takes its values from the original chart, while the accumulated edits are
        // taken from chart itself below.
        const std::shared_ptr<const NatalChart>& original_ptr = original_of(chart);
        const NatalChart& original = *original_ptr;
        // The ruleset is validated by place_casting before anything is placed.
        if (original.digest != ruleset.digest || !natal_is_editable(original) ||
            !natal_is_editable(*chart) || chart->digest != ruleset.digest || chart_mode > 2 ||
            wu_hu_dun_boundary > 1 || sihua_boundary > 1 || body_master_boundary > 1) {
            return kStatusInvalidArgument;
        }
        // Merging onto chart->edit carries every earlier edit forward, so editing an edited chart
        // applies both sets of overrides to the original values.
        const EditState merged = merge_edit_state(chart->edit, request);
        const Pillar year = original.input.lunar_pillars[kYearPillar];
        CastingPlacement placement;
        placement.input.year_stem = pick(merged.year_stem, year.stem);
        placement.input.year_branch = pick(merged.year_branch, year.branch);
        // The casting month and day are the original's effective lunar month and lunar day; the
        // year and hour come from its lunar pillars.
        placement.input.month = pick(merged.month, original.facts.effective_lunar_month);
        placement.input.day = pick(merged.day, original.facts.lunar.lunar_day);
        placement.input.hour_branch =
            pick(merged.hour_branch, original.input.lunar_pillars[kHourPillar].branch);
        placement.overrides = overrides_of(merged);
        placement.gender = original.gender;
        placement.wu_hu_dun_boundary = wu_hu_dun_boundary;
        placement.sihua_boundary = sihua_boundary;
        placement.body_master_boundary = body_master_boundary;
        placement.chart_mode = chart_mode;
        placement.base = &original;
        placement.bureau_override = kept_bureau(merged, original.input.bureau);
        CastingChart placed;
        const EngineStatus status = place_casting(placement, ruleset, &placed);
        if (status != kStatusOk) return status;

        // Edited natal charts keep the original's palace stems, so this runs before the masks are
        // moved into the result.
        use_palace_stems(placed, original.palace_stems, ruleset);

        NatalChart edited;
        edited.base = original_ptr;
        edited.edit = merged;
        edited.omitted_placements = std::move(placed.omitted_placements);
        edited.facts = original.facts;
        edited.digest = original.digest;
        edited.input = original.input;
        // Only the anchors the placement can change (bureau, ziwei, tianfu) are taken from it; the
        // rest of the input is the original's.
        edited.input.bureau = placed.anchors.bureau;
        edited.input.ziwei = placed.anchors.ziwei;
        edited.input.tianfu = placed.anchors.tianfu;
        // The branches are turned from the original by the total merged shift, not from chart's
        // already turned branches, so an earlier shift is not applied twice.
        edited.input.palace_branches =
            turned(original.input.palace_branches, merged.life_palace_shift);
        edited.body = original.body;
        edited.gender = original.gender;
        // The masters are copied from the original and are not recomputed for the edited inputs.
        edited.life_master = original.life_master;
        edited.body_master = original.body_master;
        edited.palace_stems = original.palace_stems;
        edited.palace_stars = std::move(placed.palace_stars);
        edited.year_transform_stem = placed.year_transform_stem;
        edited.year_transforms = placed.year_transforms;
        edited.transform_masks = std::move(placed.transform_masks);
        *out = std::move(edited);
        return kStatusOk;
    });
}

EngineStatus modify_casting(const std::shared_ptr<const CastingChart>& chart,
                            const EditRequest& request, const CompiledRuleset& ruleset,
                            CastingChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || chart == nullptr || !edit_request_in_range(request)) {
            return kStatusInvalidArgument;
        }
        const std::shared_ptr<const CastingChart>& original_ptr = original_of(chart);
        const CastingChart& original = *original_ptr;
        // The original's palace branches must be a permutation and its body a branch, because both
        // are carried into the edited chart.
        if (original.digest != ruleset.digest || chart->digest != ruleset.digest ||
            !distinct_branches(original.anchors.palace_branches) || original.anchors.body > 11) {
            return kStatusInvalidArgument;
        }
        const EditState merged = merge_edit_state(chart->edit, request);
        CastingPlacement placement;
        placement.input.year_stem = pick(merged.year_stem, original.input.year_stem);
        placement.input.year_branch = pick(merged.year_branch, original.input.year_branch);
        placement.input.month = pick(merged.month, original.input.month);
        placement.input.day = pick(merged.day, original.input.day);
        placement.input.hour_branch = pick(merged.hour_branch, original.input.hour_branch);
        placement.overrides = overrides_of(merged);
        placement.gender = original.gender;
        placement.chart_mode = original.chart_mode;
        placement.anchor_source = &original.anchors;
        placement.bureau_override = kept_bureau(merged, original.anchors.bureau);
        CastingChart edited;
        const EngineStatus status = place_casting(placement, ruleset, &edited);
        if (status != kStatusOk) return status;

        // Body, palace branches and masters come from the original rather than from the placement;
        // the branches are turned by the merged shift, as for natal charts.
        edited.anchors.body = original.anchors.body;
        edited.anchors.palace_branches =
            turned(original.anchors.palace_branches, merged.life_palace_shift);
        edited.life_master = original.life_master;
        edited.body_master = original.body_master;
        use_palace_stems(edited, original.anchors.stems_by_branch, ruleset);
        edited.method = original.method;
        edited.index = original.index;
        edited.number = original.number;
        edited.edit = merged;
        edited.base = original_ptr;
        *out = std::move(edited);
        return kStatusOk;
    });
}

EngineStatus shift_natal(const std::shared_ptr<const NatalChart>& chart, std::int32_t shift,
                         NatalChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || chart == nullptr || !validate_chart_input(chart->input)) {
            return kStatusInvalidArgument;
        }
        // C++ remainder truncates toward zero, so a shift of -13 gives -1 and a shift of 25 gives
        // 1.
        const int r = remainder_of(shift);
        // The copy keeps chart's edits and turned branches, and r is added to both. With a stored
        // shift of 3, a shift of -5 turns every branch by -5 and stores 10, matching a turn of the
        // original by 10 mod 12.
        NatalChart copy = *chart;
        copy.input.palace_branches = turned(chart->input.palace_branches, r);
        copy.edit.life_palace_shift = shifted(chart->edit.life_palace_shift, r);
        copy.base = original_of(chart);
        *out = std::move(copy);
        return kStatusOk;
    });
}

EngineStatus shift_casting(const std::shared_ptr<const CastingChart>& chart, std::int32_t shift,
                           CastingChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || chart == nullptr ||
            !distinct_branches(chart->anchors.palace_branches)) {
            return kStatusInvalidArgument;
        }
        const int r = remainder_of(shift);
        // As in shift_natal, only the palace branches and the recorded shift change; the stars
        // stay where they were.
        CastingChart copy = *chart;
        copy.anchors.palace_branches = turned(chart->anchors.palace_branches, r);
        copy.edit.life_palace_shift = shifted(chart->edit.life_palace_shift, r);
        copy.base = original_of(chart);
        *out = std::move(copy);
        return kStatusOk;
    });
}

EngineStatus reset_natal(const std::shared_ptr<const NatalChart>& chart, NatalChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || chart == nullptr) return kStatusInvalidArgument;
        *out = *original_of(chart);
        return kStatusOk;
    });
}

EngineStatus reset_casting(const std::shared_ptr<const CastingChart>& chart,
                           CastingChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || chart == nullptr) return kStatusInvalidArgument;
        *out = *original_of(chart);
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
