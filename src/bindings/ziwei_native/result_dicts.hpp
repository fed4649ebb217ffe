#pragma once
// The dicts and lists that the chart classes return.

#include <pybind11/pybind11.h>

#include <vector>

#include "engine/casting/edit_state.hpp"
#include "engine/natal/natal_chart.hpp"

namespace vorlix::ziwei::bindings {

// The five edit inputs: year_stem, year_branch, month, day, hour_branch.
struct EditInput {
    int year_stem = 0;
    int year_branch = 0;
    int month = 1;
    int day = 1;
    int hour_branch = 0;
};

pybind11::dict edit_input_dict(const EditInput& input);

// Overrides: None for -1; "update_bureau" None for -1, else a bool.
pybind11::dict overrides_dict(const EditState& edit, std::int32_t update_bureau_request);

pybind11::list omitted_list(const std::vector<OmittedPlacement>& omitted);

/* interned_key: the interned Python string of a key literal, made on the first call with that
 * literal and kept for the process, so that dicts built on every call do not make their keys
 * anew. Called with the interpreter lock held, with string literals only (the map is keyed by
 * the literal's address). */
pybind11::handle interned_key(const char* literal);

// "lu", "quan", "ke", "ji": the StarId of each transform, 65535 for none.
pybind11::dict transforms_dict(const SihuaRow& transforms);

// The StarIds set on one branch, ascending.
pybind11::list star_list(const DynamicBitset& stars);

}  // namespace vorlix::ziwei::bindings
