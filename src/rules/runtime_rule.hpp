#pragma once
// Placement rules written in rule modules (constants, anchor offsets, lookups and pipelines of
// them) and their compilation into table form.

#include <cstdint>

#include "rules/compiled_ruleset.hpp"
#include "rules/json_value.hpp"

namespace vorlix::ziwei::detail {

// The largest table a module rule may compile to: 2^24 entries (16 MiB), far beyond any real
// rule (five inputs such as day count, month, hour, stem and gender take under 100,000).
inline constexpr std::uint64_t kMaxCompiledTableEntries = std::uint64_t{1} << 24;

/* compile_runtime_rule: the table of a rule object.
 * Given: the JSON value of a star's "rule".
 * Returns: a CompiledRule whose inputs are the sources the rule reads (depth first, in document
 * order, each once), with row-major strides and one branch per combination of input values;
 * the star field is kNoStar.
 * Errors: RuleLoadError for every structural fault of the rule, found before anything is
 * evaluated; "compiled rule table size overflows size_t" when the table length does not fit;
 * type + ".table has no value for '" + name + "'" for the first combination (in table order)
 * that a lookup table does not cover. */
CompiledRule compile_runtime_rule(const JsonValue& rule);

}  // namespace vorlix::ziwei::detail
