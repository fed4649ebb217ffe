#pragma once
// The natal stars of a chart and their transform masks through a sealed ruleset's natal plan:
// the common step of natal assembly and casting once every check that can fail has passed.

#include <array>
#include <cstdint>

#include "base/input_sources.hpp"
#include "engine/natal/transforms.hpp"
#include "rules/dynamic_bitset.hpp"
#include "rules/natal_plan.hpp"

namespace vorlix::ziwei {

/* place_planned_stars: every planned rule's star on the branch its table gives.
 * Given: a ready plan; source values inside their domains for every source the plan reads
 * (plan.sources_read); the ruleset's star count (at most kInlineStarCapacity, as a ready plan
 * guarantees); branch_of with star_count entries that the caller set to kNoBranch.
 * Writes: the twelve bit sets (star_count bits each, cleared, then the placed stars) and
 * branch_of[star] for each placed star. Allocates nothing. */
void place_planned_stars(const NatalPlan& plan, const SourceValues& sources,
                         std::uint64_t star_count, std::array<DynamicBitset, 12>& palace_stars,
                         std::uint8_t* branch_of);

/* planned_transform_masks: what compute_transform_masks gives, from the stars' branches.
 * Given: the plan, branch_of (0..11, or kNoBranch for a star on no branch), the palace stems by
 * branch, the year transforms and the star count (at most kInlineStarCapacity).
 * Writes: star_count masks into *masks. Allocates nothing. */
void planned_transform_masks(const NatalPlan& plan, const std::uint8_t* branch_of,
                             const std::array<Stem, 12>& stems, const SihuaRow& year_transforms,
                             std::uint64_t star_count, StarMasks* masks);

}  // namespace vorlix::ziwei
