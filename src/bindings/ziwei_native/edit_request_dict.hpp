#pragma once
// Reading the overrides dict of the chart classes' modify methods.

#include <pybind11/pybind11.h>

#include "engine/casting/edit_request.hpp"

namespace vorlix::ziwei::bindings {

/* edit_request_from_dict: the six keys "year_stem", "year_branch", "month", "day",
 * "hour_branch", "update_bureau", read in this order through the dict's get method; a missing
 * key or None gives -1, any other value is converted to a signed 32-bit int (True is 1) and a
 * value that does not convert raises the binding's cast error. Other keys are ignored; ranges
 * are checked by the engine. */
EditRequest edit_request_from_dict(const pybind11::dict& overrides);

}  // namespace vorlix::ziwei::bindings
