#pragma once
// NativeZiweiContext.create_chart_calendar: a natal chart from a moment through the calendar.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "catalog/ziwei_context.hpp"

namespace vorlix::ziwei::bindings {

/* create_chart_calendar: checks the birth option list, the clock mode and the gender (in that
 * order), then derives the birth facts from the instant (and the virtual time when the clock
 * mode is -1) inside the calendar's context and assembles the chart under the context's
 * ruleset.
 * Returns: (NativeZiweiChart, bridge value).
 * Errors: ValueError "six birth options required", "invalid Ziwei birth option", "invalid
 * Ziwei clock mode", "invalid gender"; the calendar object's errors; check_status with
 * "Ziwei create chart". */
pybind11::tuple create_chart_calendar(const std::shared_ptr<ZiweiContext>& context,
                                      const pybind11::object& calendar,
                                      const vorlix::SplitJulianDate& instant_utc,
                                      const vorlix::CalendarDateTime& virtual_time,
                                      std::int32_t clock_mode, double clock_value,
                                      std::int32_t gender,
                                      const std::vector<std::int32_t>& birth_options);

// The context (self) and the birth's instant and local time (arguments 1 and 2) of a chart
// call, when all three are initialised objects of exactly their bound types.
struct ExactChartCall {
    const std::shared_ptr<ZiweiContext>* context = nullptr;
    const vorlix::SplitJulianDate* instant = nullptr;
    const vorlix::CalendarDateTime* local = nullptr;
};

/* exact_chart_call: fills `call` and returns true when self, args[1] and args[2] are of those
 * exact types; false otherwise (the call is then left to the registered method). */
bool exact_chart_call(PyObject* self, PyObject* const* args, ExactChartCall* call);

/* create_chart_calendar_fast: the same for a call with seven positional arguments of exact
 * types (an exact float clock value, an exact list of six ints); kNotHandled (fast_method.hpp)
 * for any other call, which the registered method then converts or refuses. */
PyObject* create_chart_calendar_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs);

}  // namespace vorlix::ziwei::bindings
