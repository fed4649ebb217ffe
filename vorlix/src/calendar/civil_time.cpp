#include "calendar/civil_time.hpp"

#include <cmath>

namespace vorlix::chinese_calendar {
namespace {

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Julian day number of 1970-01-01; the day-count algorithms below count from it.
constexpr std::int64_t kJdnUnixEpoch = 2440588;

// 00:00 UTC of 1600-01-01 and of 2401-01-01, as days from J2000.0.
const double kFirstValidDay =
    static_cast<double>(jdn_from_civil(kFirstCivilYear, 1, 1) - kJdnJ2000) - 0.5;
const double kEndValidDay =
    static_cast<double>(jdn_from_civil(kLastCivilYear + 1, 1, 1) - kJdnJ2000) - 0.5;

}  // namespace

// Day counts after H. Hinnant's days_from_civil / civil_from_days (eras of 400 years).
std::int64_t jdn_from_civil(std::int64_t year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + kJdnUnixEpoch;
}

CivilDate civil_from_jdn(std::int64_t jdn) {
    const std::int64_t z = jdn - kJdnUnixEpoch + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

int days_in_month(std::int64_t year, int month) {
    static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kLengths[month - 1];
}

bool date_is_valid(std::int64_t year, int month, int day) {
    return day >= 1 && day <= days_in_month(year, month);
}

double days_from_j2000(SplitJulianDate instant) { return (instant.jd1 - kJ2000) + instant.jd2; }

SplitJulianDate split_from_days(double days) {
    const double day0 = std::floor(days + 0.5);  // whole days from 2000-01-01 00:00
    return SplitJulianDate{kJ2000 - 0.5 + day0, days + 0.5 - day0};
}

SplitJulianDate split_add(SplitJulianDate instant, double days) {
    const double jd2 = instant.jd2 + days;
    const double whole = std::floor(jd2);
    return SplitJulianDate{instant.jd1 + whole, jd2 - whole};
}

double split_difference(SplitJulianDate a, SplitJulianDate b) {
    return (a.jd1 - b.jd1) + (a.jd2 - b.jd2);
}

bool instant_in_range(SplitJulianDate instant) {
    if (!std::isfinite(instant.jd1) || !std::isfinite(instant.jd2)) return false;
    const double days = days_from_j2000(instant);
    return days >= kFirstValidDay && days < kEndValidDay;
}

std::int64_t civil_day_number(double days, std::int32_t zone_minutes) {
    return static_cast<std::int64_t>(std::floor(days + 0.5 + zone_minutes / 1440.0)) + kJdnJ2000;
}

double day_start_in_zone(std::int64_t jdn, std::int32_t zone_minutes) {
    return static_cast<double>(jdn - kJdnJ2000) - 0.5 - zone_minutes / 1440.0;
}

bool civil_time_is_normal(const CalendarDateTime& t) {
    return date_is_valid(t.year, t.month, t.day) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && std::isfinite(t.second) && t.second >= 0.0 && t.second < 60.0;
}

CalendarStatus normalize_civil_time(const CalendarDateTime& in, CalendarDateTime* out) {
    if (out == nullptr || !date_is_valid(in.year, in.month, in.day) || !std::isfinite(in.second) ||
        std::fabs(in.second) > 1e12) {
        return kCalendarInvalidArgument;
    }
    // A reading that is already normal (as every reading taken from an instant is) carries
    // nothing: it comes back as it is, a second of -0 as +0 as the carrying below gives it. Its
    // date and the second's finiteness are checked above.
    if (in.hour >= 0 && in.hour <= 23 && in.minute >= 0 && in.minute <= 59 && in.second >= 0.0 &&
        in.second < 60.0 && in.year >= kMinArithmeticYear && in.year <= kMaxArithmeticYear) {
        CalendarDateTime result = in;
        result.second = in.second + 0.0;
        *out = result;
        return kCalendarOk;
    }
    double second = in.second;
    std::int64_t minutes = in.minute + static_cast<std::int64_t>(std::floor(second / 60.0));
    second -= 60.0 * std::floor(second / 60.0);
    if (second >= 60.0) {  // rounding of a value just below a whole minute
        second = 0.0;
        ++minutes;
    }
    if (second < 0.0) second = 0.0;
    const std::int64_t hours = in.hour + floor_div(minutes, 60);
    const std::int64_t days = floor_div(hours, 24);
    const CivilDate date = civil_from_jdn(jdn_from_civil(in.year, in.month, in.day) + days);
    if (date.year < kMinArithmeticYear || date.year > kMaxArithmeticYear) {
        return kCalendarInvalidArgument;
    }
    CalendarDateTime result;
    result.year = static_cast<std::int32_t>(date.year);
    result.month = date.month;
    result.day = date.day;
    result.hour = static_cast<std::int32_t>(hours - days * 24);
    result.minute = static_cast<std::int32_t>(minutes - floor_div(minutes, 60) * 60);
    result.second = second;
    *out = result;
    return kCalendarOk;
}

SplitJulianDate instant_from_civil_time(const CalendarDateTime& t) {
    const auto jdn = jdn_from_civil(t.year, t.month, t.day);
    const double seconds = t.hour * 3600.0 + t.minute * 60.0 + t.second;
    return SplitJulianDate{static_cast<double>(jdn) - 0.5, seconds / 86400.0};
}

CalendarDateTime civil_time_from_instant(SplitJulianDate instant) {
    // Whole days since the 0h before J2000.0 and the fraction of the day, from each part.
    const double a = instant.jd1 - (kJ2000 - 0.5);
    const double a_whole = std::floor(a);
    const double b_whole = std::floor(instant.jd2);
    double fraction = (a - a_whole) + (instant.jd2 - b_whole);
    auto day = static_cast<std::int64_t>(a_whole) + static_cast<std::int64_t>(b_whole);
    if (fraction >= 1.0) {
        fraction -= 1.0;
        ++day;
    }
    // The time of day to the nearest nanosecond: a double Julian date carries representation
    // error of some microseconds' width, which would otherwise turn 12:30:00 into
    // 12:29:59.99999999999. Whole nanoseconds of a day (below 2^47) are exact in a double.
    constexpr std::int64_t kNanosecondsPerDay = 86400LL * 1000000000LL;
    auto nanoseconds = static_cast<std::int64_t>(std::llround(fraction * 86400.0e9));
    if (nanoseconds < 0) nanoseconds = 0;
    if (nanoseconds >= kNanosecondsPerDay) {
        nanoseconds -= kNanosecondsPerDay;
        ++day;
    }
    const CivilDate date = civil_from_jdn(kJdnJ2000 + day);
    const int hour = static_cast<int>(nanoseconds / 3600000000000LL);
    const int minute = static_cast<int>((nanoseconds / 60000000000LL) % 60);
    const double seconds = static_cast<double>(nanoseconds % 60000000000LL) / 1e9;
    CalendarDateTime t;
    t.year = static_cast<std::int32_t>(date.year);
    t.month = date.month;
    t.day = date.day;
    t.hour = hour;
    t.minute = minute;
    t.second = seconds;
    return t;
}

}  // namespace vorlix::chinese_calendar
