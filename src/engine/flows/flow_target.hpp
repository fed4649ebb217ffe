#pragma once
// A flow target: the calendar data of a target moment, its limits on a natal chart and the
// flow layers built for it.

#include <cstdint>

#include "base/engine_status.hpp"
#include "engine/flows/flow_layers.hpp"
#include "engine/flows/flow_limits.hpp"
#include "engine/moments/birth_from_instant.hpp"
#include "engine/moments/calendar_link.hpp"
#include "engine/moments/chart_clock.hpp"
#include "engine/natal/natal_chart.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

struct FlowOptions {
    std::uint8_t month_basis = 1;       // 1 lunar months and days; 0 jie months, days from the jie
    std::int32_t rat_hour_mode = 0;     // 0..2, attribution of 23:00-24:00 for the target
    std::uint8_t childhood_mode = 0;    // 0..1, placement of the years before the first decade
    std::uint8_t month_count_mode = 0;  // lunar basis: 1 by effective month, 0 by sequence
};

// Chart settings that change how a target is read, beside the flow options.
struct FlowSettings {
    std::uint8_t age_divide = 0;        // 0 the age grows at the lunar new year, 1 after the birthday
    std::uint8_t flow_star_branch = 0;  // 0 month, day and hour flow stars read the layer's
                                        // palace branch, 1 the branch of the period's own pillar
};

struct FlowSummary {
    std::int32_t effective_birth_year = 0;
    std::int32_t effective_target_year = 0;
    std::uint8_t target_month = 0;
    std::uint8_t target_month_sequence = 0;
    std::uint8_t target_month_name = 0;
    std::uint8_t target_month_building_branch = 0;
    std::uint8_t target_day = 0;
    std::uint8_t target_hour_index = 0;
    std::uint8_t target_rat_hour_segment = 0;
    std::uint8_t target_month_is_leap = 0;
    DecadeRecord decade;
    SmallLimitRecord small_limit;
    YearCoordinate year;
    MonthCoordinate month;
    DayCoordinate day;
    HourCoordinate hour;
};

/* rat_hour_segment: the segment code of a target hour: 0 outside the zi hour (branch 0); inside
 * it 1 in rat_hour_mode 0, else 3 for a local hour of 23 (before midnight) and 2 after. */
std::uint8_t rat_hour_segment(Branch hour_branch, std::int32_t rat_hour_mode,
                              std::int32_t local_hour);

// Whether each flow option lies in its range.
bool flow_options_in_range(const FlowOptions& options);

/* set_flow: the flow target of a moment and the layers 0..level of a chart for it.
 * Given: the calendar; the chart's birth record (its unedited chart's facts, input and body
 * and the leap strategy of its options); the chart; the target instant and its local time
 * (used as given for a clock of mode -1, else derived from the instant under the clock); the
 * options; the deepest level 0..4; the ruleset of the chart's context.
 * Computes: the target's pillars (for the options' rat_hour_mode); on the lunar basis its
 * lunar date, its month's sequence in its year from the calendar's month tables and the
 * effective year and month under the birth's leap strategy; on the jie basis the years of the
 * year pillars and the day count since the previous jie; then the decade, small limit and the
 * year, month, day and hour coordinates, and one flow layer per level.
 * Returns: 0 with *layers replaced by the new layers and *summary written; -1 for an unset
 * link, a null output, an invalid instant, options or level out of range, a birth record that
 * does not belong to the chart, a target before the birth or a limit that fails; -3 when the
 * calendar delivers a pillar, month, day count or year that cannot be used; otherwise the
 * first failing status of the calendar, the clock or the leap adjustment. On failure neither
 * output is touched. */
EngineStatus set_flow(const CalendarLink& link, const BirthRecord& record, const NatalChart& chart,
                      const vorlix::SplitJulianDate& target_instant,
                      const vorlix::CalendarDateTime& target_local_time, const ClockSpec& clock,
                      const FlowOptions& options, std::int32_t level,
                      const CompiledRuleset& ruleset, FlowLayerList* layers,
                      FlowSummary* summary) noexcept;

/* set_flow: the same, with chart settings.
 * age_divide 1 (lunar basis only): while the target's lunar (month, day), month numbers as
 * written, is on or before the birth's, the virtual age is one less (never below 1), and the
 * decade and small limit are those of that age. flow_star_branch 1: the flow rules of the
 * month, day and hour layers read the branch of the month, day and hour pillar instead of the
 * layer's palace branch (the month pillar being the one whose stem the month layer carries).
 * Returns: as above; -1 also for a setting above 1. */
EngineStatus set_flow(const CalendarLink& link, const BirthRecord& record, const NatalChart& chart,
                      const vorlix::SplitJulianDate& target_instant,
                      const vorlix::CalendarDateTime& target_local_time, const ClockSpec& clock,
                      const FlowOptions& options, const FlowSettings& settings,
                      std::int32_t level, const CompiledRuleset& ruleset, FlowLayerList* layers,
                      FlowSummary* summary) noexcept;

/* build_flow_layers: layers 0..level from the period coordinates of a summary.
 * Returns: 0 with *layers replaced; -1 for a null list or a level outside 0..4; otherwise the
 * first failing status of build_flow_layer or append_flow_layer (the list untouched). */
EngineStatus build_flow_layers(const NatalChart& chart, const FlowSummary& summary,
                               std::int32_t level, const CompiledRuleset& ruleset,
                               FlowLayerList* layers) noexcept;

}  // namespace vorlix::ziwei
