/*
 * Turns Python values handed to the bindings into engine records: byte strings, packed pillars,
 * birth facts read from a dict, and an OptionSelection read from a dict of option names. Malformed
 * input surfaces as a Python exception rather than an engine status. That means a ValueError from
 * unpack_pillars, or whatever pybind11's casts and dict lookups raise.
 */
#include "bindings/conversions.hpp"

#include <pybind11/stl.h>

#include <vector>

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

// A bytearray is copied straight from its buffer with its explicit length, so embedded NUL bytes
// survive. Any other value goes through the pybind11 string cast.
std::string to_byte_string(const py::handle& value) {
    if (PyByteArray_Check(value.ptr())) {
        return std::string(PyByteArray_AS_STRING(value.ptr()),
                           static_cast<std::size_t>(PyByteArray_GET_SIZE(value.ptr())));
    }
    return value.cast<std::string>();  // str as UTF-8, bytes as they are
}

FourPillars unpack_pillars(const py::handle& value) {
    const auto packed = value.cast<std::vector<std::uint8_t>>();
    // Each byte packs 16 * stem + branch. For example, 0x66 is stem 6, branch 6 and is accepted,
    // while 0x65 fails the parity test and raises.
    if (packed.size() != 4) throw py::value_error("four pillars required");
    FourPillars pillars{};
    for (int i = 0; i < 4; ++i) {
        const Pillar pillar{static_cast<Stem>(packed[i] >> 4), static_cast<Branch>(packed[i] & 0xF)};
        if (!pillar_is_valid(pillar)) throw py::value_error("invalid pillar");
        pillars[i] = pillar;
    }
    return pillars;
}

// Only the lunar date, effective year and month, jie day and the two pillar sets are read.
// instant_utc, virtual_time and gender keep whatever the caller's facts already held.
void read_birth_facts(const py::handle& facts_dict, BirthFacts& facts) {
    const py::object facts_object = py::reinterpret_borrow<py::object>(facts_dict);
    const auto item = [&](const char* key) { return facts_object[key]; };
    facts.lunar.lunar_year = py::cast<std::int32_t>(item("lunar_year"));
    // No second year number is read from the dict; it is given the lunar year itself.
    facts.lunar.second_year_number = facts.lunar.lunar_year;
    facts.lunar.lunar_month = py::cast<std::uint8_t>(item("lunar_month"));
    facts.lunar.lunar_day = py::cast<std::uint8_t>(item("lunar_day"));
    facts.lunar.lunar_is_leap = py::cast<bool>(item("lunar_is_leap")) ? 1 : 0;
    facts.lunar.lunar_month_name = py::cast<std::uint8_t>(item("lunar_month_name"));
    facts.effective_lunar_year = py::cast<std::int32_t>(item("effective_lunar_year"));
    facts.effective_lunar_month = py::cast<std::uint8_t>(item("effective_lunar_month"));
    facts.solar_day_from_previous_jie = py::cast<std::uint16_t>(item("solar_day_from_previous_jie"));
    facts.solar_pillars = unpack_pillars(item("solar_pillars"));
    facts.lunar_pillars = unpack_pillars(item("lunar_pillars"));
}

namespace {

void read_option(const py::dict& selection, const char* key, std::string& field) {
    // dict.get gives None both for a missing key and for an explicit None, and either leaves the
    // field at its prior value.
    const py::object value = selection.attr("get")(key);
    if (!value.is_none()) field = to_byte_string(value);
}

void read_option_map(const py::dict& selection, const char* key,
                     std::unordered_map<std::string, std::string>& map) {
    py::object value = selection.attr("get")(key);
    if (value.is_none()) return;
    // A non-dict value is passed through Python's dict constructor, so a list of pairs is
    // accepted. A value dict() cannot take raises there.
    if (!PyDict_Check(value.ptr())) {
        value = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyDict_Type))(value);
    }
    for (const auto& entry : py::reinterpret_borrow<py::dict>(value)) {
        // Keys and values may each be str, bytes or bytearray. A str key and a bytes key with the
        // same bytes land on one entry, and the later one in iteration order wins.
        map[to_byte_string(entry.first)] = to_byte_string(entry.second);
    }
}

}  // namespace

// Absent or None entries leave the OptionSelection defaults untouched.
OptionSelection option_selection_from_dict(const py::dict& selection) {
    OptionSelection result;
    read_option(selection, "placement_default", result.placement_default);
    read_option(selection, "brightness_default", result.brightness_default);
    read_option(selection, "sihua_default", result.sihua_default);
    read_option(selection, "masters", result.masters);
    read_option(selection, "longevity", result.longevity);
    read_option_map(selection, "placement", result.placement);
    read_option_map(selection, "brightness", result.brightness);
    read_option_map(selection, "sihua", result.sihua);
    return result;
}

}  // namespace vorlix::ziwei::bindings
