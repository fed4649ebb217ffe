#pragma once
// Flow layers: the flow stars and transforms of one period (decade, year, month, day, hour)
// stacked on a natal chart, and the list a chart keeps of them.

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_status.hpp"
#include "engine/flows/flow_limits.hpp"
#include "engine/natal/natal_chart.hpp"
#include "rules/compiled_ruleset.hpp"
#include "rules/dynamic_bitset.hpp"

namespace vorlix::ziwei {

struct FlowLayer {
    std::uint64_t digest = 0;  // the chart's (and ruleset's) digest
    std::uint8_t level = 0;
    Branch life_palace = 0;  // always the coordinate branch
    Stem coordinate_stem = 0;
    Branch coordinate_branch = 0;
    std::array<DynamicBitset, 12> palace_stars;  // by branch, star_count bits each
    SihuaRow transforms{kNoStar, kNoStar, kNoStar, kNoStar};
};

// The layers of one chart, in level order: layers 0..k, or none.
using FlowLayerList = std::vector<FlowLayer>;

/* build_flow_layer: the flow layer of one period coordinate.
 * Given: the chart; the coordinate (level <= 4, stem <= 9, branch <= 11, palace index <= 11);
 * the ruleset of the chart's context. Every flow rule is evaluated with the coordinate pillar
 * standing in for the birth year pillar, with the chart's gender, input and body.
 * Returns: 0 with the layer in *out; -1 for a null out, a chart that is not usable (body,
 * gender, input), a chart digest of 0 or not the ruleset's, a ruleset that fails validate, a
 * coordinate out of range, a transform star beyond the star count or a flow rule that gives
 * no branch; -2 or -3 for a caught exception. *out is written only on success. */
EngineStatus build_flow_layer(const NatalChart& chart, const LayerCoordinate& coordinate,
                              const CompiledRuleset& ruleset, FlowLayer* out) noexcept;

/* append_flow_layer: appends a layer to a chart's list.
 * Returns: 0; -1 for a null list, a layer whose level is not the list's length, whose life
 * palace is not its coordinate branch, whose stem or branch is out of range, whose digest is
 * not the chart's, whose transforms or bit sets do not fit the chart's star count or that has
 * a star on two branches, and for a chart whose own bit sets differ in size or hold a star on
 * two branches; -2 or -3 for a caught exception. The list is changed only on success. */
EngineStatus append_flow_layer(FlowLayerList* list, const NatalChart& chart,
                               const FlowLayer& layer) noexcept;

/* append_flow_layer: the same, moving the layer into the list on success (left unchanged on
 * failure). */
EngineStatus append_flow_layer(FlowLayerList* list, const NatalChart& chart,
                               FlowLayer&& layer) noexcept;

/* build_flow_layer_list: layers 0..count-1 of a chart, one per coordinate, in a new list.
 * Returns: 0 with the list in *out, the same layers as build_flow_layer then append_flow_layer
 * give for each coordinate in turn (the chart and ruleset checked once, each layer built in its
 * place); -1 for a null out, null coordinates with a count, or where either of those fails;
 * -2 or -3 for a caught exception. *out is written only on success. */
EngineStatus build_flow_layer_list(const NatalChart& chart, const LayerCoordinate* coordinates,
                                   std::size_t count, const CompiledRuleset& ruleset,
                                   FlowLayerList* out) noexcept;

/* build_flow_layer_list: the same, where the flow rules of layer l read star_branches[l] as
 * the coordinate branch (the branch of the period's own pillar, say) while the layer stays on
 * its coordinate's palace; null star_branches reads each coordinate's branch as above.
 * Returns: as above; -1 also for a star branch above 11. */
EngineStatus build_flow_layer_list(const NatalChart& chart, const LayerCoordinate* coordinates,
                                   const Branch* star_branches, std::size_t count,
                                   const CompiledRuleset& ruleset, FlowLayerList* out) noexcept;

/* truncate_flow: removes the layers of level first_removed_level (0..4) and deeper.
 * Returns: 0; -1 for a null list or a level outside 0..4 (list unchanged). */
EngineStatus truncate_flow(FlowLayerList* list, std::int32_t first_removed_level) noexcept;

/* flow_star_branches: the branch of each star of a layer, 0xFF for a star on no branch.
 * Returns: 0 with one entry per star in *out; -1 for a null out, bit sets of different sizes or
 * a star on two branches; -2 or -3 for a caught exception. *out is written only on success. */
EngineStatus flow_star_branches(const FlowLayer& layer, std::vector<std::uint8_t>* out) noexcept;

}  // namespace vorlix::ziwei
