#pragma once
// What an edit asks for: input overrides and a bureau request, their ranges, and how a request
// merges into a chart's edit state.

#include <cstdint>

#include "engine/casting/edit_state.hpp"

namespace vorlix::ziwei {

// Overrides of the five casting inputs; -1 leaves a value as it is.
struct InputOverrides {
    std::int32_t year_stem = -1;    // -1 or 0..9
    std::int32_t year_branch = -1;  // -1 or 0..11
    std::int32_t month = -1;        // -1 or 1..12
    std::int32_t day = -1;          // -1 or 1..30
    std::int32_t hour_branch = -1;  // -1 or 0..11
};

// The argument of a modify: the overrides and the bureau request (-1 leave as is, 0 keep the
// bureau, 1 recompute it).
struct EditRequest {
    InputOverrides inputs;
    std::int32_t update_bureau = -1;
};

// Whether every override is -1 or in the range of its input.
bool overrides_in_range(const InputOverrides& overrides);

// Whether the overrides are in range and update_bureau is -1, 0 or 1.
bool edit_request_in_range(const EditRequest& request);

// The overrides an edit state holds.
InputOverrides overrides_of(const EditState& edit);

/* merge_edit_state: a chart's edit state after a modify.
 * Given: the current edit state and the request.
 * Returns: the state with each override that is not -1 replaced, the bureau flag set to 1 for
 * a non-zero request and 0 for a zero one (kept for -1), and the shift kept. */
EditState merge_edit_state(const EditState& current, const EditRequest& request);

}  // namespace vorlix::ziwei
