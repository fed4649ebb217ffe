#pragma once
// The natal chart record and its assembly from birth facts under a compiled ruleset.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/birth_records.hpp"
#include "base/engine_status.hpp"
#include "engine/casting/edit_state.hpp"
#include "engine/natal/transforms.hpp"
#include "rules/compiled_ruleset.hpp"
#include "rules/dynamic_bitset.hpp"

namespace vorlix::ziwei {

// A star that could not be placed because rule inputs were missing, with those sources.
struct OmittedPlacement {
    StarId star = kNoStar;
    std::vector<std::uint8_t> missing_sources;

    friend bool operator==(const OmittedPlacement& a, const OmittedPlacement& b) {
        return a.star == b.star && a.missing_sources == b.missing_sources;
    }
};

// A natal chart; immutable once built and shared by reference counting. The sealed assembly
// writes every field in place: a new field must be written there as well.
struct NatalChart {
    std::shared_ptr<const NatalChart> base;  // the unedited chart of an edited one
    EditState edit;
    std::vector<OmittedPlacement> omitted_placements;
    BirthFacts facts;
    std::uint64_t digest = 0;  // digest of the ruleset that built the chart
    ChartInput input;
    Branch body = 0;
    std::uint8_t gender = 0;
    StarId life_master = kNoStar;
    StarId body_master = kNoStar;
    std::array<Stem, 12> palace_stems{};         // indexed by branch
    std::array<DynamicBitset, 12> palace_stars;  // indexed by branch, star_count bits each
    Stem year_transform_stem = 0;
    SihuaRow year_transforms{kNoStar, kNoStar, kNoStar, kNoStar};
    StarMasks transform_masks;  // one per star
};

/* assemble_natal_chart: places every natal star of a birth.
 * Given: the facts, the ChartInput and body branch from compute_anchors, the option bytes
 * wu_hu_dun_boundary, sihua_boundary, body_master_boundary (0..1) and the context's ruleset.
 * Returns: 0 and the chart in *out; -1 for a null out, an invalid input, body above 11, gender
 * above 1, an option above 1, a ruleset that fails validate, or a natal rule that yields no
 * branch; -2 or -3 for a caught exception. *out is written only on success. */
EngineStatus assemble_natal_chart(const BirthFacts& facts, const ChartInput& input, Branch body,
                                  std::uint8_t wu_hu_dun_boundary, std::uint8_t sihua_boundary,
                                  std::uint8_t body_master_boundary, const CompiledRuleset& ruleset,
                                  NatalChart* out) noexcept;

/* star_branches: the branch of each star of a chart, 0xFF for a star on no branch.
 * Returns: 0 and the branches in *out (one per star); -1 for a null out, bit sets of different
 * sizes or a star on two branches; -2 or -3 for a caught exception. */
EngineStatus star_branches(const NatalChart& chart, std::vector<std::uint8_t>* out) noexcept;

// A star's transform mask; 0 for a star beyond the chart's mask sequence.
std::uint16_t transform_mask(const NatalChart& chart, StarId star);

// One bit (0..11) of a star's transform mask; false for a bit above 11 or an unknown star.
bool has_transform(const NatalChart& chart, int bit, StarId star);

}  // namespace vorlix::ziwei
