#include "engine/flows/flow_layers.hpp"

#include <utility>

#include "rules/flow_source_values.hpp"
#include "rules/ruleset_seal.hpp"

namespace vorlix::ziwei {
namespace {

// The branch of each star of twelve bit sets; false for sets of different sizes or a star on
// two branches.
bool branches_of(const std::array<DynamicBitset, 12>& sets, std::vector<std::uint8_t>* out) {
    const std::uint64_t star_count = sets[0].size();
    for (const DynamicBitset& stars : sets) {
        if (stars.size() != star_count) return false;
    }
    std::vector<std::uint8_t> branches(star_count, kNoBranch);
    for (int branch = 0; branch < 12; ++branch) {
        const auto& words = sets[branch].words();
        for (std::size_t w = 0; w < words.size(); ++w) {
            for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
                const std::size_t star = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
                if (branches[star] != kNoBranch) return false;
                branches[star] = static_cast<std::uint8_t>(branch);
            }
        }
    }
    *out = std::move(branches);
    return true;
}

// Whether twelve bit sets have one size and hold each star on at most one branch (no bit
// past the size either); the check append_flow_layer makes, without building the branch list.
bool one_branch_each(const std::array<DynamicBitset, 12>& sets) {
    const std::uint64_t star_count = sets[0].size();
    for (const DynamicBitset& stars : sets) {
        if (stars.size() != star_count || stars.words().size() != sets[0].words().size()) {
            return false;
        }
    }
    const std::size_t word_count = sets[0].words().size();
    for (std::size_t w = 0; w < word_count; ++w) {
        const std::uint64_t first = w * 64;
        const std::uint64_t valid = star_count - first >= 64
                                        ? ~std::uint64_t{0}
                                        : (std::uint64_t{1} << (star_count - first)) - 1;
        std::uint64_t seen = 0;
        for (const DynamicBitset& stars : sets) {
            const std::uint64_t bits = stars.words()[w];
            if ((bits & seen) != 0 || (bits & ~valid) != 0) return false;
            seen |= bits;
        }
    }
    return true;
}

bool transforms_fit(const SihuaRow& row, std::uint64_t star_count) {
    for (const StarId star : row) {
        if (star >= star_count) return false;
    }
    return true;
}

}  // namespace

namespace {

// The checks of build_flow_layer that concern the chart and ruleset, not the coordinate.
bool chart_fits(const NatalChart& chart, const CompiledRuleset& ruleset) {
    return chart.body <= 11 && chart.gender <= 1 && validate_chart_input(chart.input) &&
           chart.digest != 0 && chart.digest == ruleset.digest && validated(ruleset);
}

bool coordinate_fits(const LayerCoordinate& coordinate) {
    return coordinate.level <= kFlowLevelHour && coordinate.stem <= 9 && coordinate.branch <= 11 &&
           coordinate.palace_index <= 11;
}

// Fills a layer for a chart and ruleset that pass chart_fits and a coordinate that passes
// coordinate_fits, its flow rules reading star_branch as the coordinate branch; -1 for a
// transform star beyond the star count or a flow rule without a branch. The flow sources are
// computed once for all rules of the layer.
EngineStatus fill_flow_layer(const NatalChart& chart, const LayerCoordinate& coordinate,
                             Branch star_branch, const CompiledRuleset& ruleset,
                             FlowLayer* layer) {
    const SihuaRow& transforms = ruleset.sihua[coordinate.stem];
    if (!transforms_fit(transforms, ruleset.star_count)) return kStatusInvalidArgument;
    layer->digest = chart.digest;
    layer->level = coordinate.level;
    layer->life_palace = coordinate.branch;
    layer->coordinate_stem = coordinate.stem;
    layer->coordinate_branch = coordinate.branch;
    for (DynamicBitset& stars : layer->palace_stars) stars.assign(ruleset.star_count);
    const SourceValues values =
        flow_source_values(coordinate.stem, star_branch, chart.gender, &chart.input, chart.body);
    for (const CompiledRule& rule : ruleset.flow_rules) {
        // The ruleset is validated, so evaluate_flow's checks of the tables hold already; the
        // coordinate and chart checks leave only values inside their domains available.
        const std::optional<Branch> branch =
            evaluate_validated_rule(rule, values, values.available);
        if (!branch) return kStatusInvalidArgument;
        layer->palace_stars[*branch].set(rule.star);
    }
    layer->transforms = transforms;
    return kStatusOk;
}

}  // namespace

