#pragma once
// Chart patterns as written in a profile or a rule module: a condition tree over star positions,
// read unchanged and compiled later, once the context's stars and options are known.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vorlix::ziwei {

/* PatternExpr: one term of a pattern condition as written: a list (an operator word followed by
 * its arguments), a word (star key, transform, set, region, branch or name) or an integer. */
struct PatternExpr {
    enum class Kind : std::uint8_t { list, word, number };
    Kind kind = Kind::list;
    std::string word;
    std::int64_t number = 0;
    std::vector<PatternExpr> items;
};

// How a pattern reads: auspicious, inauspicious or mixed.
enum class PatternKind : std::uint8_t { auspicious = 0, inauspicious = 1, mixed = 2 };

/* PatternDefinition: one option of one pattern. source and location name where it was written
 * (file path or module label, and a key path such as patterns[3]) for the messages of the
 * compiler. A condition with kind list and no items is absent. */
struct PatternDefinition {
    std::string key;
    std::string option;
    std::string name_zh_hans, name_zh_hant, name_en;
    PatternKind kind = PatternKind::auspicious;
    std::vector<std::uint8_t> palaces{0};  // palace indices 0..11 judged from (0 = life)
    PatternExpr when;
    PatternExpr breaks;     // absent: never broken
    PatternExpr mitigates;  // absent: never mitigated
    std::string source;
    std::string location;
};

// A named star set or named clause of a pattern document, with where it was written.
struct PatternSetDefinition {
    std::vector<std::string> members;  // star keys, transforms or other set names
    std::string source, location;
};
struct PatternClauseDefinition {
    PatternExpr expr;
    std::string source, location;
};

/* PatternDocument: everything a profile (and the modules merged into it) says about patterns.
 * Definitions are keyed by pattern key + "\n" + option; defaults map each pattern key to its
 * default option. Empty when the profile has no pattern file. */
struct PatternDocument {
    std::map<std::string, PatternSetDefinition> sets;
    std::map<std::string, PatternClauseDefinition> clauses;
    std::map<std::string, PatternDefinition> definitions;
    std::vector<std::string> order;  // pattern keys in the order first written
};

}  // namespace vorlix::ziwei
