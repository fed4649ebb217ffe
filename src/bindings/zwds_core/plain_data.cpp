// The star entries of a chart's plain data, built natively: one dict per natal star, grouped by
// branch, from the chart's data and the names of one language. Nothing is computed here that
// the chart data does not already hold; this only saves the interpreter's per-item cost.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "bindings/zwds_core/registration.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

constexpr std::uint8_t kNoBranch = 0xFF;

std::string_view bytes_view(const py::bytes& value) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(value.ptr(), &data, &size) != 0) throw py::error_already_set();
    return {data, static_cast<std::size_t>(size)};
}

void set_item(const py::dict& dict, const py::str& key, PyObject* value) {
    if (PyDict_SetItem(dict.ptr(), key.ptr(), value) != 0) throw py::error_already_set();
}

/* star_entries: twelve lists (by branch) of dicts, one per natal star on a branch, in StarId
 * order: a copy of the star's fixed items (e.g. "key", "name", "category") with "brightness"
 * and "transforms" added.
 * Given: the chart data's star branches, brightness plus one and 16-bit transform masks; the
 * natal flags of the stars; per star a dict of its fixed items; the brightness keys by level
 * plus one (None first); the four kind keys and the three source keys.
 * Errors: ValueError when the sizes disagree or a branch lies above 11. */
py::list star_entries(const py::bytes& branches_bytes, const py::bytes& levels_bytes,
                      const py::bytes& masks_bytes, const py::bytes& natal_bytes,
                      const py::tuple& words, const py::tuple& brightness, const py::tuple& kinds,
                      const py::tuple& sources) {
    const std::string_view branches = bytes_view(branches_bytes);
    const std::string_view levels = bytes_view(levels_bytes);
    const std::string_view masks = bytes_view(masks_bytes);
    const std::string_view natal = bytes_view(natal_bytes);
    const std::size_t count = branches.size();
    if (levels.size() != count || masks.size() != 2 * count || natal.size() != count ||
        words.size() != count || brightness.size() != 8 || kinds.size() != 4 ||
        sources.size() != 3) {
        throw py::value_error("star entries: sizes disagree");
    }
    for (const py::handle entry : words) {
        if (!PyDict_CheckExact(entry.ptr())) {
            throw py::value_error("star entries: one dict of fixed items per star");
        }
    }
    const py::str level_key("brightness"), transforms_key("transforms"), kind_key("kind"),
        source_key("source");
    py::list result(12);
    for (std::size_t i = 0; i < 12; ++i) result[i] = py::list();
    for (std::size_t star = 0; star < count; ++star) {
        const auto branch = static_cast<std::uint8_t>(branches[star]);
        if (branch == kNoBranch || natal[star] == 0) continue;
        const auto level = static_cast<std::uint8_t>(levels[star]);
        if (branch > 11 || level > 7) throw py::value_error("star entries: value out of range");
        PyObject* fixed = PyTuple_GET_ITEM(words.ptr(), static_cast<Py_ssize_t>(star));
        std::uint16_t mask = 0;
        std::memcpy(&mask, masks.data() + 2 * star, sizeof mask);
        auto transforms = py::reinterpret_steal<py::list>(PyList_New(0));
        if (!transforms) throw py::error_already_set();
        for (int bit = 0; mask != 0 && bit < 12; ++bit) {
            if (((mask >> bit) & 1U) == 0) continue;
            py::dict transform;
            set_item(transform, kind_key, PyTuple_GET_ITEM(kinds.ptr(), bit & 3));
            set_item(transform, source_key, PyTuple_GET_ITEM(sources.ptr(), bit >> 2));
            if (PyList_Append(transforms.ptr(), transform.ptr()) != 0) {
                throw py::error_already_set();
            }
        }
        // A copy of the star's fixed items (a small dict is cloned, not rebuilt).
        auto item = py::reinterpret_steal<py::dict>(PyDict_Copy(fixed));
        if (!item) throw py::error_already_set();
        set_item(item, level_key, PyTuple_GET_ITEM(brightness.ptr(), level));
        set_item(item, transforms_key, transforms.ptr());
        if (PyList_Append(PyList_GET_ITEM(result.ptr(), branch), item.ptr()) != 0) {
            throw py::error_already_set();
        }
    }
    return result;
}

}  // namespace

void register_plain_data(py::module_& m) {
    m.def("star_entries", &star_entries, py::arg("branches"), py::arg("levels"), py::arg("masks"),
          py::arg("natal"), py::arg("words"), py::arg("brightness"), py::arg("kinds"),
          py::arg("sources"),
          "The plain-data star entries of a chart by branch (twelve lists of dicts).");
}

}  // namespace vorlix::ziwei::bindings::core
