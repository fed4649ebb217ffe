#pragma once
// The counting days of a search calendar under one rat-hour mode and leap-month strategy: each
// day's chart facts, and the same facts packed into a few bytes per day so that a search scans
// two centuries of days as one small array.

#include <array>
#include <cstdint>
#include <vector>

#include "base/birth_records.hpp"
#include "base/engine_status.hpp"
#include "engine/search/search_calendar.hpp"

namespace vorlix::ziwei {

// The facts of a day a chart can depend on (besides the double hour), with the values each
// takes. Those before kVariantComponents change at a jie inside the day.
enum DayComponent : int {
    kSolarYear,      // solar year pillar (sexagenary index)
    kSolarMonth,     // solar month pillar
    kDayCount,       // day count from the previous jie - 1 (33: beyond)
    kSolarYearStem,  // stem of the solar year pillar
    kDayPillar60,    // day pillar
    kLunarYear,      // effective lunar year pillar
    kLunarMonth,     // effective lunar month - 1
    kLunarDay,       // lunar day - 1
    kLunarYearStem,  // stem of the effective lunar year pillar
    kDayStem,        // stem of the day pillar (the hour stems follow it)
    kGender,         // not a fact of the day: the search supplies it
    kDayComponentCount
};
inline constexpr int kVariantComponents = kSolarYearStem + 1;
inline constexpr std::array<int, kDayComponentCount> kDayComponentSize = {60, 60, 34, 10, 60, 60,
                                                                          12, 30, 10, 10, 2};

// One variant of a counting day's facts: those that change at a jie inside the day.
struct DayVariant {
    Pillar year;
    Pillar month;
    std::uint16_t day_count = 1;
    std::size_t jie = 0;  // index of the jie in force in the search calendar
};

// A counting day's facts: 00:00-24:00 local, or 23:00-23:00 in rat-hour mode 0.
struct DayFacts {
    std::int64_t day = 0;  // the counting day (Julian day number)
    LunarDate lunar;
    std::int32_t effective_year = 0;
    std::uint8_t effective_month = 1;
    Pillar lunar_year_pillar;
    Pillar lunar_month_pillar;
    int day_index = 0;  // sexagenary index of the day pillar
    std::array<DayVariant, 2> variants;
    int variant_count = 1;
    LocalMoment split;  // where variant 1 begins
};

// Groups of day facts that stay the same over many days: the solar year pillar, the lunar
// year (pillar and number), the solar month pillar, the lunar month (effective month, the
// calendar's month number and leap flag).
enum FactGroup : int { kSolarYearFacts, kLunarYearFacts, kSolarMonthFacts, kLunarMonthFacts };
inline constexpr int kFactGroupCount = 4;

// A counting day packed: the component values of each variant (kGender excluded), the
// calendar's own lunar date parts that criteria compare directly, and for each fact group how
// many days from this one (itself included) keep the group's facts: a criterion that reads
// only those facts and fails on this day fails on all of them.
struct DayKey {
    std::array<std::array<std::uint8_t, kGender>, 2> values{};
    std::uint8_t variant_count = 1;
    std::uint8_t lunar_month = 1;  // as the calendar numbers it
    std::uint8_t lunar_leap = 0;
    std::array<std::uint16_t, kFactGroupCount> same_days{1, 1, 1, 1};
    std::int32_t lunar_year = 0;
};

struct SearchDays {
    std::int32_t rat_hour_mode = 0;
    std::int32_t leap_month_strategy = 0;
    std::int64_t first_day = 0;  // the counting day of keys[0]
    std::vector<DayKey> keys;
};

// Where reading consecutive days has got to in a search calendar's months and jie.
struct DayCursor {
    std::size_t month = 0;
    std::size_t jie = 0;
};

/* start_day_cursor: a cursor placed for reading the days from first_day on.
 * Returns: false when the calendar has no month or jie at or before the day. */
bool start_day_cursor(const SearchCalendar& calendar, std::int32_t rat_hour_mode,
                      std::int64_t first_day, DayCursor* cursor);

/* read_day_facts: the facts of one counting day.
 * Given: the calendar; rat-hour mode 0..2; leap-month strategy 0..2; the day; a cursor from
 * start_day_cursor, moved on by each call (days must come in increasing order).
 * Returns: 0 with the facts in *out; -3 when the calendar does not cover the day; the status
 * of leap_adjustment otherwise. */
EngineStatus read_day_facts(const SearchCalendar& calendar, std::int32_t rat_hour_mode,
                            std::int32_t leap_month_strategy, std::int64_t day, DayCursor* cursor,
                            DayFacts* out);

// The value of a component for a variant of a day's facts (kGender: 0).
int day_component(const DayFacts& d, int variant, DayComponent component);

/* build_search_days: every counting day of the calendar packed, for one rat-hour mode and
 * leap-month strategy.
 * Given: the calendar; the mode 0..2 and strategy 0..2; an optional keep_going check, called
 * every few thousand days.
 * Returns: 0 with the days in *out; -1 for a null out or an option out of range; -5 when
 * keep_going returned false; the status of read_day_facts otherwise. *out is written only on
 * success. */
EngineStatus build_search_days(const SearchCalendar& calendar, std::int32_t rat_hour_mode,
                               std::int32_t leap_month_strategy, const KeepGoing& keep_going,
                               SearchDays* out) noexcept;

}  // namespace vorlix::ziwei
