#pragma once
// The leap-month strategy: the year and month under which a lunar date is counted.

#include <cstdint>

#include "base/engine_status.hpp"

namespace vorlix::ziwei {

struct EffectiveLunarMonth {
    std::int32_t year = 0;
    std::uint8_t month = 1;  // 1..12
};

/* leap_adjustment: the effective year and month of a lunar date.
 * Given: year; month 1..13 (13 counts as 12); day 1..30; leap flag 0..1; month-name code
 * 0..255; strategy 0..2 (0 a leap month keeps its number, 1 it counts as the next month, 2 it
 * counts as the next month from day 16 on).
 * Returns: 0 with the result in *out; -1 for a null out, an argument out of range or a year
 * beyond 2147483647. A moved leap month advances the year once more for month-name code 2, and
 * a moved twelfth month becomes month 1 of the next year. *out is written only on success. */
EngineStatus leap_adjustment(std::int32_t year, std::int32_t month, std::int32_t day,
                             std::int32_t leap_flag, std::int32_t month_name, std::int32_t strategy,
                             EffectiveLunarMonth* out) noexcept;

}  // namespace vorlix::ziwei
