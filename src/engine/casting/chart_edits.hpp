#pragma once
// Editing natal and casting charts: modify (override the year, month, day or hour and choose
// whether the bureau is recomputed), shift the life palace, and reset to the chart as created.
// Charts never change: every edit gives a new chart whose base is the original, unedited chart
// (the chart's base if it has one, else the chart itself), so a lineage is one step deep.

#include <cstdint>
#include <memory>

#include "base/engine_status.hpp"
#include "engine/casting/casting_chart.hpp"
#include "engine/casting/edit_request.hpp"
#include "engine/natal/natal_chart.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

/* modify_natal: a natal chart re-placed from its original with merged overrides.
 * Given: the chart, the request, the chart's option bytes wu_hu_dun_boundary, sihua_boundary,
 * body_master_boundary (0..1) and chart_mode (0..2), and the context's ruleset.
 * The request merges into the chart's edit state; each input is the merged override or the
 * original's lunar year stem and branch, effective lunar month, lunar day and lunar hour
 * branch; the bureau is the original's unless the merged flag asks for it to be recomputed.
 * The stars are placed with the original as base, so "anchor.life" and "anchor.body" are the
 * original's. The new chart keeps the original's facts, pillars, body, gender, masters and
 * palace stems; it takes bureau, ziwei, tianfu, stars, omitted stars and year transforms from
 * the placement, the original's palace branches turned by the stored shift, recomputed
 * transform masks, the merged edit state and the original as base.
 * Returns: 0 and the chart in *out; -1 for a null chart or out, a request out of range, a chart
 * or original that was built by another ruleset or does not hold a usable input, an option
 * out of range or a ruleset that fails validate; otherwise the placement's status.
 * *out is written only on success. */
EngineStatus modify_natal(const std::shared_ptr<const NatalChart>& chart,
                          const EditRequest& request, std::uint8_t wu_hu_dun_boundary,
                          std::uint8_t sihua_boundary, std::uint8_t body_master_boundary,
                          std::uint8_t chart_mode, const CompiledRuleset& ruleset,
                          NatalChart* out) noexcept;

/* modify_casting: a casting chart re-placed from its original with merged overrides.
 * Given: the chart, the request and the context's ruleset.
 * Each input is the merged override or the original's; the bureau is the original's unless the
 * merged flag asks for it to be recomputed; the stars are placed without a base but with the
 * original's anchors as the source of "anchor.life" and "anchor.body", with the original's
 * gender and chart_mode. The new chart takes bureau, ziwei, tianfu, stars, omitted stars and
 * year transforms from the placement and keeps the original's body, palace branches (turned by
 * the stored shift), stems by branch, masters, chart_mode, method, index and number; its masks
 * are recomputed and its base is the original.
 * Returns: 0 and the chart in *out; -1 for a null chart or out, a request out of range, a chart
 * or original built by another ruleset or whose palace branches are not twelve distinct
 * branches; otherwise the placement's status. *out is written only on success. */
EngineStatus modify_casting(const std::shared_ptr<const CastingChart>& chart,
                            const EditRequest& request, const CompiledRuleset& ruleset,
                            CastingChart* out) noexcept;

/* shift_natal, shift_casting: the chart with its palaces turned by shift branches.
 * Given: the chart and any shift; r = shift rem 12 (truncating, -11..11).
 * Returns: 0 and in *out a copy whose palace branches b become (b + r + 12) mod 12 and whose
 * stored shift becomes (shift + r + 12) mod 12, all else unchanged; its base is the chart's
 * base, or the chart itself when it has none. -1 for a null chart or out or palace branches
 * that are not usable (for a natal chart, an input that fails validate_chart_input); -2 or -3
 * for a caught exception. *out is written only on success. */
EngineStatus shift_natal(const std::shared_ptr<const NatalChart>& chart, std::int32_t shift,
                         NatalChart* out) noexcept;
EngineStatus shift_casting(const std::shared_ptr<const CastingChart>& chart, std::int32_t shift,
                           CastingChart* out) noexcept;

/* reset_natal, reset_casting: a copy of the chart's original, with its empty edit state.
 * Returns: 0 and the copy in *out; -1 for a null chart or out; -2 or -3 for a caught exception.
 * *out is written only on success. */
EngineStatus reset_natal(const std::shared_ptr<const NatalChart>& chart, NatalChart* out) noexcept;
EngineStatus reset_casting(const std::shared_ptr<const CastingChart>& chart,
                           CastingChart* out) noexcept;

}  // namespace vorlix::ziwei
