#pragma once
// Proleptic Gregorian dates, day numbers and split Julian dates: the arithmetic behind the
// instant and civil-time operations of the calendar table.

#include <cstdint>

#include "vorlix/calendar_api.hpp"

namespace vorlix::chinese_calendar {

// Julian date of J2000.0 (2000-01-01 12:00); internal times are days from it.
inline constexpr double kJ2000 = 2451545.0;
// Julian day number of 2000-01-01.
inline constexpr std::int64_t kJdnJ2000 = 2451545;

// Supported range: 1600-01-01 00:00 UTC <= instant < 2401-01-01 00:00 UTC, civil years of dates.
inline constexpr int kFirstCivilYear = 1600;
inline constexpr int kLastCivilYear = 2400;
// Years accepted by normalize_civil and the civil-time arithmetic.
inline constexpr int kMinArithmeticYear = -9999;
inline constexpr int kMaxArithmeticYear = 9999;

struct CivilDate {
    std::int64_t year = 2000;
    int month = 1;
    int day = 1;
};

/* jdn_from_civil: Julian day number of a proleptic Gregorian date (any year; month 1..12 and
 * day 1..31 assumed). 2000-01-01 gives 2451545. */
std::int64_t jdn_from_civil(std::int64_t year, int month, int day);

/* civil_from_jdn: the proleptic Gregorian date of a Julian day number. */
CivilDate civil_from_jdn(std::int64_t jdn);

/* days_in_month: 28..31 for month 1..12 of a proleptic Gregorian year, 0 for another month. */
int days_in_month(std::int64_t year, int month);

/* date_is_valid: month 1..12 and day within the month. */
bool date_is_valid(std::int64_t year, int month, int day);

/* days_from_j2000: an instant as days from J2000.0 (resolution about 3e-11 days). */
double days_from_j2000(SplitJulianDate instant);

/* split_from_days: days from J2000.0 as jd1 = the preceding 0h (half-integer), jd2 in [0, 1). */
SplitJulianDate split_from_days(double days);

/* split_add: instant + days, keeping jd1 a whole number of days from the caller's jd1 and jd2
 * the fraction, so that no resolution is lost. */
SplitJulianDate split_add(SplitJulianDate instant, double days);

/* split_difference: a minus b in days, exact for equal jd1. */
double split_difference(SplitJulianDate a, SplitJulianDate b);

/* instant_in_range: finite parts and the instant inside the supported range. */
bool instant_in_range(SplitJulianDate instant);

/* civil_day_number: Julian day number of the civil date at an instant (days from J2000.0, UT)
 * in a zone offset by zone_minutes east of UTC. */
std::int64_t civil_day_number(double days, std::int32_t zone_minutes);

/* day_start_in_zone: 00:00 of a civil day in a zone, as days from J2000.0 (UT). */
double day_start_in_zone(std::int64_t jdn, std::int32_t zone_minutes);

/* civil_time_is_normal: a valid date, hour 0..23, minute 0..59, second in [0, 60). */
bool civil_time_is_normal(const CalendarDateTime& t);

/* normalize_civil_time: carries second, minute and hour into the date; see the table's
 * normalize_civil. Returns kCalendarOk or kCalendarInvalidArgument (out untouched). */
CalendarStatus normalize_civil_time(const CalendarDateTime& in, CalendarDateTime* out);

/* instant_from_civil_time: the instant whose UTC reading is a normalized civil time (no range
 * check). */
SplitJulianDate instant_from_civil_time(const CalendarDateTime& t);

/* civil_time_from_instant: the UTC reading of an instant with finite parts, rounded to the
 * nearest nanosecond; seconds in [0, 60). */
CalendarDateTime civil_time_from_instant(SplitJulianDate instant);

}  // namespace vorlix::chinese_calendar
