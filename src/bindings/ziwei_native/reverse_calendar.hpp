#pragma once
// NativeZiweiContext.reverse_calendar: the births within a time span whose charts put given
// stars on given branches, searched through the calendar.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "catalog/ziwei_context.hpp"

namespace vorlix::ziwei::bindings {

/* reverse_calendar: checks the gender and the number of targets, the clock mode and the birth
 * option list (in that order), then walks the span from start_utc to end_utc inside the
 * calendar's context (from virtual_time as the start's local time when the clock mode is -1)
 * under the context's ruleset and registry, and reads the lunar month of each match.
 * Returns: ([(instant, local time, lunar date dict, hour branch, rat-hour segment), ...],
 * bridge value); the dict has "year", "month", "day", "is_leap", "month_name", "month_days".
 * Errors: ValueError "invalid reverse request", "invalid Ziwei clock mode", "six birth options
 * required", "invalid Ziwei birth option"; the calendar object's errors; check_status with
 * "Ziwei reverse lookup". */
pybind11::tuple reverse_calendar(const std::shared_ptr<ZiweiContext>& context,
                                 const pybind11::object& calendar,
                                 const vorlix::SplitJulianDate& start_utc,
                                 const vorlix::SplitJulianDate& end_utc,
                                 const vorlix::CalendarDateTime& virtual_time,
                                 std::int32_t clock_mode, double clock_value, std::int32_t gender,
                                 const std::vector<std::int32_t>& birth_options,
                                 const std::vector<std::int32_t>& targets);

}  // namespace vorlix::ziwei::bindings
