/*
 * Compiles a profile's pattern definitions into one flat CompiledPatternSet. choose_options fixes
 * one option per pattern key, charge_pattern_budget bounds the expanded size of the chosen
 * definitions before any is compiled, and PatternCompiler turns each condition into nodes appended
 * to out_.nodes, whose children or star tokens are index ranges in out_.links. Sets, clauses and
 * formed references are expanded inline under a reference stack that refuses cycles and deep
 * nesting, while equal star tokens and regions are shared. Slots are assigned only after every
 * pattern is compiled, because they follow the finished token list.
 */
#include "catalog/compile_patterns.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/sexagenary.hpp"
#include "catalog/pattern_cost.hpp"
#include "catalog/profile_names.hpp"
#include "rules/rule_budget.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei {
namespace {

using StringMap = std::unordered_map<std::string, std::string>;

// A token's transform is its index in this list, 0 to 3.
constexpr std::string_view kTransformTokens[] = {"LU", "QUAN", "KE", "JI"};

// Where a term was written: the source, and a key path that is rendered only for a message.
struct Where {
    const std::string* source = nullptr;
    const std::string* path = nullptr;  // the root's key path, when parent is null
    const Where* parent = nullptr;
    std::size_t index = 0;

    // The child keeps a pointer to this Where, so it must not outlive it; only the root carries a
    // path.
    Where at(std::size_t i) const { return Where{source, nullptr, this, i}; }
    // Renders the root's path and then one bracketed index per level, so a term two levels down
    // reads as the path followed by "[2][0]".
    std::string text() const {
        return parent ? parent->text() + "[" + std::to_string(index) + "]" : *path;
    }
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// One relative region word: its branches as offsets from the judged palace.
bool relative_region(std::string_view word, PatternRegion& region) {
    struct Word {
        std::string_view text;
        std::uint16_t rel;
    };
    // Bit k of rel is the branch k steps on from the judged palace, wrapping at 12, so P-1 is bit
    // 11. Words add bits, so "T" then "P" leaves rel at 0x111.
    static constexpr Word kWords[] = {
        {"P", 1u << 0},
        {"O", 1u << 6},
        {"T4", 1u << 4},
        {"T8", 1u << 8},
        {"T", (1u << 4) | (1u << 8)},
        {"S4", (1u << 0) | (1u << 4) | (1u << 6) | (1u << 8)},
        {"F", (1u << 1) | (1u << 11)},
        {"P+1", 1u << 1},
        {"P-1", 1u << 11},
    };
    for (const Word& entry : kWords) {
        if (entry.text == word) {
            region.rel |= entry.rel;
            return true;
        }
    }
    // A and Bd set flags instead of bits; the assignment yields true, so both count as known
    // words.
    if (word == "A") return region.harmony = true;
    if (word == "Bd") return region.body = true;
    // A branch name sets bit b of abs, an absolute branch rather than an offset.
    for (int b = 0; b < kBranchCount; ++b) {
        if (word == kBranchNames[b]) {
            region.abs |= static_cast<std::uint16_t>(1u << b);
            return true;
        }
    }
    return false;
}

class PatternCompiler {
  public:
    PatternCompiler(const detail::ZiweiCatalogSnapshot& snapshot, const StringMap& chosen,
                    CompiledPatternSet& out)
        : snapshot_(snapshot), doc_(snapshot.patterns), chosen_(chosen), out_(out) {}

    // The root node of a condition of the pattern `key`; "empty condition" when it has no
    // operator. The pattern itself counts as being expanded, so a reference back is a cycle.
    std::int32_t condition(const std::string& key, const PatternExpr& expr, const Where& where) {
        enter("pattern", key, where);
        const std::uint32_t root = node(expr, where);
        leave();
        return static_cast<std::int32_t>(root);
    }

    const PatternNode& node_at(std::int32_t index) const { return out_.nodes.at(index); }
    std::uint32_t link_at(std::uint32_t index) const { return out_.links.at(index); }

