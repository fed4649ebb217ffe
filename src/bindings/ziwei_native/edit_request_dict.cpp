/*
 * Reads the modify methods' overrides dict into an EditRequest. Every key that is absent or None
 * gives -1.
 */
#include "bindings/ziwei_native/edit_request_dict.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

EditRequest edit_request_from_dict(const py::dict& overrides) {
    const py::object get = overrides.attr("get");
    // get is looked up once and reused for all six reads, so a dict subclass's own get is the one
    // called.
    const auto read = [&](const char* key) -> std::int32_t {
        const py::object value = get(key);
        return value.is_none() ? -1 : py::cast<std::int32_t>(value);
    };
    EditRequest request;
    request.inputs.year_stem = read("year_stem");
    request.inputs.year_branch = read("year_branch");
    request.inputs.month = read("month");
    request.inputs.day = read("day");
    request.inputs.hour_branch = read("hour_branch");
    request.update_bureau = read("update_bureau");
    return request;
}

}  // namespace vorlix::ziwei::bindings
