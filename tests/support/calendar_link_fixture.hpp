#pragma once
// The base package's calendar table and one shared context, as the engine sees them inside
// with_context, plus helpers for civil readings.

#include "calendar/calendar_api_table.hpp"
#include "calendar/chinese_calendar_context.hpp"
#include "engine/moments/calendar_link.hpp"

namespace vorlix::ziwei::testing {

inline const vorlix::CalendarApi& calendar_api() { return *vorlix::calendar_api_table(); }

// One context (China Standard Time) for the binary, so its year cache is filled once.
inline CalendarLink calendar_link() {
    static vorlix::chinese_calendar::ChineseCalendarContext context;
    return CalendarLink{vorlix::calendar_api_table(), &context};
}

inline vorlix::CalendarDateTime civil(int year, int month, int day, int hour = 0, int minute = 0,
                                      double second = 0.0) {
    vorlix::CalendarDateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

// The instant whose UTC reading is `reading`.
inline vorlix::SplitJulianDate utc(const vorlix::CalendarDateTime& reading) {
    vorlix::SplitJulianDate instant{};
    calendar_api().civil_to_instant(reading, &instant);
    return instant;
}

// The instant of a China Standard Time reading.
inline vorlix::SplitJulianDate cst(const vorlix::CalendarDateTime& reading) {
    return calendar_api().subtract_days(utc(reading), 8.0 / 24.0);
}

inline bool same_reading(const vorlix::CalendarDateTime& a, const vorlix::CalendarDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

}  // namespace vorlix::ziwei::testing