    // Gives every star a pattern can read a slot: the named stars, the majors, the stars that
    // a transform can fall on.
    void assign_slots(const CompiledRuleset& ruleset) {
        // star_slot maps each registry id to its slot, 0xFFFF meaning none; slot_words has one bit
        // per id with a slot, 64 ids per word, so 130 stars need 3 words.
        const std::size_t count = snapshot_.registry.size();
        out_.star_slot.assign(count, 0xFFFF);
        out_.slot_words.assign((count + 63) / 64, 0);
        out_.slot_stars.clear();
        out_.major_slots.clear();
        // Slots are numbered in first-use order: the tokens' stars, then majors in id order, then
        // every star in the ruleset's sihua rows. This reads out_.tokens, so it must run after all
        // patterns are compiled.
        for (const PatternToken& token : out_.tokens) slot_of(token.star);
        for (std::size_t id = 0; id < count; ++id) {
            if (snapshot_.registry.at(id).category == StarCategory::major) {
                out_.major_slots.push_back(slot_of(static_cast<StarId>(id)));
            }
        }
        for (const SihuaRow& row : ruleset.sihua) {
            for (const StarId star : row) slot_of(star);
        }
    }

  private:
    [[noreturn]] static void fail(const Where& where, const std::string& message) {
        throw RuleLoadError(*where.source, where.text(), message);
    }

    std::uint16_t slot_of(StarId star) {
        // An id at or past the registry size gets no slot.
        if (star >= out_.star_slot.size()) return 0xFFFF;
        if (out_.star_slot[star] == 0xFFFF) {
            out_.star_slot[star] = static_cast<std::uint16_t>(out_.slot_stars.size());
            out_.slot_stars.push_back(star);
            out_.slot_words[star / 64] |= 1ull << (star % 64);
        }
        return out_.star_slot[star];
    }

    static void expect_args(const std::string& op, std::size_t actual, std::size_t expected,
                            bool at_least, const Where& where) {
        // With at_least the count is a minimum, otherwise it must match exactly.
        if (at_least ? actual >= expected : actual == expected) return;
        fail(where, "operator " + quoted(op) + " expects " + (at_least ? "at least " : "") +
                        std::to_string(expected) + " argument" + (expected == 1 ? "" : "s") +
                        ", actual " + std::to_string(actual));
    }

    static const std::string& word_of(const PatternExpr& expr, const Where& where,
                                      const char* what) {
        if (expr.kind != PatternExpr::Kind::word) {
            fail(where, std::string("expected ") + what);
        }
        return expr.word;
    }

    static std::int64_t number_of(const PatternExpr& expr, std::int64_t low, std::int64_t high,
                                  const Where& where) {
        if (expr.kind != PatternExpr::Kind::number || expr.number < low || expr.number > high) {
            fail(where,
                 "expected an integer in " + std::to_string(low) + ".." + std::to_string(high));
        }
        return expr.number;
    }

    std::uint32_t emit(PatternNode node) {
        // The limit keeps every node index within int32, where -1 marks an absent condition.
        if (out_.nodes.size() >= 0x7FFFFFFF) {
            throw RuleLoadError(snapshot_.profile_path, "patterns", "too many condition nodes");
        }
        out_.nodes.push_back(node);
        return static_cast<std::uint32_t>(out_.nodes.size() - 1);
    }

    // A node over star tokens: one range, its cost the number of tokens.
    std::uint32_t link(const std::vector<std::uint32_t>& items, PatternNode& node) {
        // Tokens are judged and reported in one order, so first and written share a range; 3
        // tokens give cost 4.
        node.first = static_cast<std::uint32_t>(out_.links.size());
        node.written = node.first;
        node.count = static_cast<std::uint32_t>(items.size());
        node.cost = 1 + node.count;
        out_.links.insert(out_.links.end(), items.begin(), items.end());
        return emit(node);
    }

