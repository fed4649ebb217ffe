// JSON text of plain data, byte for byte as json.dumps(value, ensure_ascii=False, indent=indent)
// writes it (json_writer.hpp). The json module walks such a tree in Python once an indent is
// given; this walks it in one native pass. Anything the writer leaves out (another type, a
// subclass, a non-str key, text beyond the BMP or with lone surrogates, a tree deeper than
// kMaxDepth) makes it return None, and the caller hands the value to the json module, which
// then decides.

#include <pybind11/pybind11.h>

#include "bindings/zwds_core/json_writer.hpp"
#include "bindings/zwds_core/registration.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

/* json_text: the JSON text of plain data as json.dumps(value, ensure_ascii=False,
 * indent=indent) gives it, or None where the json module must be asked instead.
 * Given: the value; the indent (None for one line, else a whole number of spaces 0..64). */
py::object json_text(const py::handle value, const py::object& indent) {
    const auto spaces = detail::indent_spaces(indent);
    if (!spaces) return py::none();
    detail::JsonWriter writer(*spaces);
    if (!writer.write(value.ptr(), 0)) return py::none();
    return writer.str();
}

}  // namespace

void register_json_text(py::module_& m) {
    m.def("json_text", &json_text, py::arg("value"), py::arg("indent"),
          "JSON text of plain data as json.dumps(value, ensure_ascii=False, indent=indent) "
          "writes it; None where the json module must write it instead.");
}

}  // namespace vorlix::ziwei::bindings::core
