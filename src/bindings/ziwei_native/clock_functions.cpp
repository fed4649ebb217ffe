// The module functions clock_time and step_clock: the chart clock through the calendar.

#include <pybind11/pybind11.h>

#include <stdexcept>

#include "bindings/ziwei_native/clock_mode.hpp"
#include "bindings/ziwei_native/registration.hpp"
#include "bindings/ziwei_native/run_with_calendar.hpp"
#include "engine/moments/clock_navigation.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

// The value argument as a base-package value. pybind11's dispatcher takes a reference-cast
// error (None) for a failed overload and would report it as a TypeError; it is passed on as
// the RuntimeError it is, like any other failed cast of the value.
template <typename Value>
Value cast_value(const py::object& value) {
    try {
        return value.cast<Value>();
    } catch (const py::reference_cast_error& error) {
        throw std::runtime_error(error.what());
    }
}

py::tuple clock_time(const py::object& calendar, bool from_local, const py::object& value,
                     std::int32_t clock_mode, double clock_value) {
    const ClockSpec clock = clock_from_arguments(clock_mode, clock_value);
    if (clock.mode == kClockNone) throw py::value_error("explicit clock required");
    if (from_local) {
        const auto local_time = cast_value<vorlix::CalendarDateTime>(value);
        vorlix::SplitJulianDate instant;
        const std::uint32_t bridge_value =
            run_with_calendar(calendar, "Ziwei chart time", [&](const CalendarLink& link) {
                return instant_of_local_time(link, clock, local_time, &instant);
            });
        return py::make_tuple(instant, bridge_value);
    }
    const auto instant = cast_value<vorlix::SplitJulianDate>(value);
    vorlix::CalendarDateTime local_time;
    const std::uint32_t bridge_value =
        run_with_calendar(calendar, "Ziwei chart time", [&](const CalendarLink& link) {
            return local_time_of_instant(link, clock, instant, &local_time);
        });
    return py::make_tuple(local_time, bridge_value);
}

py::tuple step_clock(const py::object& calendar, const vorlix::SplitJulianDate& instant_utc,
                     const vorlix::CalendarDateTime& virtual_time, std::int32_t clock_mode,
                     double clock_value, bool by_double_hour, std::int32_t rat_hour_mode,
                     std::int32_t direction) {
    const ClockSpec clock = clock_from_arguments(clock_mode, clock_value);
    ClockMoment moment;
    const std::uint32_t bridge_value =
        run_with_calendar(calendar, "Ziwei clock navigation", [&](const CalendarLink& link) {
            return by_double_hour
                       ? step_by_double_hour(link, instant_utc, virtual_time, clock, rat_hour_mode,
                                             direction, &moment)
                       : step_by_day(link, instant_utc, virtual_time, clock, direction, &moment);
        });
    return py::make_tuple(moment.instant, moment.local_time, static_cast<int>(moment.segment),
                          bridge_value);
}

}  // namespace

void register_clock_functions(py::module_& m) {
    m.def("clock_time", &clock_time);
    m.def("step_clock", &step_clock);
}

}  // namespace vorlix::ziwei::bindings