    // A node over conditions: judged cheapest child first (the result does not depend on the
    // order), reported in the written order.
    std::uint32_t link_children(const std::vector<std::uint32_t>& children, PatternNode& node) {
        // The children go into links twice: in written order at written, then sorted by cost at
        // first. Costs 4, 0 and 2 are judged as 0, 2, 4 and give a node cost of 7; stable_sort
        // keeps the written order among equal costs.
        node.written = static_cast<std::uint32_t>(out_.links.size());
        out_.links.insert(out_.links.end(), children.begin(), children.end());
        std::vector<std::uint32_t> cheapest = children;
        std::stable_sort(cheapest.begin(), cheapest.end(), [&](std::uint32_t a, std::uint32_t b) {
            return out_.nodes[a].cost < out_.nodes[b].cost;
        });
        node.first = static_cast<std::uint32_t>(out_.links.size());
        node.count = static_cast<std::uint32_t>(children.size());
        node.cost = 1;
        for (const std::uint32_t child : children) node.cost += out_.nodes[child].cost;
        out_.links.insert(out_.links.end(), cheapest.begin(), cheapest.end());
        return emit(node);
    }

    std::uint16_t token(const PatternExpr& expr, const Where& where) {
        const std::string& word = word_of(expr, where, "a star key");
        PatternToken token;
        for (std::size_t t = 0; t < std::size(kTransformTokens); ++t) {
            // A transform word makes a transform token and is not looked up as a star.
            if (word == kTransformTokens[t]) token.transform = static_cast<std::int8_t>(t);
        }
        if (token.transform < 0) {
            const auto star = snapshot_.registry.find(word);
            if (!star) fail(where, "unknown star key " + quoted(word));
            token.star = *star;
        }
        // Equal tokens share one index, found by a linear search; the check below keeps indices
        // under 0xFFFF.
        for (std::size_t t = 0; t < out_.tokens.size(); ++t) {
            if (out_.tokens[t].star == token.star && out_.tokens[t].transform == token.transform) {
                return static_cast<std::uint16_t>(t);
            }
        }
        if (out_.tokens.size() >= 0xFFFF) fail(where, "too many star tokens");
        out_.tokens.push_back(token);
        return static_cast<std::uint16_t>(out_.tokens.size() - 1);
    }

    // A word naming a set (expanded) or a star; appends star tokens.
    void set_member(const std::string& word, const PatternExpr& expr, const Where& where,
                    std::vector<std::uint32_t>& tokens) {
        // A set name is tried before a star key, so a set shadows a star of the same name. Members
        // are expanded recursively, each located by its index in the set's own definition, while
        // the set stays on the reference stack so that a set reaching itself is a cycle.
        const auto set = doc_.sets.find(word);
        if (set == doc_.sets.end()) {
            tokens.push_back(token(expr, where));
            return;
        }
        enter("set", set->first, where);
        const PatternSetDefinition& definition = set->second;
        const Where members{&definition.source, &definition.location};
        for (std::size_t i = 0; i < definition.members.size(); ++i) {
            PatternExpr member;
            member.kind = PatternExpr::Kind::word;
            member.word = definition.members[i];
            set_member(member.word, member, members.at(i), tokens);
        }
        leave();
    }

    std::vector<std::uint32_t> star_list(const PatternExpr& expr, const Where& where) {
        std::vector<std::uint32_t> tokens;
        // Accepts a single word, or a non-empty list of words; an empty list or a nested condition
        // is refused.
        if (expr.kind == PatternExpr::Kind::word) {
            set_member(expr.word, expr, where, tokens);
        } else if (expr.kind == PatternExpr::Kind::list && !expr.items.empty()) {
            for (std::size_t i = 0; i < expr.items.size(); ++i) {
                const Where at = where.at(i);
                set_member(word_of(expr.items[i], at, "a star key or set name"), expr.items[i], at,
                           tokens);
            }
        } else {
            fail(where, "expected a star set");
        }
        return tokens;
    }

