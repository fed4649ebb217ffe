#pragma once
// The value of each rule input source for a natal chart.

#include <cstdint>
#include <optional>

#include "engine/birth_records.hpp"

namespace vorlix::ziwei {

/* evaluate_input_source: value of one rule input source for a natal chart.
 * Given: the source code (0..29), the birth facts, the chart input and the body palace branch.
 * Returns: the value, or nothing when the source is unknown or its data are out of range (a
 * pillar source needs its whole pillar valid; day and month numbers must lie in range). */
std::optional<std::uint8_t> evaluate_input_source(std::uint8_t source, const BirthFacts& facts,
                                                  const ChartInput& input, Branch body);

}  // namespace vorlix::ziwei
