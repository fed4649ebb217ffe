#pragma once
// Registration of the base package's value classes in vorlix._native.

#include <pybind11/pybind11.h>

#include "vorlix/calendar_api.hpp"

namespace vorlix::bindings {

void register_value_types(pybind11::module_& m);

}  // namespace vorlix::bindings
