#pragma once
// The limits of a natal chart: the decade (or childhood limit), the small limit and the year,
// month, day and hour coordinates of a target period. Pure functions of a chart and numbers.

#include <cstdint>

#include "base/engine_status.hpp"
#include "base/sexagenary.hpp"
#include "engine/natal/natal_chart.hpp"

namespace vorlix::ziwei {

// Flow levels, in layer order.
inline constexpr std::uint8_t kFlowLevelDecade = 0;
inline constexpr std::uint8_t kFlowLevelYear = 1;
inline constexpr std::uint8_t kFlowLevelMonth = 2;
inline constexpr std::uint8_t kFlowLevelDay = 3;
inline constexpr std::uint8_t kFlowLevelHour = 4;
inline constexpr int kFlowLevelCount = 5;

// The head of every limit record: the palace of the period and its stem.
struct LayerCoordinate {
    std::uint8_t level = 0;
    Stem stem = 0;
    Branch branch = 0;              // the palace position of the period
    std::uint8_t palace_index = 0;  // k with palace_branches[k] == branch
};

struct DecadeRecord {
    LayerCoordinate coordinate;  // level 0
    std::uint16_t index = 0;     // 1-based decade number; 0 for a childhood limit
    std::int32_t start_age = 0;
    std::int32_t end_age = 0;
    std::int32_t start_year = 0;
    std::int32_t end_year = 0;
    std::uint8_t is_childhood = 0;
};

struct SmallLimitRecord {
    Stem stem = 0;
    Branch branch = 0;
    std::uint8_t palace_index = 0;
    std::int32_t virtual_age = 0;
};

struct YearCoordinate {
    LayerCoordinate coordinate;  // level 1
    std::int32_t year = 0;
};

struct MonthCoordinate {
    LayerCoordinate coordinate;  // level 2
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t sequence = 0;
    std::int32_t effective_year = 0;
    std::uint8_t effective_month = 0;
    std::uint8_t is_leap = 0;
    std::uint8_t building_branch = 0;
    std::uint8_t count_used = 0;  // the count that placed the month palace
    Branch first_month_branch = 0;
};

struct DayCoordinate {
    LayerCoordinate coordinate;  // level 3
    std::uint8_t day = 0;
};

struct HourCoordinate {
    LayerCoordinate coordinate;  // level 4
    Branch hour_branch = 0;
    std::uint8_t rat_hour_segment = 0;  // 0 outside zi; 1 zi (mode 0), 2 after, 3 before midnight
};

// Stem and branch of a year number: jia-zi for year 4, any integer brought into range.
Pillar year_pillar_of(std::int64_t year);

/* Every limit operation first checks, returning -1 otherwise: a non-null output, a valid
 * ChartInput, body <= 11, gender <= 1 and each palace stem <= 9. Outputs are written only on
 * success; -2 and -3 are caught allocation and other failures. The direction of a chart is
 * forward when the parity of the birth year's stem equals the gender. */

/* decade_by_index: decade number index (>= 1) of a birth year.
 * Returns: 0 with the decade in *out (index 1 on the life palace, then one palace per decade
 * in the chart's direction; start_age = bureau number + 10 (index - 1)); -1 for an index of 0 or
 * a start or end year beyond 32 bits. */
EngineStatus decade_by_index(const NatalChart& chart, std::int32_t birth_year, std::int32_t index,
                             DecadeRecord* out) noexcept;

/* childhood_limit: the limit of a target year before the first decade.
 * Given: mode 0 (ages 1..5 on palaces 0, 4, 5, 2, 10) or 1 (one palace per year in the chart's
 * direction from the life palace).
 * Returns: 0 with an index-0 record, is_childhood 1; -1 unless 0 <= target - birth and
 * target - birth + 1 < bureau number, or for a mode above 1. */
EngineStatus childhood_limit(const NatalChart& chart, std::int32_t birth_year,
                             std::int32_t target_year, std::uint8_t childhood_mode,
                             DecadeRecord* out) noexcept;

/* decade_for_year: the decade, or childhood limit, holding a target year.
 * Returns: as the two operations above; -1 for a target before the birth year or a decade
 * number beyond 65535. */
EngineStatus decade_for_year(const NatalChart& chart, std::int32_t birth_year,
                             std::int32_t target_year, std::uint8_t childhood_mode,
                             DecadeRecord* out) noexcept;

/* small_limit: the small limit of a virtual age (>= 1) for the birth year's branch.
 * Returns: 0 with the record (age 1 on xu, wei, chen or chou by the branch, then forward for
 * gender 0 and backward for gender 1); -1 for a branch above 11 or an age below 1. */
EngineStatus small_limit(const NatalChart& chart, Branch birth_year_branch,
                         std::int32_t virtual_age, SmallLimitRecord* out) noexcept;

/* flow_year: the year coordinate of a year number (its stem and branch). */
EngineStatus flow_year(const NatalChart& chart, std::int32_t year, YearCoordinate* out) noexcept;

/* flow_month_jie: the month coordinate of a solar-term month.
 * Given: year; month 1..12; sequence 1..13; leap flag 0..1; birth month 1..12; birth hour
 * branch 0..11. The month palace is counted from the year's first-month palace by sequence,
 * its stem by the five-tigers rule.
 * Returns: 0 with the coordinate; -1 for an argument out of range. */
EngineStatus flow_month_jie(const NatalChart& chart, std::int32_t year, std::int32_t month,
                            std::int32_t sequence, std::int32_t leap_flag, std::int32_t birth_month,
                            std::int32_t birth_hour_branch, MonthCoordinate* out) noexcept;

/* flow_month_lunar: the month coordinate of a lunar month.
 * Given: lunar year; effective year; month 1..12; effective month 1..12; sequence 1..15; leap
 * flag 0..1; building branch 0..11; month_count_mode 0..1 (1 counts the palace by effective
 * month, 0 by sequence); birth month 1..12; birth hour branch 0..11.
 * Returns: 0 with the coordinate; -1 for an argument out of range. */
EngineStatus flow_month_lunar(const NatalChart& chart, std::int32_t lunar_year,
                              std::int32_t effective_year, std::int32_t month,
                              std::int32_t effective_month, std::int32_t sequence,
                              std::int32_t leap_flag, std::int32_t building_branch,
                              std::int32_t month_count_mode, std::int32_t birth_month,
                              std::int32_t birth_hour_branch, MonthCoordinate* out) noexcept;

/* flow_day: the day coordinate, day (1..33) palaces on from the month palace, with the day's
 * stem (0..9). Returns: 0; -1 for a month coordinate not of level 2 or an argument out of
 * range. */
EngineStatus flow_day(const NatalChart& chart, const MonthCoordinate& month, std::int32_t day,
                      std::int32_t day_stem, DayCoordinate* out) noexcept;

/* flow_hour: the hour coordinate, the hour branch counted on from the day palace, with the
 * hour pillar's stem. The rat hour segment (0..3) must be non-zero exactly for the zi hour.
 * Returns: 0; -1 for a day coordinate not of level 3, an invalid pillar or segment. */
EngineStatus flow_hour(const NatalChart& chart, const DayCoordinate& day, Pillar hour_pillar,
                       std::int32_t rat_hour_segment, HourCoordinate* out) noexcept;

}  // namespace vorlix::ziwei
