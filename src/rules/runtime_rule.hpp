#pragma once
// Placement rules written in rule modules (constants, anchor offsets, lookups and pipelines of
// them) and their compilation into table form.

#include <cstdint>
#include <functional>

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

/* RuleCharge: told a rule's cost (table entries, evaluation steps: entries times the rule
 * objects in its tree) once its structure is checked and before its table is allocated; it
 * throws to refuse the rule. */
using RuleCharge = std::function<void(std::uint64_t entries, std::uint64_t steps)>;

/* compile_runtime_rule: as above, calling `charge` with the rule's cost after the structural
 * checks and the table size limits, and before allocating or evaluating anything; whatever
 * it throws passes through. */
CompiledRule compile_runtime_rule(const JsonValue& rule, const RuleCharge& charge);

}  // namespace vorlix::ziwei::detail
