#pragma once
// One calendar year as the context caches it: the 24 solar terms of a civil year and the lunar
// months from the month holding the previous winter solstice up to the next such month.

#include <array>
#include <cstdint>

#include "calendar/civil_time.hpp"

namespace vorlix::chinese_calendar {

// The lunisolar calendar is reckoned on the civil days of China Standard Time (UTC+8), except
// from 1912 through 1928, when the official calendars reckoned the day at Beijing's meridian
// (116 deg 25 min E): local mean time, UTC+7:45:40.
inline constexpr std::int32_t kLunisolarZoneMinutes = 480;
inline constexpr std::int32_t kBeijingMeanTimeSeconds = 7 * 3600 + 45 * 60 + 40;
inline constexpr int kFirstBeijingMeanTimeYear = 1912;
inline constexpr int kLastBeijingMeanTimeYear = 1928;

/* lunisolar_day_number: the Julian day number of the calendar's civil day that holds an
 * instant (UT days from J2000.0): the UTC+8 day, or the Beijing mean time day when the UTC+8
 * day falls in 1912..1928. */
std::int64_t lunisolar_day_number(double ut_days);

/* lunisolar_day_start: the instant (UT days from J2000.0) at which a civil day of the calendar
 * begins, in the reckoning of lunisolar_day_number. */
double lunisolar_day_start(std::int64_t jdn);
inline constexpr int kTermCount = 24;
inline constexpr int kMaxMonthsPerYear = 13;

struct LunarMonth {
    std::int64_t first_jdn = 0;   // Julian day number of its first CST day
    double new_moon = 0.0;        // UT days from J2000.0
    std::int32_t lunar_year = 0;  // year of the lunar new year it belongs to
    std::int32_t days = 0;        // 29 or 30
    std::int32_t number = 0;      // 1..12
    bool is_leap = false;
    // Kept with the month, as every month table hands them out: the civil date of its first
    // day, the instant that day begins and the new moon's instant, as split Julian dates.
    CivilDate first_date;
    SplitJulianDate start;
    SplitJulianDate new_moon_instant;
};

/* CalendarYear of civil year Y:
 *  terms[k]: UT (days from J2000.0) of term k of Y, k = 0 xiaohan .. 23 dongzhi.
 *  months[0 .. month_count-1]: the months from the one holding the winter solstice of Y-1
 *  (month 11 of lunar year Y-1) up to, not including, the one holding the winter solstice of
 *  Y, whose first day is end_jdn. month_count is 12, or 13 with one leap month. */
struct CalendarYear {
    std::int32_t year = 0;
    std::array<double, kTermCount> terms{};
    std::int32_t month_count = 0;
    std::array<LunarMonth, kMaxMonthsPerYear> months{};
    std::int64_t end_jdn = 0;
    double end_new_moon = 0.0;
};

/* compute_calendar_year: computes a CalendarYear from the instants of its solar terms and new
 * moons (event_instants.hpp: the build-time table for these years, no ephemeris at run time).
 * Given: civil year (the context asks only for years 1599..2402).
 * Returns: the filled record. Throws std::runtime_error if a search fails or the months do
 * not come out as 12 or 13 (neither happens in the supported range). */
CalendarYear compute_calendar_year(int year);

}  // namespace vorlix::chinese_calendar
