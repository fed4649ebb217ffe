#pragma once
// The casting method of NativeZiweiContext, defined beside the NativeCastingChart class it
// returns.

#include <pybind11/pybind11.h>

#include <memory>

#include "bindings/ziwei_native/chart_objects.hpp"

namespace vorlix::ziwei::bindings {

/* cast_chart: ZiweiContext.casting(method, source, gender, chart_mode, bureau).
 * Raises ValueError "invalid casting options" for gender outside 0..1, chart_mode outside 0..2,
 * bureau outside -1..4 or a bureau other than -1 with a method other than 0, before anything
 * else; then ValueError "invalid casting method" for a method outside 0..3. The source is a
 * mapping of the five inputs (method 0, converted with dict() when it is not a dict), an
 * unsigned 32-bit casting number (1), a str, bytes or bytearray of digits (2), or ignored (3).
 * An engine failure raises through check_status with "ZiweiContext.casting". */
CastingChartObject cast_chart(const std::shared_ptr<ZiweiContext>& context, int method,
                              const pybind11::object& source, int gender, int chart_mode,
                              int bureau);

/* casting_fast: the same for a call with five positional arguments whose method, gender,
 * chart_mode and bureau are exact ints; kNotHandled (fast_method.hpp) for any other call,
 * which the registered method then converts or refuses. */
PyObject* casting_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs);

}  // namespace vorlix::ziwei::bindings
