#pragma once
// Civil day numbers: proleptic Gregorian dates as Julian day numbers and back, and local clock
// readings as a day number with the seconds into that day.

#include <cstdint>

#include "vorlix/calendar_api.hpp"

namespace vorlix::ziwei {

/* julian_day_number: the Julian day number (the day starting at noon) of a proleptic Gregorian
 * date. Given: any year, month 1..12, day 1..31. Returns: the day number (2451545 for
 * 2000-01-01). */
std::int64_t julian_day_number(std::int32_t year, std::int32_t month, std::int32_t day);

/* civil_of_day: the local date-time at `seconds` (0..86400, may be negative down to -86400) into
 * the civil day with Julian day number `day`; whole and fractional seconds kept. */
vorlix::CalendarDateTime civil_of_day(std::int64_t day, double seconds);

/* with_time_of_day: a civil date with its time set to `seconds` (0..86400) after its 00:00. */
vorlix::CalendarDateTime with_time_of_day(vorlix::CalendarDateTime date, double seconds);

// A local clock reading as a day number and the seconds into that day; ordered by time.
struct LocalMoment {
    std::int64_t day = 0;
    double seconds = 0.0;

    friend bool operator<(const LocalMoment& a, const LocalMoment& b) {
        return a.day != b.day ? a.day < b.day : a.seconds < b.seconds;
    }
    friend bool operator==(const LocalMoment& a, const LocalMoment& b) {
        return !(a < b) && !(b < a);
    }
};

// The moment `hour` whole hours after 00:00 of `day` (hour may be negative or past 23).
LocalMoment moment_at_hour(std::int64_t day, int hour);

// The reading of a normalized civil date-time as a LocalMoment.
LocalMoment local_moment_of(const vorlix::CalendarDateTime& civil);

}  // namespace vorlix::ziwei
