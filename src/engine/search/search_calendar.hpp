#pragma once
// The calendar facts of a stretch of local days, gathered once so that a search reads them
// without asking the calendar again: the lunar months and the jie with their pillars.

#include <cstdint>
#include <functional>
#include <vector>

#include "base/engine_status.hpp"
#include "base/sexagenary.hpp"
#include "engine/moments/calendar_link.hpp"
#include "engine/moments/chart_clock.hpp"
#include "engine/search/civil_days.hpp"

namespace vorlix::ziwei {

// A jie: its instant, its reading on the chart clock, and the solar year and month pillars in
// force from it until the next jie.
struct SearchJie {
    vorlix::SplitJulianDate instant;
    vorlix::CalendarDateTime local_time;
    LocalMoment local;
    Pillar year_pillar;
    Pillar month_pillar;
};

// A lunar month: the Julian day number of its first civil day and the calendar's fields.
struct SearchMonth {
    std::int64_t first_day = 0;
    std::int32_t lunar_year = 0;
    std::int32_t second_year_number = 0;
    std::int32_t month = 1;
    std::int32_t is_leap = 0;
    std::int32_t month_name = 0;
    std::int32_t month_days = 30;
};

// The facts of the local days first_day..last_day (Julian day numbers) on one chart clock.
// months cover every day from first_day - 1 to last_day + 1; jies run from the last jie at or
// before the start of first_day - 1 to the first jie after the end of last_day + 1.
struct SearchCalendar {
    ClockSpec clock;
    std::int64_t first_day = 0;
    std::int64_t last_day = -1;
    std::vector<SearchMonth> months;
    std::vector<SearchJie> jies;
};

// Called from time to time during long work; returning false stops it (status -5).
using KeepGoing = std::function<bool()>;

/* build_search_calendar: the calendar facts of a stretch of local days.
 * Given: the calendar; a valid chart clock (mode 0, 1 or 2); the first and last local day as
 * Julian day numbers (first <= last); an optional keep_going check, called about once per
 * calendar year of work.
 * Method: the lunar months come from the calendar's month tables (each call gives fifteen
 * months); each jie from the solar term lookup, read on the clock, with the year and month
 * pillars the calendar gives at its instant.
 * Returns: 0 with the facts in *out; -1 for an unset link, a null out, an invalid clock or an
 * empty stretch; -5 when keep_going returned false; -3 when the calendar's answers are not in
 * order; otherwise the first failing status of the calendar or the clock. *out is written only
 * on success. */
EngineStatus build_search_calendar(const CalendarLink& link, const ClockSpec& clock,
                                   std::int64_t first_day, std::int64_t last_day,
                                   const KeepGoing& keep_going, SearchCalendar* out) noexcept;

}  // namespace vorlix::ziwei
