// A chart's JSON text written straight from its data: the same text as the json module gives
// for the chart's plain-data dict (plain_data.cpp builds that dict), without building the
// palaces and their star entries, which are most of it, as Python objects first.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "bindings/zwds_core/json_writer.hpp"
#include "bindings/zwds_core/plain_chart.hpp"
#include "bindings/zwds_core/registration.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

using detail::JsonWriter;

// The names a chart's palaces are written with, in one language; sizes checked once.
struct PalaceWords {
    py::tuple star_words;  // per star (key, name, category key)
    py::tuple brightness;  // by level plus one, None first
    py::tuple kinds;       // the four transform kinds
    py::tuple sources;     // the three transform sources
    py::tuple palace_keys, palace_names, branch_keys, stem_keys;
};

// The palace layout of a chart: branches from the life palace on, stems by branch, the body
// palace's branch, the bureau code, the decades' direction, the chart year of the birth (None
// for a casting chart) and the small-limit ages by branch.
struct PalaceLayout {
    std::string_view branches, stems;
    int body, bureau, direction;
    py::object birth_year;
    py::tuple ages;
};

PyObject* item_of(const py::tuple& tuple, std::size_t index) {
    return PyTuple_GET_ITEM(tuple.ptr(), static_cast<Py_ssize_t>(index));
}

// One star entry: "key", "name", "category", "brightness", "transforms" ({"kind", "source"}).
bool write_star(JsonWriter& out, const detail::ChartStars& stars, std::size_t star,
                const PalaceWords& words, int depth) {
    PyObject* fixed = item_of(words.star_words, star);
    if (!PyTuple_CheckExact(fixed) || PyTuple_GET_SIZE(fixed) != 3) return false;
    out.open(u'{');
    static constexpr const char* kFixed[] = {"key", "name", "category"};
    for (Py_ssize_t i = 0; i < 3; ++i) {
        out.key(kFixed[i], i == 0, depth);
        if (!out.write(PyTuple_GET_ITEM(fixed, i), depth + 1)) return false;
    }
    out.key("brightness", false, depth);
    if (!out.write(item_of(words.brightness, stars.level(star)), depth + 1)) return false;
    out.key("transforms", false, depth);
    const std::uint16_t mask = stars.transforms(star);
    if (mask == 0) {
        out.literal("[]");
    } else {
        out.open(u'[');
        bool first = true;
        for (int bit = 0; bit < 12; ++bit) {
            if (((mask >> bit) & 1U) == 0) continue;
            out.item_start(first, depth + 1);
            first = false;
            out.open(u'{');
            out.key("kind", true, depth + 2);
            if (!out.write(item_of(words.kinds, bit & 3), depth + 3)) return false;
            out.key("source", false, depth + 2);
            if (!out.write(item_of(words.sources, bit >> 2), depth + 3)) return false;
            out.close(depth + 2, u'}');
        }
        out.close(depth + 1, u']');
    }
    out.close(depth, u'}');
    return true;
}

// The natal stars on one branch, in StarId order.
bool write_stars(JsonWriter& out, const detail::ChartStars& stars, std::uint8_t branch,
                 const PalaceWords& words, int depth) {
    bool first = true;
    for (std::size_t star = 0; star < stars.count(); ++star) {
        if (stars.natal_branch(star) != branch) continue;
        if (first) out.open(u'[');
        out.item_start(first, depth);
        first = false;
        if (!write_star(out, stars, star, words, depth + 1)) return false;
    }
    if (first) return out.literal("[]");
    out.close(depth, u']');
    return true;
}

void write_number_item(JsonWriter& out, const char* key, long long number, bool first,
                       int depth) {
    out.key(key, first, depth);
    out.integer(number);
}

