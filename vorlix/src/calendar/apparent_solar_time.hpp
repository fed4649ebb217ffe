#pragma once
// Slots 20 and 21 of the calendar table: local apparent solar time from local mean solar time
// and back. Semantics and statuses are documented with ApparentFromInstantFn and
// InstantFromApparentFn in vorlix/calendar_api.hpp.

#include "vorlix/calendar_api.hpp"

namespace vorlix::chinese_calendar {

std::int32_t apparent_from_instant(void* context, SplitJulianDate mean_local, double longitude,
                                   SplitJulianDate* out);
std::int32_t instant_from_apparent(void* context, SplitJulianDate apparent_local, double longitude,
                                   SplitJulianDate* out);

}  // namespace vorlix::chinese_calendar
