#pragma once
// Slot 19 of the calendar table: the year, month, day and hour pillars of a moment. Semantics
// and statuses are documented with FourPillarsOfFn in vorlix/calendar_api.hpp.

#include "vorlix/calendar_api.hpp"

namespace vorlix::chinese_calendar {

// Rat-hour modes: how 23:00-24:00 local time is attributed.
inline constexpr std::int32_t kRatHourNextDay = 0;       // next day and its zi hour
inline constexpr std::int32_t kRatHourNextDayZi = 1;     // same day, next day's zi pillar
inline constexpr std::int32_t kRatHourCurrentDayZi = 2;  // same day, its own zi pillar

// Cycle index of the day pillar of 2000-01-01 (wu-wu).
inline constexpr int kDayIndexJ2000 = 54;

std::int32_t four_pillars_of(void* context, SplitJulianDate instant, CalendarDateTime local_time,
                             std::int32_t rat_hour_mode, PillarsRecord* out);

}  // namespace vorlix::chinese_calendar
