/*
 * Maps a lunar date to the year and month it is counted under. When the strategy applies to a leap
 * month, the month moves on by one, and the year is held in 64 bits so that stepping past the
 * largest 32-bit year is caught and refused.
 */
#include "engine/moments/leap_adjustment.hpp"

#include <limits>

namespace vorlix::ziwei {

EngineStatus leap_adjustment(std::int32_t year, std::int32_t month, std::int32_t day,
                             std::int32_t leap_flag, std::int32_t month_name, std::int32_t strategy,
                             EffectiveLunarMonth* out) noexcept {
    if (out == nullptr || month < 1 || month > 13 || day < 1 || day > 30 || leap_flag < 0 ||
        leap_flag > 1 || month_name < 0 || month_name > 255 || strategy < 0 || strategy > 2) {
        return kStatusInvalidArgument;
    }
    std::int64_t effective_year = year;
    int effective_month = month == 13 ? 12 : month;
    // Strategy 1 moves every leap month; strategy 2 moves one only from day 16 on. Example: month
    // 12, leap, strategy 2, day 20, code 0 gives month 13, then month 1 of year + 1; with code 2
    // it gives year + 2.
    if (leap_flag == 1 && (strategy == 1 || (strategy == 2 && day > 15))) {
        if (month_name == 2) ++effective_year;
        if (++effective_month == 13) {
            effective_month = 1;
            ++effective_year;
        }
    }
    if (effective_year > std::numeric_limits<std::int32_t>::max()) return kStatusInvalidArgument;
    out->year = static_cast<std::int32_t>(effective_year);
    out->month = static_cast<std::uint8_t>(effective_month);
    return kStatusOk;
}

}  // namespace vorlix::ziwei
