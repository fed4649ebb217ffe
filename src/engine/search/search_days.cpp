/*
 * Turns a SearchCalendar into SearchDays: one packed DayKey for each counting day from first_day
 * to last_day, under one rat-hour mode and one leap-month strategy. build_search_days reads the
 * days in increasing order through a DayCursor set by start_day_cursor, so each read_day_facts
 * call only moves the month and jie indexes forward. read_day_facts gathers the lunar date, the
 * effective lunar month and its pillars, the day pillar, and one variant, or two when a jie falls
 * inside the day. day_component turns those facts into small integers that are stored as bytes. A
 * final backward pass, count_same_days, records for each fact group how many days in a row share
 * its facts.
 */
#include "engine/search/search_days.hpp"

#include <algorithm>

#include "base/sexagenary.hpp"
#include "engine/moments/leap_adjustment.hpp"
#include "engine/moments/lunar_pillars.hpp"

namespace vorlix::ziwei {
namespace {

constexpr double kSecondsPerHour = 3600.0;
// keep_going is asked at day indexes 4095, 8191 and so on, so once per 4096 days.
constexpr int kDaysPerCheck = 4096;

// The counting day a local moment falls in: in rat-hour mode 0 the day begins at 23:00.
std::int64_t counting_day(std::int32_t rat_hour_mode, const LocalMoment& m) {
    // Example: in mode 0 a moment at 23:30 of day 99 counts as day 100, while one at 22:59 stays
    // on day 99. Modes 1 and 2 keep the civil day.
    return rat_hour_mode == 0 && m.seconds >= 23 * kSecondsPerHour ? m.day + 1 : m.day;
}

// The facts of a group on a day, or -1 when a jie inside the day changes them.
std::int64_t group_facts(const DayKey& key, FactGroup group) {
    // Encodes a group's facts for variant v as one non-negative number, so that days compare with
    // ==. The lunar parts come from the key and are shared by both variants, so only the solar
    // groups can differ between variants.
    const auto facts = [&](int v) -> std::int64_t {
        const auto& x = key.values[static_cast<std::size_t>(v)];
        switch (group) {
            case kSolarYearFacts:
                return x[kSolarYear];
            case kLunarYearFacts:
                // The lunar year number sits above the pillar index byte, so that two years with
                // the same pillar but different numbers never compare equal.
                return (static_cast<std::int64_t>(key.lunar_year) << 8) | x[kLunarYear];
            case kSolarMonthFacts:
                return x[kSolarMonth];
            case kLunarMonthFacts:
                return (x[kLunarMonth] << 16) | (key.lunar_month << 8) | key.lunar_leap;
        }
        return -1;
    };
    const std::int64_t first = facts(0);
    // facts(1) is read only for two-variant days, whose values[1] was filled. A result of -1 never
    // matches in count_same_days, so a run of days breaks at such a day.
    return key.variant_count == 2 && facts(1) != first ? -1 : first;
}

// Fills the counts of days that keep each day's group facts, from the last day back.
void count_same_days(std::vector<DayKey>* keys) {
    constexpr int kLongest = 0xFFFF;
    for (int g = 0; g < kFactGroupCount; ++g) {
        const auto group = static_cast<FactGroup>(g);
        std::int64_t next_facts = -1;
        // Scanning backward lets each day extend the count of the day after it. Example: the last
        // three days share a solar month pillar and get 3, 2, 1. A non-matching day keeps DayKey's
        // default of 1.
        for (std::size_t i = keys->size(); i-- > 0;) {
            DayKey& day = (*keys)[i];
            const std::int64_t facts = group_facts(day, group);
            if (facts >= 0 && facts == next_facts) {
                day.same_days[g] =
                    static_cast<std::uint16_t>(std::min(kLongest, (*keys)[i + 1].same_days[g] + 1));
            }
            // next_facts is set even when it is -1, so the day before a split day starts a fresh
            // run.
            next_facts = facts;
        }
    }
}

}  // namespace

bool start_day_cursor(const SearchCalendar& calendar, std::int32_t rat_hour_mode,
                      std::int64_t first_day, DayCursor* cursor) {
    const auto& months = calendar.months;
    // upper_bound finds the first month starting after first_day, so the month before it is the
    // last one starting on or before the day. This relies on months being sorted, as gather_months
    // builds them.
    const auto month =
        std::upper_bound(months.begin(), months.end(), first_day,
                         [](std::int64_t day, const SearchMonth& m) { return day < m.first_day; });
    if (month == months.begin()) return false;
    const auto& jies = calendar.jies;
    // Mode 0 asks for hour -1, the same day start that read_day_facts uses, so the jie found is
    // the one in force when that counting day begins.
    const LocalMoment day_start = moment_at_hour(first_day, rat_hour_mode == 0 ? -1 : 0);
    const auto jie =
        std::upper_bound(jies.begin(), jies.end(), day_start,
                         [](const LocalMoment& m, const SearchJie& j) { return m < j.local; });
    if (jie == jies.begin()) return false;
    // The month found may still not hold the day. read_day_facts checks for this and reports -3.
    cursor->month = static_cast<std::size_t>(month - months.begin()) - 1;
    cursor->jie = static_cast<std::size_t>(jie - jies.begin()) - 1;
    return true;
}

EngineStatus read_day_facts(const SearchCalendar& calendar, std::int32_t rat_hour_mode,
                            std::int32_t leap_month_strategy, std::int64_t day, DayCursor* cursor,
                            DayFacts* out) {
    DayFacts d;
    d.day = day;
    const std::vector<SearchMonth>& months = calendar.months;
    // Days arrive in increasing order, so the month index only moves forward. Its total movement
    // over a whole build is bounded by the number of months.
    while (cursor->month + 1 < months.size() && months[cursor->month + 1].first_day <= day) {
        ++cursor->month;
    }
    const SearchMonth& month = months[cursor->month];
    // A day outside the cursor's month lies in a gap or past the calendar's months, so it is an
    // internal error.
    if (day < month.first_day || day >= month.first_day + month.month_days) {
        return kStatusInternalError;
    }
    d.lunar.lunar_year = month.lunar_year;
    d.lunar.second_year_number = month.second_year_number;
    d.lunar.lunar_month = static_cast<std::uint8_t>(month.month);
    // Lunar days are one-based: the month's first_day gives 1, and the next day gives 2.
    d.lunar.lunar_day = static_cast<std::uint8_t>(day - month.first_day + 1);
    d.lunar.lunar_is_leap = static_cast<std::uint8_t>(month.is_leap);
    d.lunar.lunar_month_name = static_cast<std::uint8_t>(month.month_name);
    EffectiveLunarMonth effective;
    // leap_adjustment maps the calendar month to the effective year and month for the strategy.
    // These drive the lunar pillars and kLunarMonth, while d.lunar keeps the calendar's own month
    // and leap flag.
    const EngineStatus status =
        leap_adjustment(month.lunar_year, month.month, d.lunar.lunar_day, month.is_leap,
                        month.month_name, leap_month_strategy, &effective);
    if (status != kStatusOk) return status;
    d.effective_year = effective.year;
    d.effective_month = effective.month;
    if (!lunar_year_month_pillars(effective.year, effective.month, &d.lunar_year_pillar,
                                  &d.lunar_month_pillar)) {
        return kStatusInternalError;
    }
    // C++ % keeps the dividend's sign, so 60 is added and the result reduced again. Example: day
    // 2451490 gives -1 % 60 = -1, then 59.
    d.day_index = static_cast<int>(((day - 2451545 + 54) % 60 + 60) % 60);

    // The jie in force at the day's start, and one falling inside the day.
    const std::vector<SearchJie>& jies = calendar.jies;
    const LocalMoment day_start = moment_at_hour(day, rat_hour_mode == 0 ? -1 : 0);
    const LocalMoment day_end = moment_at_hour(day, rat_hour_mode == 0 ? 23 : 24);
    // The cursor ends on the last jie at or before the day's start, which is the jie in force when
    // the day begins.
    while (cursor->jie + 1 < jies.size() && !(day_start < jies[cursor->jie + 1].local)) {
        ++cursor->jie;
    }
    const std::size_t jie = cursor->jie;
    // A following jie is needed to test whether the facts change within the day.
    if (day_start < jies[jie].local || jie + 1 >= jies.size()) return kStatusInternalError;
    const auto variant_of = [&](std::size_t j, DayVariant* v) {
        v->year = jies[j].year_pillar;
        v->month = jies[j].month_pillar;
        v->jie = j;
        // Example: a jie at 14:00 of day 100 in mode 1 falls on counting day 100, so day 100 gets
        // count 1 and day 102 gets count 3.
        const std::int64_t count = day - counting_day(rat_hour_mode, jies[j].local) + 1;
        // A count below 1 or above 65535 cannot be stored in uint16_t, so the day is rejected as
        // an internal error.
        if (count < 1 || count > 65535) return false;
        v->day_count = static_cast<std::uint16_t>(count);
        return true;
    };
    if (!variant_of(jie, &d.variants[0])) return kStatusInternalError;
    // A next jie before day_end starts a second variant from that moment. Its day_count is then
    // normally 1, because the jie falls on this counting day.
    if (jies[jie + 1].local < day_end) {
        d.variant_count = 2;
        d.split = jies[jie + 1].local;
        if (!variant_of(jie + 1, &d.variants[1])) return kStatusInternalError;
    }
    *out = d;
    return kStatusOk;
}

int day_component(const DayFacts& d, int variant, DayComponent component) {
    const DayVariant& v = d.variants[static_cast<std::size_t>(variant)];
    switch (component) {
        case kSolarYear:
            return sexagenary_index(v.year);
        case kSolarMonth:
            return sexagenary_index(v.month);
        case kDayCount:
            // The count is capped at 33 so the value stays under kDayComponentSize's 34. Example:
            // day_count 40 gives 33.
            return std::min<int>(v.day_count - 1, 33);
        case kSolarYearStem:
            return v.year.stem;
        case kDayPillar60:
            return d.day_index;
        case kLunarYear:
            return sexagenary_index(d.lunar_year_pillar);
        case kLunarMonth:
            // The effective month 1..12 becomes 0..11, matching the component size of 12.
            return d.effective_month - 1;
        case kLunarDay:
            return d.lunar.lunar_day - 1;
        case kLunarYearStem:
            return d.lunar_year_pillar.stem;
        case kDayStem:
            return d.day_index % 10;
        default:
            // kGender and any other value give 0; the search supplies the gender itself.
            return 0;
    }
}

EngineStatus build_search_days(const SearchCalendar& calendar, std::int32_t rat_hour_mode,
                               std::int32_t leap_month_strategy, const KeepGoing& keep_going,
                               SearchDays* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || rat_hour_mode < 0 || rat_hour_mode > 2 || leap_month_strategy < 0 ||
            leap_month_strategy > 2 || calendar.last_day < calendar.first_day) {
            return kStatusInvalidArgument;
        }
        SearchDays days;
        days.rat_hour_mode = rat_hour_mode;
        days.leap_month_strategy = leap_month_strategy;
        days.first_day = calendar.first_day;
        // There is one key per day from first_day to last_day inclusive, so a one-day calendar
        // gives one key.
        days.keys.resize(static_cast<std::size_t>(calendar.last_day - calendar.first_day + 1));
        DayCursor cursor;
        // A calendar with no month or jie at or before its first day cannot be read, so the build
        // fails as an internal error.
        if (!start_day_cursor(calendar, rat_hour_mode, calendar.first_day, &cursor)) {
            return kStatusInternalError;
        }
        for (std::size_t i = 0; i < days.keys.size(); ++i) {
            DayFacts d;
            const EngineStatus status =
                read_day_facts(calendar, rat_hour_mode, leap_month_strategy,
                               days.first_day + static_cast<std::int64_t>(i), &cursor, &d);
            if (status != kStatusOk) return status;
            DayKey& key = days.keys[i];
            // Only the present variants are written. values[1] stays zero on single-variant days,
            // and group_facts never reads it there.
            for (int v = 0; v < d.variant_count; ++v) {
                for (int c = 0; c < kGender; ++c) {
                    // The narrowing to uint8_t keeps each value, since every component size is at
                    // most 60.
                    key.values[static_cast<std::size_t>(v)][static_cast<std::size_t>(c)] =
                        static_cast<std::uint8_t>(
                            day_component(d, v, static_cast<DayComponent>(c)));
                }
            }
            key.variant_count = static_cast<std::uint8_t>(d.variant_count);
            key.lunar_month = d.lunar.lunar_month;
            key.lunar_leap = d.lunar.lunar_is_leap;
            key.lunar_year = d.lunar.lunar_year;
            if (i % kDaysPerCheck == kDaysPerCheck - 1 && keep_going && !keep_going()) {
                return kStatusStopped;
            }
        }
        // Counting runs only after every key is filled, because each day's count depends on the
        // day after it.
        count_same_days(&days.keys);
        *out = std::move(days);
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
