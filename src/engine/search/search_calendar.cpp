/*
 * Builds a SearchCalendar for a stretch of local days by questioning the calendar API in two
 * passes. gather_months pages through lunar month tables and joins them into one gap-free run of
 * months. gather_jies steps through the solar terms, keeps only the jie, and has jie_at read each
 * one on the chart clock together with its year and month pillars. Both passes start from
 * rough_instant, a probe set kDayMargin days before local day first_day - 1. build_search_calendar
 * runs months, then jies, then checks that the first jie lies before the stretch; any failing step
 * returns its status and leaves *out untouched.
 */
#include "engine/search/search_calendar.hpp"

namespace vorlix::ziwei {
namespace {

constexpr double kDayMargin = 2.0;  // days beyond the stretch, for clocks far from the zone

// The instant of 00:00 of a local day, roughly: the civil reading taken as UTC minus the
// clock's offset, moved a further `margin` days out.
EngineStatus rough_instant(const CalendarLink& link, const ClockSpec& clock, std::int64_t day,
                           double margin, vorlix::SplitJulianDate* out) {
    vorlix::SplitJulianDate instant;
    // A day the calendar cannot convert to an instant gives kStatusInvalidArgument, which the
    // callers pass on unchanged.
    if (!link.api->civil_to_instant(civil_of_day(day, 0.0), &instant)) {
        return kStatusInvalidArgument;
    }
    *out = link.api->add_days(instant, margin - clock_offset_days(link, clock));
    return kStatusOk;
}

EngineStatus gather_months(const CalendarLink& link, const ClockSpec& clock,
                           std::int64_t first_day, std::int64_t last_day,
                           const KeepGoing& keep_going, std::vector<SearchMonth>* out) {
    const vorlix::CalendarApi& api = *link.api;
    std::vector<SearchMonth> months;
    vorlix::SplitJulianDate probe;
    // The probe is placed before day first_day - 1 rather than first_day, because the months must
    // also cover the day before the stretch.
    EngineStatus status = rough_instant(link, clock, first_day - 1, -kDayMargin, &probe);
    if (status != kStatusOk) return status;
    for (int calls = 0;; ++calls) {
        // keep_going is asked on the second, fourth and later table calls, never before the first
        // table.
        if (keep_going && calls % 2 == 1 && !keep_going()) return kStatusStopped;
        vorlix::MonthTable table;
        api.init_month_table(&table);
        status = api.lunar_months_near(link.context, probe, &table);
        if (status != kStatusOk) return status;
        // A count outside 1..kMonthTableCapacity would read past entries or leave no newest month
        // to probe from, so it is an internal error.
        if (table.count <= 0 || table.count > vorlix::kMonthTableCapacity) {
            return kStatusInternalError;
        }
        for (int i = 0; i < table.count; ++i) {
            const vorlix::LunarMonthEntry& entry = table.entries[i];
            SearchMonth month;
            month.first_day =
                julian_day_number(entry.first_year, entry.first_month, entry.first_day);
            month.lunar_year = entry.lunar_year;
            month.second_year_number = entry.second_year_number;
            month.month = entry.month;
            month.is_leap = entry.is_leap;
            month.month_name = entry.month_name;
            month.month_days = entry.month_days;
            if (months.empty()) {
                // The table starts months before the probe; the first month kept is the one
                // holding the stretch's first day.
                if (month.first_day + month.month_days <= first_day - 1) continue;
                // A first kept month that starts after first_day - 1 would leave that day
                // uncovered. Example: first_day 100, a 30-day month from day 80 is kept, since 80
                // + 30 > 99 and 80 <= 99.
                if (month.first_day > first_day - 1) return kStatusInternalError;
            } else {
                const SearchMonth& last = months.back();
                // Tables overlap, so months already held are skipped. A later month must start
                // exactly where the last one ends; any gap or overlap is an internal error.
                if (month.first_day <= last.first_day) continue;
                if (month.first_day != last.first_day + last.month_days) {
                    return kStatusInternalError;
                }
            }
            months.push_back(month);
        }
        // Either no month in the table reached first_day - 1, or every month was skipped.
        if (months.empty()) return kStatusInternalError;
        const SearchMonth& last = months.back();
        // The loop stops once the last month runs past last_day + 1, so the months cover first_day
        // - 1 through last_day + 1.
        if (last.first_day + last.month_days > last_day + 1) break;
        // The next table is centred on the last month found, which lies months ahead.
        const vorlix::LunarMonthEntry& newest = table.entries[table.count - 1];
        // Unless the newest start passes instant_order_b against the probe, the next call could
        // return the same table and the loop would not advance.
        if (!api.instant_order_b(newest.start, probe)) return kStatusInternalError;
        probe = newest.start;
    }
    *out = std::move(months);
    return kStatusOk;
}

EngineStatus jie_at(const CalendarLink& link, const ClockSpec& clock,
                    const vorlix::SplitJulianDate& instant, SearchJie* out) {
    SearchJie jie;
    jie.instant = instant;
    // The local reading is taken first, and the LocalMoment used for ordering and cursor searches
    // is derived from it.
    EngineStatus status = local_time_of_instant(link, clock, instant, &jie.local_time);
    if (status != kStatusOk) return status;
    jie.local = local_moment_of(jie.local_time);
    vorlix::PillarsRecord packed;
    link.api->init_pillars(&packed);
    status = link.api->four_pillars_of(link.context, instant, jie.local_time, 0, &packed);
    if (status != kStatusOk) return status;
    jie.year_pillar = unpack_pillar(packed.year);
    jie.month_pillar = unpack_pillar(packed.month);
    // A pillar that fails validation ends the call with an internal error, and *out is not
    // written.
    if (!pillar_is_valid(jie.year_pillar) || !pillar_is_valid(jie.month_pillar)) {
        return kStatusInternalError;
    }
    *out = jie;
    return kStatusOk;
}

EngineStatus gather_jies(const CalendarLink& link, const ClockSpec& clock, std::int64_t first_day,
                         std::int64_t last_day, const KeepGoing& keep_going,
                         std::vector<SearchJie>* out) {
    const vorlix::CalendarApi& api = *link.api;
    std::vector<SearchJie> jies;
    vorlix::SplitJulianDate probe;
    EngineStatus status = rough_instant(link, clock, first_day - 1, -kDayMargin, &probe);
    if (status != kStatusOk) return status;
    vorlix::SolarTermRecord term;
    api.init_solar_term(&term);
    // The first jie kept is the one at or before the probe, which is the jie in force at the
    // stretch's early edge.
    status = api.previous_jie(link.context, probe, &term);
    if (status != kStatusOk) return status;
    // This is the start of day last_day + 2, that is, the end of last_day + 1. The first jie
    // beyond it is still pushed before the loop breaks.
    const LocalMoment stretch_end{last_day + 2, 0.0};
    for (;;) {
        SearchJie jie;
        status = jie_at(link, clock, term.instant, &jie);
        if (status != kStatusOk) return status;
        // Local moments must strictly increase, because the binary searches in start_day_cursor
        // depend on sorted jies; an equal or reversed reading is an internal error.
        if (!jies.empty() && !(jies.back().local < jie.local)) return kStatusInternalError;
        jies.push_back(jie);
        if (stretch_end < jie.local) break;
        // keep_going is asked after every twelfth jie is pushed.
        if (keep_going && jies.size() % 12 == 0 && !keep_going()) return kStatusStopped;
        // The next jie is the first or second term after this one.
        do {
            const vorlix::SplitJulianDate after = term.instant;
            api.init_solar_term(&term);
            status = api.solar_term_lookup(link.context, after, &term);
            if (status != kStatusOk) return status;
            // Each lookup must move past the previous term, or the do-while could spin on the same
            // term.
            if (!api.instant_order_b(term.instant, after)) return kStatusInternalError;
        } while (term.is_jie == 0);
    }
    *out = std::move(jies);
    return kStatusOk;
}

}  // namespace

EngineStatus build_search_calendar(const CalendarLink& link, const ClockSpec& clock,
                                   std::int64_t first_day, std::int64_t last_day,
                                   const KeepGoing& keep_going, SearchCalendar* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        // An empty stretch (first_day > last_day) is rejected, while a single day is allowed.
        if (!calendar_link_is_set(link) || out == nullptr || !clock_is_valid(clock) ||
            first_day > last_day) {
            return kStatusInvalidArgument;
        }
        SearchCalendar calendar;
        calendar.clock = clock;
        calendar.first_day = first_day;
        calendar.last_day = last_day;
        EngineStatus status =
            gather_months(link, clock, first_day, last_day, keep_going, &calendar.months);
        if (status != kStatusOk) return status;
        // gather_jies pushes at least one jie before it can return kStatusOk, so the front() below
        // always has an element.
        status = gather_jies(link, clock, first_day, last_day, keep_going, &calendar.jies);
        if (status != kStatusOk) return status;
        // The first jie must precede the stretch (23:00 of the day before its first day).
        if (!(calendar.jies.front().local < LocalMoment{first_day - 1, 82800.0})) {
            return kStatusInternalError;
        }
        *out = std::move(calendar);
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
