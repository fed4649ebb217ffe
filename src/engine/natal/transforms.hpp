#pragma once
// The four-transform masks of the stars of a chart, and the life and body masters.

#include <array>
#include <cstdint>
#include <vector>

#include "base/birth_records.hpp"
#include "rules/compiled_ruleset.hpp"
#include "rules/dynamic_bitset.hpp"
#include "rules/inline_vector.hpp"

namespace vorlix::ziwei {

// Mask bit = 4 * group + kind (kind 0 lu, 1 quan, 2 ke, 3 ji). Group 0: birth-year transform;
// group 1: transformed by the stem of its own palace; group 2: by the stem of the opposite palace.
inline constexpr int kYearTransformGroup = 0;
inline constexpr int kOwnPalaceGroup = 1;
inline constexpr int kOppositePalaceGroup = 2;

// One transform mask per star, inside the chart record for up to kInlineStarCapacity stars.
using StarMasks = InlineVector<std::uint16_t, kInlineStarCapacity>;

/* compute_transform_masks: one 16-bit mask per star.
 * Given: the star count, the year transforms, the ruleset's sihua rows, the palace stems by
 * branch and the stars on each branch.
 * Returns: the masks. Year transforms set group 0 whether or not the star is placed; a branch's
 * own and opposite stems set groups 1 and 2 only for stars on that branch. */
StarMasks compute_transform_masks(std::uint64_t star_count, const SihuaRow& year_transforms,
                                  const std::array<SihuaRow, 10>& sihua,
                                  const std::array<Stem, 12>& palace_stems,
                                  const std::array<DynamicBitset, 12>& palace_stars);

// The branch a master selector names: 0 the life palace, 1 the year branch named by
// body_master_boundary, 2 the lunar year branch, 3 the solar year branch, otherwise zi.
Branch master_branch(std::uint8_t selector, const ChartInput& input,
                     std::uint8_t body_master_boundary);

struct Masters {
    StarId life = kNoStar;
    StarId body = kNoStar;
};

// The life and body masters of a chart; both kNoStar when the ruleset has no master tables.
Masters lookup_masters(const CompiledRuleset& ruleset, const ChartInput& input,
                       std::uint8_t body_master_boundary);

}  // namespace vorlix::ziwei