    std::uint8_t region(const PatternExpr& expr, const Where& where) {
        PatternRegion region;
        auto add = [&](const PatternExpr& item, const Where& at) {
            const std::string& word = word_of(item, at, "a region");
            if (!relative_region(word, region)) fail(at, "unknown region " + quoted(word));
        };
        // A single word or a list of words; all of them are OR-ed into one region, so order and
        // repeats do not matter, and an empty list fails as not a word.
        if (expr.kind == PatternExpr::Kind::list && !expr.items.empty()) {
            for (std::size_t i = 0; i < expr.items.size(); ++i) {
                add(expr.items[i], where.at(i));
            }
        } else {
            add(expr, where);
        }
        // Equal regions share one index; at most 255 distinct regions are allowed, so each index
        // fits in a uint8.
        for (std::size_t r = 0; r < out_.regions.size(); ++r) {
            if (out_.regions[r] == region) return static_cast<std::uint8_t>(r);
        }
        if (out_.regions.size() >= 255) fail(where, "too many regions");
        out_.regions.push_back(region);
        return static_cast<std::uint8_t>(out_.regions.size() - 1);
    }

    // References being expanded (a kind word and a name), for the cycle check.
    using Reference = std::pair<const char*, const std::string*>;
    static bool same_reference(const Reference& a, const Reference& b) {
        // Kinds and names are compared by content, not by address.
        return std::string_view(a.first) == b.first && *a.second == *b.second;
    }
    void enter(const char* kind, const std::string& name, const Where& where) {
        const Reference reference{kind, &name};
        // A reference already on the stack is a cycle; the message lists the chain from its first
        // appearance, such as "clause a -> clause b -> clause a".
        for (std::size_t i = 0; i < active_.size(); ++i) {
            if (!same_reference(active_[i], reference)) continue;
            std::string chain;
            for (std::size_t k = i; k < active_.size(); ++k) {
                chain += std::string(active_[k].first) + " " + *active_[k].second + " -> ";
            }
            fail(where, "cycle of references: " + chain + kind + " " + name);
        }
        // Apart from cycles, nesting is capped at 64 active references.
        if (active_.size() >= 64) fail(where, "references nest deeper than 64 levels");
        active_.push_back(reference);
    }
    // Pops only on normal return; after a throw the stack is left as it was, and the compilers
    // here are then discarded.
    void leave() { active_.pop_back(); }