bool write_palace(JsonWriter& out, std::size_t index, const PalaceLayout& layout,
                  const detail::ChartStars& stars, const PalaceWords& words, int depth) {
    const auto branch = static_cast<std::uint8_t>(layout.branches[index]);
    const auto stem = branch < 12 ? static_cast<std::uint8_t>(layout.stems[branch]) : 0xFF;
    if (branch > 11 || stem > 9) throw py::value_error("chart JSON: value out of range");
    out.open(u'{');
    write_number_item(out, "index", static_cast<long long>(index), true, depth);
    const std::pair<const char*, PyObject*> names[] = {
        {"key", item_of(words.palace_keys, index)},
        {"name", item_of(words.palace_names, index)},
        {"branch", item_of(words.branch_keys, branch)},
        {"stem", item_of(words.stem_keys, stem)}};
    for (const auto& [key, value] : names) {
        out.key(key, false, depth);
        if (!out.write(value, depth + 1)) return false;
    }
    out.key("is_body_palace", false, depth);
    out.literal(branch == layout.body ? "true" : "false");

    const auto life = static_cast<std::uint8_t>(layout.branches[0]);
    const detail::PalaceDecade decade =
        detail::palace_decade(branch, life, layout.direction, layout.bureau);
    out.key("decade", false, depth);
    out.open(u'{');
    write_number_item(out, "index", decade.index, true, depth + 1);
    write_number_item(out, "start_age", decade.start_age, false, depth + 1);
    write_number_item(out, "end_age", decade.start_age + 9, false, depth + 1);
    if (layout.birth_year.is_none()) {
        out.key("start_year", false, depth + 1);
        out.literal("null");
        out.key("end_year", false, depth + 1);
        out.literal("null");
    } else {
        const long year = layout.birth_year.cast<long>();
        write_number_item(out, "start_year", year + decade.start_age - 1, false, depth + 1);
        write_number_item(out, "end_year", year + decade.start_age + 8, false, depth + 1);
    }
    out.close(depth + 1, u'}');

    out.key("small_limit_ages", false, depth);
    if (!out.write(item_of(layout.ages, branch), depth + 1)) return false;
    out.key("stars", false, depth);
    if (!write_stars(out, stars, branch, words, depth + 1)) return false;
    out.close(depth, u'}');
    return true;
}

/* chart_json: a chart's JSON text as json.dumps(dict, ensure_ascii=False, indent=indent)
 * gives it for its plain-data dict: the items of `head`, then "palaces" (the twelve palaces
 * from the life palace on, as chart_palaces and star_entries build them), then the items of
 * `tail`. None where the json module must be asked instead (see json_text).
 * Given: the two dicts of plain data; the arguments of star_entries with, per star, the tuple
 * (key, name, category key) in place of its dict; the arguments of chart_palaces but the
 * stars; the indent (None for one line, else 0..64 spaces).
 * Errors: ValueError when a size disagrees or a code lies out of range. */
py::object chart_json(const py::dict& head, const py::dict& tail, const py::bytes& star_branches,
                      const py::bytes& levels, const py::bytes& masks, const py::bytes& natal,
                      const py::tuple& star_words, const py::tuple& brightness,
                      const py::tuple& kinds, const py::tuple& sources,
                      const py::bytes& palace_branches, const py::bytes& stems, int body,
                      int bureau, int direction, const py::object& birth_year,
                      const py::tuple& ages, const py::tuple& palace_keys,
                      const py::tuple& palace_names, const py::tuple& branch_keys,
                      const py::tuple& stem_keys, const py::object& indent) {
    const detail::ChartStars stars(star_branches, levels, masks, natal);
    const PalaceWords words{star_words,  brightness,   kinds,       sources,
                            palace_keys, palace_names, branch_keys, stem_keys};
    const PalaceLayout layout{detail::bytes_view(palace_branches),
                              detail::bytes_view(stems),
                              body,
                              bureau,
                              direction,
                              birth_year,
                              ages};
    if (star_words.size() != stars.count() || brightness.size() != 8 || kinds.size() != 4 ||
        sources.size() != 3 || layout.branches.size() != 12 || layout.stems.size() != 12 ||
        ages.size() != 12 || palace_keys.size() != 12 || palace_names.size() != 12 ||
        branch_keys.size() != 12 || stem_keys.size() != 10 || (direction != 1 && direction != -1) ||
        bureau < 0 || bureau > 4) {
        throw py::value_error("chart JSON: sizes disagree");
    }
    const auto spaces = detail::indent_spaces(indent);
    if (!spaces) return py::none();
    JsonWriter out(*spaces);
    out.open(u'{');
    if (!out.members(head.ptr(), 0, true)) return py::none();
    out.key("palaces", PyDict_GET_SIZE(head.ptr()) == 0, 0);
    out.open(u'[');
    for (std::size_t index = 0; index < 12; ++index) {
        out.item_start(index == 0, 1);
        if (!write_palace(out, index, layout, stars, words, 2)) return py::none();
    }
    out.close(1, u']');
    if (!out.members(tail.ptr(), 0, false)) return py::none();
    out.close(0, u'}');
    return out.str();
}

}  // namespace

void register_chart_json(py::module_& m) {
    m.def("chart_json", &chart_json, py::arg("head"), py::arg("tail"), py::arg("star_branches"),
          py::arg("levels"), py::arg("masks"), py::arg("natal"), py::arg("star_words"),
          py::arg("brightness"), py::arg("kinds"), py::arg("sources"),
          py::arg("palace_branches"), py::arg("stems"), py::arg("body"), py::arg("bureau"),
          py::arg("direction"), py::arg("birth_year"), py::arg("ages"), py::arg("palace_keys"),
          py::arg("palace_names"), py::arg("branch_keys"), py::arg("stem_keys"),
          py::arg("indent"),
          "A chart's JSON text from its data, as the json module writes its plain-data dict; "
          "None where the json module must write it instead.");
}

}  // namespace vorlix::ziwei::bindings::core
