/*
 * Converts Python arguments into engine records: byte strings, packed pillars, birth facts and
 * option selections. Birth facts have two readers. read_birth_facts goes through pybind11 casts
 * and raises on bad input. read_birth_facts_exact accepts only an exact dict of exact values and
 * returns false otherwise, leaving the caller to fall back on the converting reader. Both readers
 * look facts up through the interned key strings from facts_keys; the exact reader first walks the
 * dict in its own order and looks up the keys left over.
 */
#include "bindings/ziwei_native/conversions.hpp"

#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "bindings/ziwei_native/fast_method.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

std::string to_byte_string(const py::handle& value) {
    if (PyByteArray_Check(value.ptr())) {
        // The bytearray is copied with its explicit size, so embedded zero bytes are kept.
        return std::string(PyByteArray_AS_STRING(value.ptr()),
                           static_cast<std::size_t>(PyByteArray_GET_SIZE(value.ptr())));
    }
    return value.cast<std::string>();  // str as UTF-8, bytes as they are
}

FourPillars unpack_pillars(const py::handle& value) {
    // Every element must convert to an 8-bit unsigned int. An element out of that range raises the
    // cast error before the length check runs.
    const auto packed = value.cast<std::vector<std::uint8_t>>();
    if (packed.size() != 4) throw py::value_error("four pillars required");
    FourPillars pillars{};
    for (int i = 0; i < 4; ++i) {
        // Each byte is unpacked and validated on its own. By the header's encoding, 35 is stem 2
        // and branch 3.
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
    // The enumerator order must match kNames index by index and the reading order. kFactsKeyCount
    // sizes both arrays.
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

// The interned keys, made together on first use.
PyObject* const* facts_keys() {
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
    static bool ready = false;
    if (!ready) {
        for (int key = 0; key < kFactsKeyCount; ++key) {
            // If an intern fails, the keys already made are kept and ready stays false. The next
            // call then retries only the missing entries.
            if (interned[key] == nullptr) {
                interned[key] = PyUnicode_InternFromString(kNames[key]);
                if (interned[key] == nullptr) throw py::error_already_set();
            }
        }
        ready = true;
    }
    return interned;
}

PyObject* facts_key(FactsKey key) { return facts_keys()[key]; }

py::object facts_item(const py::handle& facts, FactsKey key) {
    // PyObject_GetItem works on any mapping. A missing key sets KeyError, which error_already_set
    // carries, and the new reference is stolen so it is released once.
    PyObject* value = PyObject_GetItem(facts.ptr(), facts_key(key));
    if (value == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(value);
}

}  // namespace

// Fields are written as they are read, so an exception part way leaves facts partly filled.
void read_birth_facts(const py::handle& facts_dict, BirthFacts& facts) {
    const auto item = [&](FactsKey key) { return facts_item(facts_dict, key); };
    facts.lunar.lunar_year = py::cast<std::int32_t>(item(kLunarYear));
    // Both readers set second_year_number equal to lunar_year.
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

// The values of the ten facts keys in an exact dict (borrowed), nullptr for a key it lacks, with
// no error set. A dict whose first entries hold the keys in reading order (the order callers
// write them in) is read in one pass; the keys from the first one out of order are looked up.
using FactsValues = std::array<PyObject*, kFactsKeyCount>;

FactsValues facts_values(PyObject* facts) {
    FactsValues values{};
    PyObject* const* const keys = facts_keys();
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    int k = 0;
    // A key is matched by identity, which works because callers' literal keys are usually the
    // interned objects. k is tested first so no extra entry is consumed. For example, if the third
    // entry is some other key, the pass stops at k = 2 and keys 2 to 9 are looked up by hash.
    while (k < kFactsKeyCount && PyDict_Next(facts, &position, &key, &value) && key == keys[k]) {
        values[static_cast<std::size_t>(k++)] = value;
    }
    for (; k < kFactsKeyCount; ++k) {
        // A key that is equal but not identical is still found here, only more slowly.
        value = PyDict_GetItemWithError(facts, keys[k]);
        if (value == nullptr) PyErr_Clear();  // the converting read raises it again
        values[static_cast<std::size_t>(k)] = value;
    }
    return values;
}

bool exact_fact(const FactsValues& facts, FactsKey key, long low, long high, long* out) {
    // An absent value is a plain false, the same as a value out of range.
    PyObject* value = facts[key];
    return value != nullptr && detail::exact_int(value, low, high, out);
}

// Four valid packed pillars from an exact list of four exact ints; false otherwise.
bool exact_pillars(const FactsValues& facts, FactsKey key, FourPillars& pillars) {
    PyObject* list = facts[key];
    // Only an exact list of exactly four entries qualifies; tuples and other sequences go to
    // unpack_pillars instead.
    if (list == nullptr || !PyList_CheckExact(list) || PyList_GET_SIZE(list) != 4) return false;
    for (Py_ssize_t i = 0; i < 4; ++i) {
        long packed = 0;
        // The 0 to 255 range check comes first, so the cast to an 8-bit value below never wraps.
        if (!detail::exact_int(PyList_GET_ITEM(list, i), 0, 255, &packed)) return false;
        const Pillar pillar = unpack_pillar(static_cast<std::uint8_t>(packed));
        if (!pillar_is_valid(pillar)) return false;
        pillars[static_cast<std::size_t>(i)] = pillar;
    }
    return true;
}

}  // namespace

bool read_birth_facts_exact(PyObject* facts_dict, BirthFacts& facts) {
    // Dict subclasses are declined, because their lookups may run Python code that PyDict_Next and
    // the raw lookups would bypass.
    if (!PyDict_CheckExact(facts_dict)) return false;
    const FactsValues values = facts_values(facts_dict);
    constexpr long kInt32Min = std::numeric_limits<std::int32_t>::min();
    constexpr long kInt32Max = std::numeric_limits<std::int32_t>::max();
    long year = 0, month = 0, day = 0, month_name = 0, effective_year = 0, effective_month = 0;
    long days = 0;
    if (!exact_fact(values, kLunarYear, kInt32Min, kInt32Max, &year) ||
        !exact_fact(values, kLunarMonth, 0, 255, &month) ||
        !exact_fact(values, kLunarDay, 0, 255, &day)) {
        return false;
    }
    PyObject* leap = values[kLunarIsLeap];
    // An identity comparison with the two bool singletons means the ints 0 and 1 are declined here
    // and left to the converting reader.
    if (leap != Py_True && leap != Py_False) return false;
    FourPillars solar{};
    FourPillars lunar{};
    if (!exact_fact(values, kLunarMonthName, 0, 255, &month_name) ||
        !exact_fact(values, kEffectiveLunarYear, kInt32Min, kInt32Max, &effective_year) ||
        !exact_fact(values, kEffectiveLunarMonth, 0, 255, &effective_month) ||
        !exact_fact(values, kSolarDayFromPreviousJie, 0, 65535, &days) ||
        !exact_pillars(values, kSolarPillars, solar) ||
        !exact_pillars(values, kLunarPillars, lunar)) {
        return false;
    }
    // Every check passed before this point, so a false return above leaves facts untouched.
    facts.lunar.lunar_year = static_cast<std::int32_t>(year);
    facts.lunar.second_year_number = facts.lunar.lunar_year;
    facts.lunar.lunar_month = static_cast<std::uint8_t>(month);
    facts.lunar.lunar_day = static_cast<std::uint8_t>(day);
    facts.lunar.lunar_is_leap = leap == Py_True ? 1 : 0;
    facts.lunar.lunar_month_name = static_cast<std::uint8_t>(month_name);
    facts.effective_lunar_year = static_cast<std::int32_t>(effective_year);
    facts.effective_lunar_month = static_cast<std::uint8_t>(effective_month);
    facts.solar_day_from_previous_jie = static_cast<std::uint16_t>(days);
    facts.solar_pillars = solar;
    facts.lunar_pillars = lunar;
    return true;
}

namespace {

void read_option(const py::dict& selection, const char* key, std::string& field) {
    // get returns None both for an absent key and for an explicit None, so both leave the field as
    // it is.
    const py::object value = selection.attr("get")(key);
    if (!value.is_none()) field = to_byte_string(value);
}

void read_option_map(const py::dict& selection, const char* key,
                     std::unordered_map<std::string, std::string>& map) {
    py::object value = selection.attr("get")(key);
    if (value.is_none()) return;
    if (!PyDict_Check(value.ptr())) {
        // A non-dict value is turned into a dict by calling the dict type, so a list of pairs
        // works. A value dict cannot take raises its TypeError.
        value =
            py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyDict_Type))(value);
    }
    for (const auto& entry : py::reinterpret_borrow<py::dict>(value)) {
        // Keys are compared after byte conversion, so the later entry wins. For example, str "a"
        // and bytes b"a" both land in "a".
        map[to_byte_string(entry.first)] = to_byte_string(entry.second);
    }
}

}  // namespace

// The six string options are read first, then the four maps, each through the selection's get.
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
