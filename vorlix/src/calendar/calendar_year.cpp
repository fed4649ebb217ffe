#include "calendar/calendar_year.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "calendar/civil_time.hpp"
#include "calendar/event_instants.hpp"
#include "calendar/event_search.hpp"

namespace vorlix::chinese_calendar {
namespace {

constexpr int kDongzhi = 23;

// Whether a civil day lies in the years kept on Beijing mean time: compared by day number, as
// every month start and day lookup asks it.
bool beijing_mean_time_era(std::int64_t jdn) {
    static const std::int64_t first = jdn_from_civil(kFirstBeijingMeanTimeYear, 1, 1);
    static const std::int64_t after = jdn_from_civil(kLastBeijingMeanTimeYear + 1, 1, 1);
    return jdn >= first && jdn < after;
}

constexpr double kBeijingMeanTimeDays = kBeijingMeanTimeSeconds / 86400.0;

std::int64_t cst_day(double ut_days) { return lunisolar_day_number(ut_days); }

// The value an instant reads back as after split_from_days, so that an instant taken from a
// returned record compares equal with the cached time it came from.
double canonical(double ut_days) {
    for (int i = 0; i < 4; ++i) {
        const double read_back = days_from_j2000(split_from_days(ut_days));
        if (read_back == ut_days) break;
        ut_days = read_back;
    }
    return ut_days;
}

}  // namespace

std::int64_t lunisolar_day_number(double ut_days) {
    const std::int64_t cst = civil_day_number(ut_days, kLunisolarZoneMinutes);
    if (!beijing_mean_time_era(cst)) return cst;
    return static_cast<std::int64_t>(std::floor(ut_days + 0.5 + kBeijingMeanTimeDays)) + kJdnJ2000;
}

double lunisolar_day_start(std::int64_t jdn) {
    if (!beijing_mean_time_era(jdn)) return day_start_in_zone(jdn, kLunisolarZoneMinutes);
    return static_cast<double>(jdn - kJdnJ2000) - 0.5 - kBeijingMeanTimeDays;
}

CalendarYear compute_calendar_year(int year) {
    CalendarYear result;
    result.year = year;
    for (int k = 0; k < kTermCount; ++k) result.terms[k] = canonical(solar_term_ut(year, k));
    const double previous_dongzhi = solar_term_ut(year - 1, kDongzhi);
    const std::int64_t first_day = cst_day(previous_dongzhi);
    const std::int64_t last_day = cst_day(result.terms[kDongzhi]);

    // New moons from before the previous solstice's month to after this year's solstice.
    struct NewMoon {
        double ut;
        std::int64_t day;
    };
    std::vector<NewMoon> moons;
    for (std::int64_t n = lunation_near(previous_dongzhi) - 1;; ++n) {
        const double ut = canonical(new_moon_ut(n));
        moons.push_back({ut, cst_day(ut)});
        if (moons.back().day > last_day) break;
    }
    // The month holding a solstice starts on the last new moon day at or before its day.
    std::size_t begin = moons.size();
    std::size_t end = moons.size();
    for (std::size_t i = 0; i < moons.size(); ++i) {
        if (moons[i].day <= first_day) begin = i;
        if (moons[i].day <= last_day) end = i;
    }
    if (begin >= moons.size() || moons[0].day > first_day) {
        throw std::runtime_error("new moon before the winter solstice not found");
    }
    const auto count = static_cast<int>(end - begin);
    if (count != 12 && count != 13) throw std::runtime_error("lunar year of unexpected length");

    // Major terms (odd indexes) from the previous solstice up to this year's xiaoxue.
    std::vector<std::int64_t> major_days{first_day};
    for (int k = 1; k < kDongzhi; k += 2) major_days.push_back(cst_day(result.terms[k]));
    const auto holds_major_term = [&](std::int64_t from, std::int64_t to) {
        for (const std::int64_t d : major_days) {
            if (d >= from && d < to) return true;
        }
        return false;
    };

    bool leap_taken = count == 12;
    int number = 11;
    std::int32_t lunar_year = year - 1;
    for (int i = 0; i < count; ++i) {
        const NewMoon& moon = moons[begin + i];
        const NewMoon& next = moons[begin + i + 1];
        LunarMonth& month = result.months[i];
        month.first_jdn = moon.day;
        month.new_moon = moon.ut;
        month.days = static_cast<std::int32_t>(next.day - moon.day);
        if (i > 0) {
            if (!leap_taken && !holds_major_term(moon.day, next.day)) {
                leap_taken = true;
                month.is_leap = true;
            } else {
                number = number % 12 + 1;
                if (number == 1) lunar_year = year;
            }
        }
        month.number = number;
        month.lunar_year = lunar_year;
        month.first_date = civil_from_jdn(month.first_jdn);
        month.start = split_from_days(lunisolar_day_start(month.first_jdn));
        month.new_moon_instant = split_from_days(month.new_moon);
    }
    result.month_count = count;
    result.end_jdn = moons[end].day;
    result.end_new_moon = moons[end].ut;
    return result;
}

}  // namespace vorlix::chinese_calendar
