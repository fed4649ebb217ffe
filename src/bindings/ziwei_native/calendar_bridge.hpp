#pragma once
// The process-wide reference to the base package's calendar function table.

#include <pybind11/pybind11.h>

#include "vorlix/calendar_api.hpp"

namespace vorlix::ziwei::bindings {

/* bind_calendar_bridge: imports vorlix._native, takes the table out of its "_CALENDAR_API"
 * capsule and checks its header (version 1, size 248) before keeping the pointer.
 * Errors: the import's, the attribute's and the capsule's Python errors (as
 * pybind11::error_already_set); std::runtime_error "incompatible Vorlix calendar bridge;
 * upgrade the base package" for another header. Called once by the module body. */
void bind_calendar_bridge();

// The table bound by bind_calendar_bridge; never null afterwards.
const vorlix::CalendarApi* calendar_bridge();

}  // namespace vorlix::ziwei::bindings
