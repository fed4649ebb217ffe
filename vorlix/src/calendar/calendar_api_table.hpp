#pragma once
// The calendar function table that vorlix._native publishes in its "_CALENDAR_API" capsule.

#include "vorlix/calendar_api.hpp"

namespace vorlix {

/* calendar_api_table: the process-wide, immutable table of calendar operations.
 * Returns: a pointer valid for the life of the process (version 1, size 248). */
const CalendarApi* calendar_api_table();

}  // namespace vorlix

namespace vorlix::chinese_calendar {

// Slot 0 and the record initialisers (slots 22..26); see vorlix/calendar_api.hpp.
std::int32_t with_context(void* context, ContextCallback callback, void* user_data,
                          std::uint32_t* bridge_value);
void init_civil_request(CivilRequest* record);
void init_lunar_date(LunarDateRecord* record);
void init_solar_term(SolarTermRecord* record);
void init_pillars(PillarsRecord* record);
void init_month_table(MonthTable* record);

}  // namespace vorlix::chinese_calendar