EngineStatus build_flow_layer(const NatalChart& chart, const LayerCoordinate& coordinate,
                              const CompiledRuleset& ruleset, FlowLayer* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !chart_fits(chart, ruleset) || !coordinate_fits(coordinate)) {
            return kStatusInvalidArgument;
        }
        FlowLayer layer;
        const EngineStatus status =
            fill_flow_layer(chart, coordinate, coordinate.branch, ruleset, &layer);
        if (status != kStatusOk) return status;
        *out = std::move(layer);
        return kStatusOk;
    });
}

namespace {

// The checks of append_flow_layer for a layer that is to be the list's level-th, but the one of
// the chart's own palace sets (chart_holds_layers), which a list build makes once for all layers.
bool layer_fits_checked_chart(std::size_t level, const NatalChart& chart,
                              const FlowLayer& layer) {
    if (layer.level != level || layer.life_palace != layer.coordinate_branch ||
        layer.coordinate_stem > 9 || layer.coordinate_branch > 11 || layer.digest != chart.digest) {
        return false;
    }
    const std::uint64_t star_count = chart.palace_stars[0].size();
    return layer.palace_stars[0].size() == star_count && one_branch_each(layer.palace_stars) &&
           transforms_fit(layer.transforms, star_count);
}

bool chart_holds_layers(const NatalChart& chart) { return one_branch_each(chart.palace_stars); }

// The checks of append_flow_layer; the list is changed only when they pass.
bool layer_fits(std::size_t level, const NatalChart& chart, const FlowLayer& layer) {
    return chart_holds_layers(chart) && layer_fits_checked_chart(level, chart, layer);
}

bool layer_fits(const FlowLayerList* list, const NatalChart& chart, const FlowLayer& layer) {
    return list != nullptr && layer_fits(list->size(), chart, layer);
}

}  // namespace

EngineStatus append_flow_layer(FlowLayerList* list, const NatalChart& chart,
                               const FlowLayer& layer) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!layer_fits(list, chart, layer)) return kStatusInvalidArgument;
        list->push_back(layer);
        return kStatusOk;
    });
}

EngineStatus append_flow_layer(FlowLayerList* list, const NatalChart& chart,
                               FlowLayer&& layer) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!layer_fits(list, chart, layer)) return kStatusInvalidArgument;
        list->push_back(std::move(layer));
        return kStatusOk;
    });
}

EngineStatus build_flow_layer_list(const NatalChart& chart, const LayerCoordinate* coordinates,
                                   std::size_t count, const CompiledRuleset& ruleset,
                                   FlowLayerList* out) noexcept {
    return build_flow_layer_list(chart, coordinates, nullptr, count, ruleset, out);
}

EngineStatus build_flow_layer_list(const NatalChart& chart, const LayerCoordinate* coordinates,
                                   const Branch* star_branches, std::size_t count,
                                   const CompiledRuleset& ruleset, FlowLayerList* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || (coordinates == nullptr && count != 0) ||
            !chart_fits(chart, ruleset) || (count != 0 && !chart_holds_layers(chart))) {
            return kStatusInvalidArgument;
        }
        FlowLayerList built;
        built.reserve(count);
        for (std::size_t l = 0; l < count; ++l) {
            const Branch star_branch =
                star_branches == nullptr ? coordinates[l].branch : star_branches[l];
            if (!coordinate_fits(coordinates[l]) || star_branch > 11) {
                return kStatusInvalidArgument;
            }
            FlowLayer& layer = built.emplace_back();
            const EngineStatus status =
                fill_flow_layer(chart, coordinates[l], star_branch, ruleset, &layer);
            if (status != kStatusOk) return status;
            if (!layer_fits_checked_chart(l, chart, layer)) return kStatusInvalidArgument;
        }
        *out = std::move(built);
        return kStatusOk;
    });
}

EngineStatus truncate_flow(FlowLayerList* list, std::int32_t first_removed_level) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (list == nullptr || first_removed_level < 0 || first_removed_level > kFlowLevelHour) {
            return kStatusInvalidArgument;
        }
        const auto keep = static_cast<std::size_t>(first_removed_level);
        if (list->size() > keep) list->resize(keep);
        return kStatusOk;
    });
}

EngineStatus flow_star_branches(const FlowLayer& layer, std::vector<std::uint8_t>* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr) return kStatusInvalidArgument;
        std::vector<std::uint8_t> branches;
        if (!branches_of(layer.palace_stars, &branches)) return kStatusInvalidArgument;
        *out = std::move(branches);
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
