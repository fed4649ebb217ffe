#pragma once
// The six birth options as they travel in a list of integers.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/birth_records.hpp"

namespace vorlix::ziwei::bindings {

/* birth_options_from_list: [rat_hour_mode, leap_month_strategy, chart_mode, wu_hu_dun_boundary,
 * sihua_boundary, body_master_boundary] packed into BirthOptions.
 * Errors: ValueError "six birth options required" for another length, "invalid Ziwei birth
 * option" for a value outside 0..2 (the first three) or 0..1 (the last three). */
BirthOptions birth_options_from_list(const std::vector<std::int32_t>& values);

/* birth_options_from_values: the same from `count` values in an array. */
BirthOptions birth_options_from_values(const std::int32_t* values, std::size_t count);

}  // namespace vorlix::ziwei::bindings
