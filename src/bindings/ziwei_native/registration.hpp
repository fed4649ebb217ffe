#pragma once
// The registration functions of the module's areas, called by the module body in this order.

#include <pybind11/pybind11.h>

namespace vorlix::ziwei::bindings {

void register_clock_functions(pybind11::module_& m);  // clock_time, step_clock
void register_catalog(pybind11::module_& m);          // NativeZiweiDataCatalog
void register_context(pybind11::module_& m);          // NativeZiweiContext
void register_natal_chart(pybind11::module_& m);      // NativeZiweiChart
void register_casting_chart(pybind11::module_& m);    // NativeCastingChart

}  // namespace vorlix::ziwei::bindings
