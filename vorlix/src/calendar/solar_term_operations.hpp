#pragma once
// Slots 17 and 18 of the calendar table (the jie at or before an instant, the next term after
// it), and the terms of one civil year for the Python face. Semantics and statuses of the
// slots are documented with the function types in vorlix/calendar_api.hpp.

#include "vorlix/calendar_api.hpp"

namespace vorlix::chinese_calendar {

std::int32_t previous_jie(void* context, SplitJulianDate instant, SolarTermRecord* out);
std::int32_t solar_term_lookup(void* context, SplitJulianDate instant, SolarTermRecord* out);

/* solar_terms_of_year: the 24 terms whose CST date falls in a civil year, in time order
 * (index 0 xiaohan first: every term of a year falls in that year).
 * Given: context; civil year 1600..2400; an array of 24 records.
 * Returns: 0; -1 for a null pointer, a foreign context or a year out of range; -2/-3. */
std::int32_t solar_terms_of_year(void* context, std::int32_t year, SolarTermRecord out[24]);

}  // namespace vorlix::chinese_calendar
