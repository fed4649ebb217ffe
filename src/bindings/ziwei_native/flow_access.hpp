#pragma once
// NativeZiweiChart's flow methods: setting flows from the calendar or from explicit period
// values, shortening the list, and reading its layers.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "bindings/ziwei_native/chart_objects.hpp"

namespace vorlix::ziwei::bindings {

/* set_flow_calendar: stacks layers 0..deepest_level for a target moment.
 * Errors, in this order: ValueError "invalid Ziwei flow options" for month_basis,
 * childhood_mode or month_count_mode outside 0..1, rat_hour_mode outside 0..2 or deepest_level
 * outside 0..4; ValueError "invalid Ziwei clock mode"; then the calendar protocol with the
 * label "Ziwei set flow". The chart's flow list is replaced only on success.
 * Returns: (limits dict, bridge value). */
pybind11::tuple set_flow_calendar(NatalChartObject& self, const pybind11::object& calendar,
                                  const vorlix::SplitJulianDate& instant_utc,
                                  const vorlix::CalendarDateTime& virtual_time,
                                  std::int32_t clock_mode, double clock_value,
                                  std::int32_t month_basis, std::int32_t rat_hour_mode,
                                  std::int32_t childhood_mode, std::int32_t month_count_mode,
                                  std::int32_t deepest_level);

/* oracle_limits: the limits and five flow layers of explicitly given period values.
 * Given: a sequence of 25 integers (ValueError "invalid limit oracle record" otherwise); read:
 * [1] birth year, [2] target year, [13] month, [14] month sequence, [15] leap flag, [18] day,
 * [19] day stem, [22] hour branch, [23] hour stem.
 * Errors: each period step checked with its "oracle ..." label; the layers with "oracle
 * layer". The chart's flow list is replaced only when every layer was built.
 * Returns: the limits dict. */
pybind11::dict oracle_limits(NatalChartObject& self, const pybind11::object& record);

// Registers the flow methods on the NativeZiweiChart class, in their public order.
void register_flow_methods(
    pybind11::class_<NatalChartObject, std::shared_ptr<NatalChartObject>>& chart_class);

}  // namespace vorlix::ziwei::bindings
