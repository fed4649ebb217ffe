#pragma once
// Slots 1..13 of the calendar table: validity, conversion between instants and civil readings,
// instant arithmetic and comparison, and normalization of civil readings. They need no
// context. Semantics and statuses are documented with the function types in
// vorlix/calendar_api.hpp.

#include "vorlix/calendar_api.hpp"

namespace vorlix::chinese_calendar {

bool instant_is_valid(SplitJulianDate instant);
bool civil_to_instant(CalendarDateTime civil, SplitJulianDate* out);
bool instant_to_civil(SplitJulianDate instant, CalendarDateTime* out);
bool add_days_checked(SplitJulianDate instant, double days, SplitJulianDate* out);
bool add_seconds_checked(SplitJulianDate instant, double seconds, SplitJulianDate* out);
double instant_span(SplitJulianDate from, SplitJulianDate to);
SplitJulianDate add_days(SplitJulianDate instant, double days);
SplitJulianDate subtract_days(SplitJulianDate instant, double days);
double days_between(SplitJulianDate a, SplitJulianDate b);
bool instants_equal(SplitJulianDate a, SplitJulianDate b);
bool instant_order_a(SplitJulianDate a, SplitJulianDate b);
bool instant_order_b(SplitJulianDate a, SplitJulianDate b);
std::int32_t normalize_civil(CalendarDateTime in, CalendarDateTime* out);

}  // namespace vorlix::chinese_calendar
