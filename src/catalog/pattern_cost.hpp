#pragma once
// The size of a pattern condition once its clauses, star sets and formed patterns are written
// out where they are named: what compiling it builds, counted before anything is built.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "rules/pattern_definition.hpp"

namespace vorlix::ziwei {

/* PatternCost: the expanded size of pattern definitions of one document.
 * Given: the document and the option chosen for every pattern key (what "formed" refers to).
 * A condition list costs one node plus its list arguments; "any" and "count" one node plus their
 * star tokens (sets expanded); "clause" and "formed" the size of what they name. Sizes of named
 * clauses, sets and patterns are counted once and remembered, so counting takes time linear in
 * the document. A reference back to one being counted, or nested deeper than 64 references,
 * counts nothing: the compiler refuses both. Sums saturate at the largest uint64. */
class PatternCost {
  public:
    PatternCost(const PatternDocument& document,
                const std::unordered_map<std::string, std::string>& chosen)
        : document_(document), chosen_(chosen) {}

    // The size of a definition's when, break and mitigate conditions together.
    std::uint64_t of(const PatternDefinition& definition);

  private:
    std::uint64_t expr(const PatternExpr& expr, int depth);
    std::uint64_t star_list(const PatternExpr& expr, int depth);
    std::uint64_t set(const std::string& name, int depth);
    std::uint64_t clause(const std::string& name, int depth);
    std::uint64_t formed(const std::string& key, int depth);

    // Counts a named item once: its remembered size, or count() while it is marked active.
    template <typename Count>
    std::uint64_t named(std::unordered_map<std::string, std::uint64_t>& sizes,
                        std::unordered_set<std::string>& active, const std::string& name,
                        int depth, Count count);

    const PatternDocument& document_;
    const std::unordered_map<std::string, std::string>& chosen_;
    std::unordered_map<std::string, std::uint64_t> set_sizes_, clause_sizes_, formed_sizes_;
    std::unordered_set<std::string> active_sets_, active_clauses_, active_formed_;
};

}  // namespace vorlix::ziwei
