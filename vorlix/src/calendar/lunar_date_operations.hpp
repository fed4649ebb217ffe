#pragma once
// Slots 14..16 of the calendar table: lunar dates of civil dates and back, and the months
// around a date. Semantics and statuses are documented with the function types in
// vorlix/calendar_api.hpp.

#include "vorlix/calendar_api.hpp"

namespace vorlix::chinese_calendar {

std::int32_t lunar_date_of(void* context, const CivilRequest* request, LunarDateRecord* out);
std::int32_t civil_date_of_lunar(void* context, const LunarDateRecord* lunar, CivilRequest* out);
std::int32_t lunar_months_near(void* context, SplitJulianDate instant, MonthTable* out);

}  // namespace vorlix::chinese_calendar
