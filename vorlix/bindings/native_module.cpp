// vorlix._native: the base package's value classes and the calendar function table, published
// in the "_CALENDAR_API" capsule for extension modules such as _ziwei_native.

#include <pybind11/pybind11.h>

#include "calendar/calendar_api_table.hpp"
#include "calendar_class.hpp"
#include "value_types.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_native, m, py::multiple_interpreters::not_supported()) {
    m.doc() = "Native core of the vorlix base package (stand-in): time values and the calendar";
    vorlix::bindings::register_value_types(m);
    vorlix::bindings::register_calendar_class(m);
    // The table is static and immutable, so the capsule needs no destructor.
    PyObject* capsule =
        PyCapsule_New(const_cast<vorlix::CalendarApi*>(vorlix::calendar_api_table()),
                      vorlix::kCalendarApiCapsuleName, nullptr);
    if (capsule == nullptr) throw py::error_already_set();
    m.attr("_CALENDAR_API") = py::reinterpret_steal<py::object>(capsule);
}