    std::uint32_t node(const PatternExpr& expr, const Where& where) {
        if (expr.kind != PatternExpr::Kind::list) {
            fail(where, "expected a condition list");
        }
        if (expr.items.empty()) fail(where, "empty condition");
        // The first item must be the operator word; its arguments follow, so argument i is located
        // at index i + 1.
        const std::string& op = word_of(expr.items[0], where.at(0), "an operator name first");
        const std::size_t args = expr.items.size() - 1;
        auto arg = [&](std::size_t i) -> const PatternExpr& { return expr.items[i + 1]; };
        auto arg_at = [&](std::size_t i) { return where.at(i + 1); };
        PatternNode node;
        if (op == "and" || op == "or" || op == "not" || op == "at_least") {
            std::size_t first = 0;
            // not takes exactly one condition and compiles as a none node over it.
            if (op == "not") {
                expect_args(op, args, 1, false, where);
                node.op = PatternOp::none;
            } else if (op == "at_least") {
                expect_args(op, args, 2, true, where);
                node.op = PatternOp::at_least;
                // at_least takes its threshold first and then the conditions; the threshold must
                // lie between 1 and the number of conditions, so (at_least 2 c1 c2 c3) accepts 1
                // to 3.
                node.number = static_cast<std::int32_t>(
                    number_of(arg(0), 1, static_cast<std::int64_t>(args - 1), arg_at(0)));
                first = 1;
            } else {
                // and or or without arguments fails like an empty condition.
                if (args == 0) fail(where, "empty condition");
                node.op = op == "and" ? PatternOp::all : PatternOp::any;
            }
            std::vector<std::uint32_t> children;
            for (std::size_t i = first; i < args; ++i) {
                children.push_back(this->node(arg(i), arg_at(i)));
            }
            return link_children(children, node);
        }
        if (op == "at") {
            expect_args(op, args, 2, false, where);
            node.op = PatternOp::star_at;
            node.a = token(arg(0), arg_at(0));
            node.region = region(arg(1), arg_at(1));
            return emit(node);
        }
        if (op == "any" || op == "count") {
            // any takes a star set and a region; count also takes a number in 1..64.
            expect_args(op, args, op == "any" ? 2 : 3, false, where);
            node.op = op == "any" ? PatternOp::any_at : PatternOp::count_at;
            const std::vector<std::uint32_t> tokens = star_list(arg(0), arg_at(0));
            node.region = region(arg(1), arg_at(1));
            if (op == "count") {
                node.number = static_cast<std::int32_t>(number_of(arg(2), 1, 64, arg_at(2)));
            }
            return link(tokens, node);
        }
        if (op == "flank" || op == "same") {
            expect_args(op, args, 2, false, where);
            node.op = op == "flank" ? PatternOp::flank : PatternOp::same_star;
            node.a = token(arg(0), arg_at(0));
            node.b = token(arg(1), arg_at(1));
            // flank takes no region argument: it always uses the region of the word "F", offsets 1
            // and 11.
            if (op == "flank") {
                PatternExpr sides;
                sides.kind = PatternExpr::Kind::word;
                sides.word = "F";
                node.region = region(sides, where);
            }
            return emit(node);
        }
        if (op == "empty") {
            expect_args(op, args, 1, false, where);
            node.op = PatternOp::empty;
            node.region = region(arg(0), arg_at(0));
            return emit(node);
        }
        if (op == "palace_in") {
            expect_args(op, args, 1, true, where);
            node.op = PatternOp::palace_in;
            node.cost = 0;  // one shift, and the most selective test: judged first
            for (std::size_t i = 0; i < args; ++i) {
                const std::string& word = word_of(arg(i), arg_at(i), "a branch key");
                int branch = -1;
                for (int b = 0; b < kBranchCount; ++b) {
                    if (word == kBranchNames[b]) branch = b;
                }
                if (branch < 0) fail(arg_at(i), "unknown branch key " + quoted(word));
                // Each branch sets its bit in mask; a repeated branch changes nothing.
                node.mask = static_cast<std::uint16_t>(node.mask | (1u << branch));
            }
            return emit(node);
        }
        if (op == "bright_le" || op == "bright_ge") {
            expect_args(op, args, 2, false, where);
            node.op = op == "bright_le" ? PatternOp::bright_le : PatternOp::bright_ge;
            node.a = token(arg(0), arg_at(0));
            // A brightness bound must lie in 0..6.
            node.number = static_cast<std::int32_t>(number_of(arg(1), 0, 6, arg_at(1)));
            return emit(node);
        }
        if (op == "clause") {
            expect_args(op, args, 1, false, where);
            const std::string& name = word_of(arg(0), arg_at(0), "a clause name");
            const auto clause = doc_.clauses.find(name);
            if (clause == doc_.clauses.end()) {
                fail(arg_at(0), "unknown clause " + quoted(name));
            }
            enter("clause", clause->first, arg_at(0));
            // The clause is compiled again at each use, so each reference emits its own nodes;
            // errors inside it are located in the clause's own source.
            const std::uint32_t root = this->node(
                clause->second.expr, Where{&clause->second.source, &clause->second.location});
            leave();
            return root;
        }
        if (op == "formed") {
            expect_args(op, args, 1, false, where);
            const std::string& key = word_of(arg(0), arg_at(0), "a pattern key");
            const auto option = chosen_.find(key);
            // formed inlines the when condition of the option chosen for that key; a key without a
            // chosen option, or whose chosen option has no definition, is unknown. It is entered
            // as a pattern, so a pattern that is formed from itself, directly or through others,
            // meets the entry made by condition and is a cycle.
            const auto definition = option == chosen_.end()
                                        ? doc_.definitions.end()
                                        : doc_.definitions.find(rule_key(key, option->second));
            if (definition == doc_.definitions.end()) {
                fail(arg_at(0), "unknown pattern " + quoted(key));
            }
            enter("pattern", definition->second.key, arg_at(0));
            const PatternDefinition& target = definition->second;
            const std::string path = target.location + ".when";
            const std::uint32_t root = this->node(target.when, Where{&target.source, &path});
            leave();
            return root;
        }
        // fail never returns, so nothing is returned after the last operator.
        fail(where.at(0), "unknown operator " + quoted(op));
    }

