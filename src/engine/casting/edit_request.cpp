/*
 * Checks edit requests against the ranges of the five casting inputs and folds a request into a
 * chart's edit state; -1 in any field means no value, so the range checks let it pass and the
 * merge skips it.
 */
#include "engine/casting/edit_request.hpp"

namespace vorlix::ziwei {
namespace {

// -1 is the only out-of-range value that passes, marking an input the request leaves alone.
bool unset_or_within(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value == -1 || (value >= low && value <= high);
}

}  // namespace

bool overrides_in_range(const InputOverrides& overrides) {
    return unset_or_within(overrides.year_stem, 0, 9) &&
           unset_or_within(overrides.year_branch, 0, 11) &&
           unset_or_within(overrides.month, 1, 12) && unset_or_within(overrides.day, 1, 30) &&
           unset_or_within(overrides.hour_branch, 0, 11);
}

bool edit_request_in_range(const EditRequest& request) {
    return overrides_in_range(request.inputs) && unset_or_within(request.update_bureau, 0, 1);
}

InputOverrides overrides_of(const EditState& edit) {
    return InputOverrides{edit.year_stem, edit.year_branch, edit.month, edit.day, edit.hour_branch};
}

EditState merge_edit_state(const EditState& current, const EditRequest& request) {
    EditState merged = current;
    const auto take = [](std::int32_t& field, std::int32_t value) {
        if (value != -1) field = value;
    };
    take(merged.year_stem, request.inputs.year_stem);
    take(merged.year_branch, request.inputs.year_branch);
    take(merged.month, request.inputs.month);
    take(merged.day, request.inputs.day);
    take(merged.hour_branch, request.inputs.hour_branch);
    // Any non-zero request, such as 7, becomes 1, and only -1 keeps the current flag;
    // life_palace_shift is never touched, so a modify keeps the stored rotation.
    if (request.update_bureau != -1) merged.update_bureau = request.update_bureau != 0 ? 1 : 0;
    return merged;
}

}  // namespace vorlix::ziwei
