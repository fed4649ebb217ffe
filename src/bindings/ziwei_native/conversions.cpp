#include "bindings/ziwei_native/conversions.hpp"

#include <pybind11/stl.h>

#include <vector>

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

std::string to_byte_string(const py::handle& value) {
    if (PyByteArray_Check(value.ptr())) {
        return std::string(PyByteArray_AS_STRING(value.ptr()),
                           static_cast<std::size_t>(PyByteArray_GET_SIZE(value.ptr())));
    }
    return value.cast<std::string>();  // str as UTF-8, bytes as they are
}

FourPillars unpack_pillars(const py::handle& value) {
    const auto packed = value.cast<std::vector<std::uint8_t>>();
    if (packed.size() != 4) throw py::value_error("four pillars required");
    FourPillars pillars{};
    for (int i = 0; i < 4; ++i) {
        const Pillar pillar = unpack_pillar(packed[i]);
        if (!pillar_is_valid(pillar)) throw py::value_error("invalid pillar");
        pillars[i] = pillar;
    }
    return pillars;
}

namespace {

// The ten facts keys, in reading order, as interned strings made on first use and kept for the
// life of the process: every chart reads them, and building ten new strings per chart costs
// more than the reads themselves.
enum FactsKey {
    kLunarYear,
    kLunarMonth,
    kLunarDay,
    kLunarIsLeap,
    kLunarMonthName,
    kEffectiveLunarYear,
    kEffectiveLunarMonth,
    kSolarDayFromPreviousJie,
    kSolarPillars,
    kLunarPillars,
    kFactsKeyCount
};

py::object facts_item(const py::handle& facts, FactsKey key) {
    static constexpr const char* kNames[kFactsKeyCount] = {"lunar_year",
                                                           "lunar_month",
                                                           "lunar_day",
                                                           "lunar_is_leap",
                                                           "lunar_month_name",
                                                           "effective_lunar_year",
                                                           "effective_lunar_month",
                                                           "solar_day_from_previous_jie",
                                                           "solar_pillars",
                                                           "lunar_pillars"};
    static PyObject* interned[kFactsKeyCount] = {};
    if (interned[key] == nullptr) {
        interned[key] = PyUnicode_InternFromString(kNames[key]);
        if (interned[key] == nullptr) throw py::error_already_set();
    }
    PyObject* value = PyObject_GetItem(facts.ptr(), interned[key]);
    if (value == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
}

}  // namespace

void read_birth_facts(const py::handle& facts_dict, BirthFacts& facts) {
    const auto item = [&](FactsKey key) { return facts_item(facts_dict, key); };
    facts.lunar.lunar_year = py::cast<std::int32_t>(item(kLunarYear));
    facts.lunar.second_year_number = facts.lunar.lunar_year;
    facts.lunar.lunar_month = py::cast<std::uint8_t>(item(kLunarMonth));
    facts.lunar.lunar_day = py::cast<std::uint8_t>(item(kLunarDay));
    facts.lunar.lunar_is_leap = py::cast<bool>(item(kLunarIsLeap)) ? 1 : 0;
    facts.lunar.lunar_month_name = py::cast<std::uint8_t>(item(kLunarMonthName));
    facts.effective_lunar_year = py::cast<std::int32_t>(item(kEffectiveLunarYear));
    facts.effective_lunar_month = py::cast<std::uint8_t>(item(kEffectiveLunarMonth));
    facts.solar_day_from_previous_jie = py::cast<std::uint16_t>(item(kSolarDayFromPreviousJie));
    facts.solar_pillars = unpack_pillars(item(kSolarPillars));
    facts.lunar_pillars = unpack_pillars(item(kLunarPillars));
}

namespace {

void read_option(const py::dict& selection, const char* key, std::string& field) {
    const py::object value = selection.attr("get")(key);
    if (!value.is_none()) field = to_byte_string(value);
}

void read_option_map(const py::dict& selection, const char* key,
                     std::unordered_map<std::string, std::string>& map) {
    py::object value = selection.attr("get")(key);
    if (value.is_none()) return;
    if (!PyDict_Check(value.ptr())) {
        value =
            py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyDict_Type))(value);
    }
    for (const auto& entry : py::reinterpret_borrow<py::dict>(value)) {
        map[to_byte_string(entry.first)] = to_byte_string(entry.second);
    }
}

}  // namespace

OptionSelection option_selection_from_dict(const py::dict& selection) {
    OptionSelection result;
    read_option(selection, "placement_default", result.placement_default);
    read_option(selection, "brightness_default", result.brightness_default);
    read_option(selection, "sihua_default", result.sihua_default);
    read_option(selection, "masters", result.masters);
    read_option(selection, "longevity", result.longevity);
    read_option(selection, "patterns_default", result.patterns_default);
    read_option_map(selection, "placement", result.placement);
    read_option_map(selection, "brightness", result.brightness);
    read_option_map(selection, "sihua", result.sihua);
    read_option_map(selection, "patterns", result.patterns);
    return result;
}

}  // namespace vorlix::ziwei::bindings