    const detail::ZiweiCatalogSnapshot& snapshot_;
    const PatternDocument& doc_;
    const StringMap& chosen_;
    CompiledPatternSet& out_;
    std::vector<Reference> active_;
};

CompiledPattern compile_one(PatternCompiler& compiler, const PatternDefinition& definition) {
    CompiledPattern pattern;
    pattern.key = definition.key;
    pattern.option = definition.option;
    pattern.name_zh_hans = definition.name_zh_hans;
    pattern.name_zh_hant = definition.name_zh_hant;
    pattern.name_en = definition.name_en;
    pattern.kind = definition.kind;
    // The readers refuse these; checked again here, where every route meets, since the
    // evaluator indexes by them.
    if (definition.palaces.empty()) {
        throw RuleLoadError(definition.source, definition.location + ".palaces",
                            "no judged palace");
    }
    // The evaluator indexes by palace, so each must lie in 0..11.
    for (const std::uint8_t palace : definition.palaces) {
        if (palace > 11) {
            throw RuleLoadError(definition.source, definition.location + ".palaces",
                                "palace index " + std::to_string(palace) + " outside 0..11");
        }
    }
    pattern.palaces = definition.palaces;
    const auto condition = [&](const PatternExpr& expr, const char* name) -> std::int32_t {
        // An empty list means an absent condition and gives -1; when alone must be present.
        if (expr.kind == PatternExpr::Kind::list && expr.items.empty()) return -1;
        const std::string path = definition.location + "." + name;
        return compiler.condition(definition.key, expr, Where{&definition.source, &path});
    };
    pattern.when = condition(definition.when, "when");
    if (pattern.when < 0) {
        throw RuleLoadError(definition.source, definition.location + ".when", "empty condition");
    }
    // A palace_in among the top-level conjuncts of the condition limits the judged branch.
    const PatternNode& root = compiler.node_at(pattern.when);
    // A root palace_in sets the branches to its mask; under an all root each palace_in child
    // narrows them, so masks 0b0110 and 0b0011 leave 0b0010. Children of other operators do not
    // narrow them.
    if (root.op == PatternOp::palace_in) pattern.branches = root.mask;
    if (root.op == PatternOp::all) {
        for (std::uint32_t i = 0; i < root.count; ++i) {
            const PatternNode& child = compiler.node_at(compiler.link_at(root.first + i));
            if (child.op == PatternOp::palace_in) pattern.branches &= child.mask;
        }
    }
    // break and mitigate may be absent, leaving -1.
    pattern.breaks = condition(definition.breaks, "break");
    pattern.mitigates = condition(definition.mitigates, "mitigate");
    return pattern;
}

// The option of every pattern key: per-key choice, component-wide choice, default, option1.
StringMap choose_options(const detail::ZiweiCatalogSnapshot& snapshot,
                         const OptionSelection& selection) {
    const std::string& source = snapshot.profile_path;
    std::vector<std::string> overrides;
    for (const auto& entry : selection.patterns) overrides.push_back(entry.first);
    // Sorting makes the reported unknown key the first in key order rather than in hash order.
    std::sort(overrides.begin(), overrides.end());
    const PatternDocument& doc = snapshot.patterns;
    for (const std::string& key : overrides) {
        if (std::find(doc.order.begin(), doc.order.end(), key) == doc.order.end()) {
            throw RuleLoadError(source, "overrides.patterns." + key, "unknown pattern key");
        }
    }
    StringMap chosen;
    const StringMap& defaults = snapshot.default_selection.patterns;
    // Every key gets exactly one option. A component-wide choice, when set, overrides the profile
    // default of every key without its own choice, so a key lacking that option fails here.
    for (const std::string& key : doc.order) {
        std::string option(kDefaultOption);
        if (const auto it = selection.patterns.find(key); it != selection.patterns.end()) {
            option = it->second;
        } else if (!selection.patterns_default.empty()) {
            option = selection.patterns_default;
        } else if (const auto d = defaults.find(key); d != defaults.end()) {
            option = d->second;
        }
        // The chosen option must exist as a definition, whichever rule chose it.
        if (doc.definitions.find(rule_key(key, option)) == doc.definitions.end()) {
            throw RuleLoadError(source, "patterns." + key,
                                "missing selected option " + quoted(option));
        }
        chosen.emplace(key, std::move(option));
    }
    return chosen;
}

/* charge_pattern_budget: counts the definitions' expanded size, in the order they will be
 * compiled, against kPatternNodeBudget, before any of them is compiled. A definition that does not
 * fit is refused with the pattern budget's RuleLoadError at its own source and location. */
void charge_pattern_budget(const PatternDocument& document, const StringMap& chosen,
                           const std::vector<const PatternDefinition*>& definitions) {
    PatternCost cost(document, chosen);
    // The budget is shared: each definition's size is taken from what is left, so a later
    // definition can be refused though it alone would fit. With a budget of 100, sizes 60 then 50
    // refuse the second with 40 left.
    std::uint64_t left = kPatternNodeBudget;
    for (const PatternDefinition* definition : definitions) {
        const std::uint64_t size = cost.of(*definition);
        if (size > left) {
            throw RuleLoadError(definition->source, definition->location,
                                "pattern " + quoted(definition->key + "/" + definition->option) +
                                    " expands to " + std::to_string(size) +
                                    " condition nodes and star tokens, beyond the pattern budget (" +
                                    std::to_string(left) + " of " +
                                    std::to_string(kPatternNodeBudget) + " left)");
        }
        left -= size;
    }
}

}  // namespace

CompiledPatterns compile_patterns(const detail::ZiweiCatalogSnapshot& snapshot,
                                  const OptionSelection& selection,
                                  const CompiledRuleset& ruleset) {
    CompiledPatterns result;
    result.selection = choose_options(snapshot, selection);
    std::vector<const PatternDefinition*> definitions;
    // One definition per key, in document order, which is also the order of the compiled patterns.
    for (const std::string& key : snapshot.patterns.order) {
        definitions.push_back(
            &snapshot.patterns.definitions.at(rule_key(key, result.selection.at(key))));
    }
    // Charged before compiling, so an oversized document is refused before any nodes are built.
    charge_pattern_budget(snapshot.patterns, result.selection, definitions);
    auto set = std::make_shared<CompiledPatternSet>();
    PatternCompiler compiler(snapshot, result.selection, *set);
    for (const PatternDefinition* definition : definitions) {
        set->patterns.push_back(compile_one(compiler, *definition));
    }
    // Slots depend on the finished token list, so this follows compiling every pattern;
    // fill_region_rows then runs on the finished set.
    compiler.assign_slots(ruleset);
    fill_region_rows(*set);
    result.set = std::move(set);
    return result;
}

void check_pattern_definitions(const detail::ZiweiCatalogSnapshot& snapshot) {
    // Checks every definition of every option, not only the chosen ones, resolving formed
    // references through the profile defaults, and charges them all against one budget. Each is
    // compiled into its own scratch set, so the token and region limits apply per definition, and
    // every result is discarded.
    const StringMap chosen = choose_options(snapshot, OptionSelection{});
    std::vector<const PatternDefinition*> definitions;
    for (const auto& entry : snapshot.patterns.definitions) definitions.push_back(&entry.second);
    charge_pattern_budget(snapshot.patterns, chosen, definitions);
    for (const PatternDefinition* definition : definitions) {
        CompiledPatternSet scratch;
        PatternCompiler compiler(snapshot, chosen, scratch);
        compile_one(compiler, *definition);
    }
}

}  // namespace vorlix::ziwei
