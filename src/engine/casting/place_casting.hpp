#pragma once
// The common builder of casting charts and of the re-placement of edited charts: every natal
// star placed from five casting inputs, with the chart values they do not give taken from a base
// chart or left missing, and the stars whose rules read a missing value reported as omitted.

#include <cstdint>
#include <optional>

#include "base/engine_status.hpp"
#include "base/input_sources.hpp"
#include "engine/casting/casting_chart.hpp"
#include "engine/casting/edit_request.hpp"
#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

// What place_casting is asked to place.
struct CastingPlacement {
    CastingInput input;
    InputOverrides overrides;  // which inputs an edit overrode; all -1 for a fresh casting
    std::uint8_t gender = 0;
    std::uint8_t wu_hu_dun_boundary = 1;
    std::uint8_t sihua_boundary = 1;
    std::uint8_t body_master_boundary = 1;
    std::uint8_t chart_mode = 0;
    const NatalChart* base = nullptr;          // the chart whose values fill the gaps, if any
    const AnchorSet* anchor_source = nullptr;  // gives "anchor.life" and "anchor.body", if any
    std::optional<int> bureau_override;
};

/* casting_source_values: the values of the 30 rule input sources for a placement.
 * Given: the placement and the anchors computed for it.
 * Returns: without a base, the year pillar (both calendars) and its void branches (only for a
 * stem and branch of equal parity), the month pillars by the five tigers, the hour branches, the
 * anchors, the month and day indexes and the gender; day pillars and hour stems are missing.
 * With a base, the base chart's own values with only what an override touches recomputed, the
 * new bureau, ziwei and tianfu, and the given gender. "anchor.life" and "anchor.body" come from
 * the anchor source when there is one, else from the base, else from the anchors. */
SourceValues casting_source_values(const CastingPlacement& placement, const AnchorSet& anchors);

/* place_casting: places the natal stars of a casting input.
 * Given: the placement and the context's ruleset.
 * Returns: 0 and the chart in *out (method 0, index -1, empty number and edit state, no base);
 * -1 for a null out, an input, override, gender or option out of range, a ruleset that fails
 * validate, an anchor failure, or a present source value outside its domain or a table offset
 * outside its table; -2 or -3 for a caught exception. A star whose rule reads a missing value
 * is not placed but listed with the missing sources. *out is written only on success. */
EngineStatus place_casting(const CastingPlacement& placement, const CompiledRuleset& ruleset,
                           CastingChart* out) noexcept;

}  // namespace vorlix::ziwei
