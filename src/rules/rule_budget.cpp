/*
 * Checks a rule's cost against what is left, and deducts it. charge runs check first, so a refused
 * rule throws before either amount is reduced.
 */
#include "rules/rule_budget.hpp"

#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei {

void RuleBudget::check(const std::string& rule, std::uint64_t entries, std::uint64_t steps) const {
    // Either amount alone beyond what is left refuses the rule; a cost equal to the remainder
    // passes and leaves zero.
    if (entries > entries_ || steps > steps_) {
        throw RuleLoadError(rule + " needs " + std::to_string(entries) + " table entries and " +
                            std::to_string(steps) + " evaluation steps, beyond the " + name_ +
                            " budget (" + std::to_string(entries_) + " entries and " +
                            std::to_string(steps_) + " steps left)");
    }
}

void RuleBudget::charge(const std::string& rule, std::uint64_t entries, std::uint64_t steps) {
    check(rule, entries, steps);
    entries_ -= entries;
    steps_ -= steps;
}

}  // namespace vorlix::ziwei
