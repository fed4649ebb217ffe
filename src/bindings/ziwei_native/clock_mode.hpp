#pragma once
// The clock arguments of the calendar-driven operations.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "engine/moments/chart_clock.hpp"

namespace vorlix::ziwei::bindings {

/* clock_from_arguments: the clock of a mode -1..2 and its value.
 * Errors: ValueError "invalid Ziwei clock mode" for another mode. The value is checked by the
 * engine. */
inline ClockSpec clock_from_arguments(std::int32_t mode, double value) {
    if (mode < kClockNone || mode > kClockApparentSolar) {
        throw pybind11::value_error("invalid Ziwei clock mode");
    }
    return ClockSpec{mode, value};
}

}  // namespace vorlix::ziwei::bindings
