#pragma once
// Birth facts from a moment: the calendar's pillars, lunar date and day count for an instant
// and its local time, the leap-month strategy, the anchors, and the natal chart built on them.

#include <cstdint>

#include "base/birth_records.hpp"
#include "base/engine_status.hpp"
#include "engine/moments/calendar_link.hpp"
#include "engine/moments/chart_clock.hpp"
#include "engine/natal/natal_chart.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

// The form in which a birth travels to flows: its facts, the leap strategy that made the
// effective month, and the ChartInput and body branch compute_anchors derived from them.
struct BirthRecord {
    BirthFacts facts;
    std::uint8_t leap_month_strategy = 2;
    ChartInput input;
    Branch body = 0;
};

/* facts_from_instant: the birth record of a moment.
 * Given: the calendar; the instant; its local time (normalized first); gender 0..1; the birth
 * options (rat_hour_mode and leap_month_strategy 0..2, the boundaries 0..1, chart_mode 0..2);
 * the clock that made the local time, or one of mode -1 (used for the jie's local time only).
 * Computes: the lunar date of the local time under the rat-hour rule, the effective year and
 * month under the leap strategy, the calendar's four pillars as the solar pillars, the lunar
 * pillars (year and month built from the effective year and month, day and hour the solar
 * ones), the day count since the most recent jie, then compute_anchors.
 * Returns: 0 with the record in *out; -1 for an unset link, a null out, an unsupported instant
 * or an option out of range; -3 for a pillar or month the calendar delivered out of range;
 * otherwise the first failing status of the calendar, the leap adjustment, the day count or
 * compute_anchors. *out is written only on success. */
EngineStatus facts_from_instant(const CalendarLink& link, const vorlix::SplitJulianDate& instant,
                                const vorlix::CalendarDateTime& local_time, std::uint8_t gender,
                                const BirthOptions& options, const ClockSpec& clock,
                                BirthRecord* out) noexcept;

/* create_chart_from_instant: the natal chart of a moment.
 * Given: as facts_from_instant, with the local time derived from the instant under the clock
 * unless the clock's mode is -1 (then local_time is used as given); the context's ruleset.
 * Returns: 0 with the chart in *out_chart and, when out_record is not null, the birth record in
 * *out_record; -1 for a null out_chart; otherwise the first failing status of
 * local_time_of_instant, facts_from_instant or assemble_natal_chart. The outputs are written
 * only on success. */
EngineStatus create_chart_from_instant(const CalendarLink& link,
                                       const vorlix::SplitJulianDate& instant,
                                       const vorlix::CalendarDateTime& local_time,
                                       const ClockSpec& clock, std::uint8_t gender,
                                       const BirthOptions& options, const CompiledRuleset& ruleset,
                                       NatalChart* out_chart, BirthRecord* out_record) noexcept;

}  // namespace vorlix::ziwei
