/*
 * Converts between proleptic Gregorian dates and Julian day numbers using March-based years, so
 * the leap day falls last in a year and month starts follow one formula. It also splits local
 * clock readings into a day number plus the seconds into that day. civil_of_day inverts
 * julian_day_number and passes its leftover seconds to with_time_of_day.
 */
#include "engine/search/civil_days.hpp"

#include <cmath>

namespace vorlix::ziwei {
namespace {

constexpr double kSecondsPerDay = 86400.0;

// Division rounding toward negative infinity, which years before 0 need: floor_div(-1, 4) gives -1
// where plain division gives 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::int64_t julian_day_number(std::int32_t year, std::int32_t month, std::int32_t day) {
    // Days from 0000-03-01 (March-based years put the leap day last), then the epoch shift.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t m = month <= 2 ? month + 9 : month - 3;
    const std::int64_t era_days = 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
    // (153*m+2)/5 counts the days before month m of a March year. Example 2000-01-01: y=1999,
    // m=10, era_days=730119, plus 306, plus 1, plus 1721119 gives 2451545.
    return era_days + (153 * m + 2) / 5 + day + 1721119;
}

vorlix::CalendarDateTime civil_of_day(std::int64_t day, double seconds) {
    // Seconds outside one day are first folded into the day number, so the date arithmetic below
    // sees one whole day.
    while (seconds < 0.0) {
        seconds += kSecondsPerDay;
        --day;
    }
    while (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++day;
    }
    // Inverse of julian_day_number (March-based years).
    const std::int64_t a = day - 1721120;
    const std::int64_t era = floor_div(a, 146097);
    const std::int64_t doe = a - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    vorlix::CalendarDateTime civil;
    civil.day = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
    civil.month = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
    civil.year = static_cast<std::int32_t>(yoe + era * 400 + (civil.month <= 2 ? 1 : 0));
    return with_time_of_day(civil, seconds);
}

vorlix::CalendarDateTime with_time_of_day(vorlix::CalendarDateTime date, double seconds) {
    const auto hours = static_cast<std::int32_t>(seconds / 3600.0);
    if (static_cast<double>(hours) * 3600.0 == seconds) {  // a whole hour, as most boundaries are
        date.hour = hours;
        date.minute = 0;
        date.second = 0.0;
        return date;
    }
    // Otherwise the whole seconds give hour and minute, and the fraction is added back to second.
    const double whole = std::floor(seconds);
    const auto total = static_cast<std::int32_t>(whole);
    date.hour = total / 3600;
    date.minute = (total % 3600) / 60;
    date.second = static_cast<double>(total % 60) + (seconds - whole);
    return date;
}

LocalMoment local_moment_of(const vorlix::CalendarDateTime& civil) {
    return {julian_day_number(civil.year, civil.month, civil.day),
            civil.hour * 3600.0 + civil.minute * 60.0 + civil.second};
}

LocalMoment moment_at_hour(std::int64_t day, int hour) {
    // Floors hour/24 for negative hours too: hour -1 gives shift -1, that is 23:00 of the previous
    // day; hour 30 gives 06:00 of the next day.
    const std::int64_t shift = hour >= 0 ? hour / 24 : -((23 - hour) / 24);
    return {day + shift, static_cast<double>(hour - 24 * shift) * 3600.0};
}

}  // namespace vorlix::ziwei
