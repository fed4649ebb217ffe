#pragma once
// The value of each rule input source for a natal chart.

#include <array>
#include <cstdint>
#include <optional>

#include "base/birth_records.hpp"

namespace vorlix::ziwei {

/* evaluate_input_source: value of one rule input source for a natal chart.
 * Given: the source code (0..29), the birth facts, the chart input and the body palace branch.
 * Returns: the value, or nothing when the source is unknown or its data are out of range (a
 * pillar source needs its whole pillar valid; day and month numbers must lie in range). */
std::optional<std::uint8_t> evaluate_input_source(std::uint8_t source, const BirthFacts& facts,
                                                  const ChartInput& input, Branch body);

// The values of all 30 sources for one chart or flow period, computed once so that every rule
// of the chart reads them by index. Bit s of available is set when source s has a value.
struct SourceValues {
    std::array<std::uint8_t, 30> value{};
    std::uint32_t available = 0;

    std::optional<std::uint8_t> get(std::uint8_t source) const {
        if (source >= 30 || ((available >> source) & 1u) == 0) return std::nullopt;
        return value[source];
    }
    void put(std::uint8_t source, std::optional<std::uint8_t> v) {
        if (!v) return;
        value[source] = *v;
        available |= 1u << source;
    }
};

// Every source of a natal chart, as evaluate_input_source gives them: each available value lies
// inside its source's domain.
SourceValues natal_source_values(const BirthFacts& facts, const ChartInput& input, Branch body);

}  // namespace vorlix::ziwei
