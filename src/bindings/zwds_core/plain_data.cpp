// A chart's plain data built natively: the star entries, one dict per natal star grouped by
// branch, and the palace dicts around them, from the chart's data and the names of one
// language. Beyond counting the decades' ages, nothing is computed here that the chart data
// does not already hold; this only saves the interpreter's per-item cost.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "bindings/zwds_core/plain_chart.hpp"
#include "bindings/zwds_core/registration.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

using detail::bytes_view;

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
    const detail::ChartStars chart_stars(branches_bytes, levels_bytes, masks_bytes, natal_bytes);
    const std::size_t count = chart_stars.count();
    if (words.size() != count || brightness.size() != 8 || kinds.size() != 4 ||
        sources.size() != 3) {
        throw py::value_error("star entries: sizes disagree");
    }
    for (std::size_t star = 0; star < count; ++star) {
        if (!PyDict_CheckExact(PyTuple_GET_ITEM(words.ptr(), static_cast<Py_ssize_t>(star)))) {
            throw py::value_error("star entries: one dict of fixed items per star");
        }
    }
    const py::str level_key("brightness"), transforms_key("transforms"), kind_key("kind"),
        source_key("source");
    py::list result(12);
    for (std::size_t i = 0; i < 12; ++i) result[i] = py::list();
    for (std::size_t star = 0; star < count; ++star) {
        const std::uint8_t branch = chart_stars.natal_branch(star);
        if (branch == detail::kNoBranch) continue;
        PyObject* fixed = PyTuple_GET_ITEM(words.ptr(), static_cast<Py_ssize_t>(star));
        const std::uint16_t mask = chart_stars.transforms(star);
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
        set_item(item, level_key, PyTuple_GET_ITEM(brightness.ptr(), chart_stars.level(star)));
        set_item(item, transforms_key, transforms.ptr());
        if (PyList_Append(PyList_GET_ITEM(result.ptr(), branch), item.ptr()) != 0) {
            throw py::error_already_set();
        }
    }
    return result;
}


// A new dict with room for `count` items, so that filling it never resizes it.
py::dict presized_dict(Py_ssize_t count) {
    PyObject* dict = _PyDict_NewPresized(count);
    if (dict == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::dict>(dict);
}

void set_item(const py::dict& dict, const py::str& key, const py::handle value) {
    set_item(dict, key, value.ptr());
}

// An item of a tuple whose size the caller has checked (borrowed).
PyObject* item_of(const py::tuple& tuple, std::size_t index) {
    return PyTuple_GET_ITEM(tuple.ptr(), static_cast<Py_ssize_t>(index));
}

py::object int_object(long value) {
    PyObject* number = PyLong_FromLong(value);
    if (number == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(number);
}

/* chart_palaces: the twelve palace dicts of a chart's plain data, from the life palace on:
 * "index", "key", "name", "branch", "stem", "is_body_palace", "decade" (index, start and end
 * age, start and end year), "small_limit_ages" and "stars".
 * Given: the palace branches (12 bytes, life palace first) and the palace stems by branch (12
 * bytes); the body palace's branch; the bureau code; the decades' direction (+1 or -1); the
 * chart year of the birth (None for a casting chart); the small-limit ages of each branch; the
 * star entries by branch (star_entries); the palace keys and names by index, the branch keys
 * and the stem keys.
 * Errors: ValueError when a size disagrees or a code lies out of range. */
py::list chart_palaces(const py::bytes& branches_bytes, const py::bytes& stems_bytes, int body,
                       int bureau, int direction, const py::object& birth_year,
                       const py::tuple& ages, const py::list& stars, const py::tuple& palace_keys,
                       const py::tuple& palace_names, const py::tuple& branch_keys,
                       const py::tuple& stem_keys) {
    const std::string_view branches = bytes_view(branches_bytes);
    const std::string_view stems = bytes_view(stems_bytes);
    if (branches.size() != 12 || stems.size() != 12 || ages.size() != 12 || stars.size() != 12 ||
        palace_keys.size() != 12 || palace_names.size() != 12 || branch_keys.size() != 12 ||
        stem_keys.size() != 10 || (direction != 1 && direction != -1) || bureau < 0 ||
        bureau > 4) {
        throw py::value_error("chart palaces: sizes disagree");
    }
    const bool with_years = !birth_year.is_none();
    const long year = with_years ? birth_year.cast<long>() : 0;
    const py::str index_key("index"), key_key("key"), name_key("name"), branch_key("branch"),
        stem_key("stem"), body_key("is_body_palace"), decade_key("decade"),
        start_age_key("start_age"), end_age_key("end_age"), start_year_key("start_year"),
        end_year_key("end_year"), ages_key("small_limit_ages"), stars_key("stars");
    const auto life = static_cast<std::uint8_t>(branches[0]);
    py::list palaces(12);
    for (std::size_t index = 0; index < 12; ++index) {
        const auto branch = static_cast<std::uint8_t>(branches[index]);
        const auto stem = branch < 12 ? static_cast<std::uint8_t>(stems[branch]) : 0xFF;
        if (branch > 11 || stem > 9) throw py::value_error("chart palaces: value out of range");
        const detail::PalaceDecade on = detail::palace_decade(branch, life, direction, bureau);
        const long start_age = on.start_age;
        py::dict decade = presized_dict(5);
        set_item(decade, index_key, int_object(on.index));
        set_item(decade, start_age_key, int_object(start_age));
        set_item(decade, end_age_key, int_object(start_age + 9));
        set_item(decade, start_year_key,
                 with_years ? int_object(year + start_age - 1) : py::object(py::none()));
        set_item(decade, end_year_key,
                 with_years ? int_object(year + start_age + 8) : py::object(py::none()));
        py::dict palace = presized_dict(9);
        set_item(palace, index_key, int_object(static_cast<long>(index)));
        set_item(palace, key_key, item_of(palace_keys, index));
        set_item(palace, name_key, item_of(palace_names, index));
        set_item(palace, branch_key, item_of(branch_keys, branch));
        set_item(palace, stem_key, item_of(stem_keys, stem));
        set_item(palace, body_key, branch == body ? Py_True : Py_False);
        set_item(palace, decade_key, decade);
        const py::object branch_ages =
            py::reinterpret_steal<py::object>(PySequence_List(item_of(ages, branch)));
        if (!branch_ages) throw py::error_already_set();
        set_item(palace, ages_key, branch_ages);
        set_item(palace, stars_key, PyList_GET_ITEM(stars.ptr(), static_cast<Py_ssize_t>(branch)));
        palaces[index] = std::move(palace);
    }
    return palaces;
}

}  // namespace

void register_plain_data(py::module_& m) {
    m.def("star_entries", &star_entries, py::arg("branches"), py::arg("levels"), py::arg("masks"),
          py::arg("natal"), py::arg("words"), py::arg("brightness"), py::arg("kinds"),
          py::arg("sources"),
          "The plain-data star entries of a chart by branch (twelve lists of dicts).");
    m.def("chart_palaces", &chart_palaces, py::arg("branches"), py::arg("stems"), py::arg("body"),
          py::arg("bureau"), py::arg("direction"), py::arg("birth_year"), py::arg("ages"),
          py::arg("stars"), py::arg("palace_keys"), py::arg("palace_names"),
          py::arg("branch_keys"), py::arg("stem_keys"),
          "The twelve palace dicts of a chart's plain data, from the life palace on.");
}

}  // namespace vorlix::ziwei::bindings::core
