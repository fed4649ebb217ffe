#pragma once
// Value types of the vorlix base package shared with the chart engine, and the calendar
// function table that vorlix._native publishes in its "_CALENDAR_API" capsule.

#include <cstdint>

namespace vorlix {

// An instant, UTC, as a Julian day split in two parts (jd1 + jd2), as ERFA does.
struct SplitJulianDate {
    double jd1 = 0.0;
    double jd2 = 0.0;
};
static_assert(sizeof(SplitJulianDate) == 16, "SplitJulianDate is 16 bytes");

// A civil date-time: proleptic Gregorian date, hour 0..23, minute 0..59, second [0, 60).
struct CalendarDateTime {
    std::int32_t year = 2000;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    double second = 0.0;
};
static_assert(sizeof(CalendarDateTime) == 32, "CalendarDateTime is 32 bytes");

}  // namespace vorlix
