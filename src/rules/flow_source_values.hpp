#pragma once
// The source values a flow rule reads for one flow period.

#include <cstdint>

#include "base/birth_records.hpp"
#include "base/input_sources.hpp"

namespace vorlix::ziwei {

/* flow_source_values: the values of the sources a flow rule may read.
 * Given: the flow pillar's stem and branch (standing in for both year pillars), the gender, the
 * chart input if any (for the anchors 16..19) and the body branch (source 20).
 * Returns: the values; an anchor or the body is absent when out of range or without an input.
 * The values are what evaluate_flow evaluates a rule with. */
SourceValues flow_source_values(Stem flow_stem, Branch flow_branch, std::uint8_t gender,
                                const ChartInput* input, Branch body);

}  // namespace vorlix::ziwei
