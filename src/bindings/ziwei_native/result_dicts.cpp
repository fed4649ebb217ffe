/*
 * Turns engine results into the Python dicts and lists that the chart classes return. Edit inputs
 * and overrides become keyed dicts, omitted placements become a list of dicts, transforms become a
 * dict with interned keys, and a star bitset becomes its set star ids in ascending order. Each
 * function builds a new object on each call and needs the interpreter lock. Only interned_key
 * keeps state: a process-wide map from literal addresses to interned strings, which
 * transforms_dict uses for its four keys.
 */
#include "bindings/ziwei_native/result_dicts.hpp"

#include <unordered_map>

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

// -1 marks an unset value and becomes None. Any other value becomes an int, including other
// negatives.
py::object optional_int(std::int32_t value) {
    if (value == -1) return py::none();
    return py::int_(value);
}

}  // namespace

py::dict edit_input_dict(const EditInput& input) {
    py::dict result;
    result["year_stem"] = input.year_stem;
    result["year_branch"] = input.year_branch;
    result["month"] = input.month;
    result["day"] = input.day;
    result["hour_branch"] = input.hour_branch;
    return result;
}

py::dict overrides_dict(const EditState& edit, std::int32_t update_bureau_request) {
    py::dict result;
    result["year_stem"] = optional_int(edit.year_stem);
    result["year_branch"] = optional_int(edit.year_branch);
    result["month"] = optional_int(edit.month);
    result["day"] = optional_int(edit.day);
    result["hour_branch"] = optional_int(edit.hour_branch);
    // The request has three values: -1 gives None, 0 gives False, and any other value gives True.
    result["update_bureau"] = update_bureau_request == -1 ? py::object(py::none())
                                                          : py::bool_(update_bureau_request != 0);
    return result;
}

py::list omitted_list(const std::vector<OmittedPlacement>& omitted) {
    py::list result;
    for (const OmittedPlacement& entry : omitted) {
        py::dict item;
        item["star_id"] = entry.star;
        py::list missing;
        // Each missing source byte becomes its own int in the list, in the stored order.
        for (const std::uint8_t source : entry.missing_sources) missing.append(source);
        item["missing_inputs"] = missing;
        result.append(item);
    }
    return result;
}

py::handle interned_key(const char* literal) {
    static std::unordered_map<const char*, PyObject*> interned;
    // try_emplace inserts a null placeholder only when the literal's address is new, so added
    // tells whether the interned string still has to be made.
    const auto [entry, added] = interned.try_emplace(literal, nullptr);
    if (added) {
        entry->second = PyUnicode_InternFromString(literal);
        // The placeholder is erased before raising, so a later call with the same literal tries
        // again instead of returning the null.
        if (entry->second == nullptr) {
            interned.erase(entry);
            throw py::error_already_set();
        }
    }
    // The returned handle borrows the map's reference, which is kept for the process. The dict
    // assignment takes its own reference.
    return entry->second;
}

py::dict transforms_dict(const SihuaRow& transforms) {
    py::dict result;
    result[interned_key("lu")] = transforms[0];
    result[interned_key("quan")] = transforms[1];
    result[interned_key("ke")] = transforms[2];
    result[interned_key("ji")] = transforms[3];
    return result;
}

py::list star_list(const DynamicBitset& stars) {
    py::list result;
    const auto& words = stars.words();
    for (std::size_t w = 0; w < words.size(); ++w) {
        // bits &= bits - 1 clears the lowest set bit and ctz gives that bit's index, so each set
        // bit is visited once in ascending order. For example, word 1 holding 0b1010 yields 65,
        // then 67.
        for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
            result.append(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
        }
    }
    return result;
}

}  // namespace vorlix::ziwei::bindings
