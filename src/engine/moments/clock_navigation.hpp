#pragma once
// Walking the chart clock: one double hour or one day forward or back.

#include <cstdint>

#include "base/engine_status.hpp"
#include "engine/moments/calendar_link.hpp"
#include "engine/moments/chart_clock.hpp"

namespace vorlix::ziwei {

// Where a local time falls in the zi hour (23:00-01:00).
inline constexpr std::uint8_t kOutsideRatHour = 0;
inline constexpr std::uint8_t kRatHourWhole = 1;      // rat_hour_mode 0: the zi hour as one
inline constexpr std::uint8_t kRatHourEarlyDay = 2;   // modes 1 and 2: 00:00-01:00
inline constexpr std::uint8_t kRatHourLateNight = 3;  // modes 1 and 2: 23:00-24:00

/* rat_hour_segment: the segment code of a local hour under a rat-hour mode.
 * Returns: 0 outside hours 23 and 0; inside them 1 in mode 0, else 3 for hour 23 and 2 for
 * hour 0. */
std::uint8_t rat_hour_segment(std::int32_t hour, std::int32_t rat_hour_mode);

// A moment on the chart clock.
struct ClockMoment {
    vorlix::SplitJulianDate instant;
    vorlix::CalendarDateTime local_time;
    std::uint8_t segment = kOutsideRatHour;  // rat-hour segment of local_time; 0 for day steps
};

/* step_by_double_hour: the moment one double hour before or after another.
 * Given: the calendar; the instant and its local time; a clock (mode -1: the local time is used
 * as given and the instant moves by the same hours); rat_hour_mode 0..2; direction +1 or -1.
 * The step is two hours, except in modes 1 and 2, where the zi hour is split at midnight: one
 * hour forward from hours 22..0 and backward from hours 23..1.
 * Returns: 0 with the new moment in *out; -1 for an unset link, a null out, a bad direction or
 * mode, an invalid clock or an instant or time the calendar cannot move; otherwise the status
 * of local_time_of_instant, normalize_civil or instant_of_local_time. *out is written only on
 * success. */
EngineStatus step_by_double_hour(const CalendarLink& link, const vorlix::SplitJulianDate& instant,
                                 const vorlix::CalendarDateTime& local_time, const ClockSpec& clock,
                                 std::int32_t rat_hour_mode, std::int32_t direction,
                                 ClockMoment* out) noexcept;

/* step_by_day: the moment one day before or after another.
 * Given: as step_by_double_hour, without the rat-hour mode.
 * Returns: 0 with the new moment (segment 0) in *out; statuses as step_by_double_hour, -1 also
 * for an instant the calendar does not support. *out is written only on success. */
EngineStatus step_by_day(const CalendarLink& link, const vorlix::SplitJulianDate& instant,
                         const vorlix::CalendarDateTime& local_time, const ClockSpec& clock,
                         std::int32_t direction, ClockMoment* out) noexcept;

}  // namespace vorlix::ziwei
