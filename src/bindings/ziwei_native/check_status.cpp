/*
 * Turns a non-zero status into a Python exception by passing the label, plus the status table's
 * name, message and category, to the errors module's raiser.
 */
#include "bindings/ziwei_native/check_status.hpp"

#include <pybind11/pybind11.h>

#include "base/status_table.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

void check_status(std::int32_t status, const char* label) {
    // Status 0 means success, so the errors module is not even imported on that path.
    if (status == 0) return;
    const py::module_ errors = py::module_::import("vorlix.errors");
    const StatusInfo info = status_info(status);
    const py::object raiser = errors.attr("_raise_for_status");
    raiser(label, status, info.name, info.message, info.category);
    throw std::runtime_error("native status raiser returned without throwing");
}

}  // namespace vorlix::ziwei::bindings
