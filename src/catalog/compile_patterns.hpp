#pragma once
// Compiling a snapshot's pattern document under an option selection.

#include <memory>
#include <string>
#include <unordered_map>

#include "catalog/catalog_snapshot.hpp"
#include "catalog/option_selection.hpp"
#include "engine/patterns/compiled_patterns.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

// A compiled pattern set and the option actually used for every pattern key.
struct CompiledPatterns {
    std::shared_ptr<const CompiledPatternSet> set;
    std::unordered_map<std::string, std::string> selection;
};

/* compile_patterns: one option of every pattern of the snapshot, compiled for evaluation.
 * Given: the snapshot S, the selection Q and the ruleset compiled from them (its transform rows
 * decide which stars a transform can name). Per pattern key the option is Q.patterns[key], else
 * Q.patterns_default, else S's default for the key, else "option1".
 * Returns: the set, patterns in document order (an empty set for a snapshot without patterns).
 * Errors: RuleLoadError with S.profile_path as source: "unknown pattern key" at
 * overrides.patterns.<key>, "missing selected option '<option>'" at patterns.<key>; the errors
 * of the conditions (below) with the source and location of the definition at fault.
 * Condition errors: "unknown operator", "empty condition", argument counts, "unknown star key",
 * "unknown star set", "unknown region", "unknown branch key", "unknown clause",
 * "unknown pattern", "cycle of references: " + the chain; and "too many ..." limits. Before
 * anything is built, the patterns' conditions with every clause, set and formed pattern written
 * out are counted against kPatternNodeBudget (rules/rule_budget.hpp): the first that does not fit
 * is refused at its source and location with "pattern '<key>/<option>' expands to N condition
 * nodes and star tokens, beyond the pattern budget (L of 262144 left)". */
CompiledPatterns compile_patterns(const detail::ZiweiCatalogSnapshot& snapshot,
                                  const OptionSelection& selection, const CompiledRuleset& ruleset);

/* check_pattern_definitions: compiles every option of every pattern on its own (references
 * resolved through the default selection), so that a fault in an option nobody selects is
 * found when the profile or module is loaded. Errors as compile_patterns; the budget covers all
 * the options together. */
void check_pattern_definitions(const detail::ZiweiCatalogSnapshot& snapshot);

}  // namespace vorlix::ziwei
