/*
 * Computes PatternCost sizes. `of` sums the costs of a definition's three conditions. `expr`
 * dispatches on a list's operator word to clause, formed or star_list, and otherwise recurses into
 * the arguments. `named` remembers each set, clause and formed pattern in its own map, and marks
 * it active while counting it so that cycles stop. Every sum goes through add, which saturates.
 */
#include "catalog/pattern_cost.hpp"

#include <limits>

#include "catalog/profile_names.hpp"

namespace vorlix::ziwei {
namespace {

// References nest no deeper than the compiler allows.
constexpr int kMaxReferenceDepth = 64;

// Saturates instead of wrapping: max + 1 gives max, so one huge branch cannot make the total look
// small.
std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

bool is_word(const PatternExpr& expr, const char* word) {
    return expr.kind == PatternExpr::Kind::word && expr.word == word;
}

}  // namespace

std::uint64_t PatternCost::of(const PatternDefinition& definition) {
    return add(add(expr(definition.when, 0), expr(definition.breaks, 0)),
               expr(definition.mitigates, 0));
}

template <typename Count>
std::uint64_t PatternCost::named(std::unordered_map<std::string, std::uint64_t>& sizes,
                                 std::unordered_set<std::string>& active, const std::string& name,
                                 int depth, Count count) {
    if (const auto known = sizes.find(name); known != sizes.end()) return known->second;
    // A name reached again while it is still active, or reached too deep, costs 0 and is not
    // remembered.
    if (depth > kMaxReferenceDepth || !active.insert(name).second) return 0;
    const std::uint64_t size = count();
    active.erase(name);
    sizes.emplace(name, size);
    return size;
}

std::uint64_t PatternCost::expr(const PatternExpr& expr, int depth) {
    // Words, numbers and empty lists cost nothing. An absent break or mitigate condition therefore
    // adds 0.
    if (expr.kind != PatternExpr::Kind::list || expr.items.empty()) return 0;
    const PatternExpr& op = expr.items[0];
    // clause and formed need a word as the second item. Otherwise the list is counted like any
    // other.
    if (expr.items.size() >= 2 && expr.items[1].kind == PatternExpr::Kind::word) {
        if (is_word(op, "clause")) return clause(expr.items[1].word, depth + 1);
        if (is_word(op, "formed")) return formed(expr.items[1].word, depth + 1);
    }
    if ((is_word(op, "any") || is_word(op, "count")) && expr.items.size() >= 2) {
        // For example, (any (A b)), where A is a set of 3 stars and b names no set, costs 1 + 3 +
        // 1 = 5.
        return add(1, star_list(expr.items[1], depth));
    }
    std::uint64_t size = 1;
    // For example, (and X Y) costs 1 + cost(X) + cost(Y), and word or number arguments add 0.
    for (std::size_t i = 1; i < expr.items.size(); ++i) size = add(size, this->expr(expr.items[i], depth));
    return size;
}

std::uint64_t PatternCost::star_list(const PatternExpr& expr, int depth) {
    // A single word in the star position is treated as one set name, or as one star if no set has
    // that name.
    if (expr.kind == PatternExpr::Kind::word) return set(expr.word, depth + 1);
    std::uint64_t size = 0;
    for (const PatternExpr& item : expr.items) {
        size = add(size, item.kind == PatternExpr::Kind::word ? set(item.word, depth + 1) : 1);
    }
    return size;
}

// A star set's tokens with its member sets expanded; a word that names no set is one star.
std::uint64_t PatternCost::set(const std::string& name, int depth) {
    const auto found = document_.sets.find(name);
    if (found == document_.sets.end()) return 1;
    return named(set_sizes_, active_sets_, name, depth, [&] {
        std::uint64_t size = 0;
        for (const std::string& member : found->second.members) {
            size = add(size, set(member, depth + 1));
        }
        return size;
    });
}

std::uint64_t PatternCost::clause(const std::string& name, int depth) {
    const auto found = document_.clauses.find(name);
    if (found == document_.clauses.end()) return 0;
    return named(clause_sizes_, active_clauses_, name, depth,
                 [&] { return expr(found->second.expr, depth); });
}

std::uint64_t PatternCost::formed(const std::string& key, int depth) {
    const auto option = chosen_.find(key);
    // A key with no chosen option, or no definition under that option, costs 0. Only the chosen
    // definition's when condition is counted.
    if (option == chosen_.end()) return 0;
    const auto found = document_.definitions.find(rule_key(key, option->second));
    if (found == document_.definitions.end()) return 0;
    return named(formed_sizes_, active_formed_, key, depth,
                 [&] { return expr(found->second.when, depth); });
}

}  // namespace vorlix::ziwei
