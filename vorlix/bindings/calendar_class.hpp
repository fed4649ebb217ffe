#pragma once
// Registration of vorlix._native.ChineseCalendar.

#include <pybind11/pybind11.h>

namespace vorlix::bindings {

void register_calendar_class(pybind11::module_& m);

}  // namespace vorlix::bindings
