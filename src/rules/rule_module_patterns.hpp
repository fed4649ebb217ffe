#pragma once
// The pattern document of a rule module.

#include <string_view>

#include "rules/rule_module.hpp"

namespace vorlix::ziwei::detail {

/* read_pattern_document: a module's sets, clauses and patterns, in the form of a profile's
 * pattern file written as JSON: {"sets": {name: [star, ...]}, "clauses": {name: condition},
 * "patterns": [{"key", "names": {"zh-Hans", "zh-Hant", "en"}, "kind", "palaces", "when",
 * "break", "mitigate"}]}. Conditions are arrays as in the profile. Every pattern is stored
 * under the module's label as its option, with the label as source and "patterns[i]" as its
 * location, for the compiler's messages.
 * Errors: RuleLoadError "patternsJson must be an object", "unknown patternsJson field 'x'",
 * "patternsJson.patterns[i].when must be a non-empty array" and the like, naming the field. */
void read_pattern_document(std::string_view text, ZiweiRuleModuleData& module);

}  // namespace vorlix::ziwei::detail
