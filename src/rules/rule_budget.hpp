#pragma once
// Budgets for compiling user rule modules: a module of a few kilobytes can otherwise ask for
// gigabytes of tables and minutes of evaluation. Costs are counted before anything is
// allocated or evaluated, so an expensive rule is refused up front.

#include <cstdint>
#include <string>

namespace vorlix::ziwei {

// One module: 2^24 table entries in all (16 MiB, as much as the largest single table) and 2^25
// evaluation steps (a few seconds of compiling). A realistic module of a hundred stars whose
// rules read two or three chart values stays below 1% of both.
inline constexpr std::uint64_t kModuleTableEntryBudget = std::uint64_t{1} << 24;
inline constexpr std::uint64_t kModuleEvaluationBudget = std::uint64_t{1} << 25;

// All the modules of one context together: twice the budget of one module.
inline constexpr std::uint64_t kCompositionTableEntryBudget = std::uint64_t{1} << 25;
inline constexpr std::uint64_t kCompositionEvaluationBudget = std::uint64_t{1} << 26;

// Chart patterns of one compile (a context's selected options, or every option when a profile
// or module is checked): 2^18 condition nodes and star tokens, counted with every clause, star
// set and formed pattern written out where it is named. The default profile's 78 patterns with
// all their options need about 2,000; clauses that each name the next one twice would
// otherwise double the work with every level.
inline constexpr std::uint64_t kPatternNodeBudget = std::uint64_t{1} << 18;

/* RuleBudget: what is left of a budget of table entries and evaluation steps.
 * A rule's cost is its table length in entries, and that length times the number of rule
 * objects in its tree (constants, offsets, lookups, pipelines) in evaluation steps. */
class RuleBudget {
  public:
    /* Given: the budget's name for messages ("module", "composition") and its two amounts. */
    RuleBudget(const char* name, std::uint64_t entries, std::uint64_t steps)
        : name_(name), entries_(entries), steps_(steps) {}

    /* charge: takes a rule's cost from the budget.
     * Given: the rule's name for the message (such as "star 'a' rule"), its table entries and
     * evaluation steps.
     * Errors: RuleLoadError rule + " needs " + entries + " table entries and " + steps +
     * " evaluation steps, beyond the " + name + " budget (" + left entries + " entries and " +
     * left steps + " steps left)", the budget then unchanged. */
    void charge(const std::string& rule, std::uint64_t entries, std::uint64_t steps);

    /* check: as charge, without taking anything. */
    void check(const std::string& rule, std::uint64_t entries, std::uint64_t steps) const;

    std::uint64_t entries_left() const { return entries_; }
    std::uint64_t steps_left() const { return steps_; }

  private:
    const char* name_;
    std::uint64_t entries_;
    std::uint64_t steps_;
};

}  // namespace vorlix::ziwei
