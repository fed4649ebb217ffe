/*
 * Reads the sets, clauses and patterns tables of a parsed TOML pattern document into a
 * PatternDocument. read_expr turns TOML values into PatternExpr trees recursively: strings become
 * words, integers become numbers and arrays become lists. read_condition adds the presence and
 * emptiness rules on top of that, and read_kind maps kind words. Each set, clause and definition
 * records its source path and location. A name or key/option already in *out, from this call or an
 * earlier one, raises RuleLoadError. doc.order lists each pattern key once, in first-seen order.
 */
#include "catalog/pattern_reader.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "catalog/profile_names.hpp"
#include "catalog/toml_file.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei {
namespace {

using detail::array_elements;
using detail::has_key;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The location grows with each index, for example "patterns[2].when[1][0]", so faults point at the
// exact item. Floats, booleans and tables are refused. Nested empty lists are accepted here,
// because only the top level is checked in read_condition.
PatternExpr read_expr(const toml::value& value, const std::string& path,
                      const std::string& location) {
    PatternExpr expr;
    if (value.is_string()) {
        expr.kind = PatternExpr::Kind::word;
        expr.word = value.as_string();
    } else if (value.is_integer()) {
        expr.kind = PatternExpr::Kind::number;
        expr.number = value.as_integer();
    } else if (value.is_array()) {
        const auto& items = value.as_array();
        for (std::size_t i = 0; i < items.size(); ++i) {
            expr.items.push_back(
                read_expr(items[i], path, location + "[" + std::to_string(i) + "]"));
        }
    } else {
        throw RuleLoadError(path, location, "expected a condition list, a word or an integer");
    }
    return expr;
}

// A condition key of a pattern: absent gives an empty list; present must be a non-empty list.
PatternExpr read_condition(const toml::value& entry, const char* key, bool required,
                           const std::string& path, const std::string& at) {
    const std::string location = at + "." + key;
    if (!has_key(entry, key)) {
        // A missing required key is reported with the same message as an empty list.
        if (required) throw RuleLoadError(path, location, "empty condition");
        return PatternExpr{};
    }
    const toml::value& value = toml::find(entry, key);
    // A bare word or integer is refused at the top level, even though read_expr accepts one
    // nested.
    if (!value.is_array()) throw RuleLoadError(path, location, "expected a condition list");
    PatternExpr expr = read_expr(value, path, location);
    if (expr.items.empty()) throw RuleLoadError(path, location, "empty condition");
    return expr;
}

PatternKind read_kind(const std::string& word, const std::string& path,
                      const std::string& location) {
    if (word == "auspicious") return PatternKind::auspicious;
    if (word == "inauspicious") return PatternKind::inauspicious;
    if (word == "mixed") return PatternKind::mixed;
    throw RuleLoadError(path, location, "unknown pattern kind " + quoted(word));
}

}  // namespace

void read_pattern_file(const toml::value& document, const std::string& path, PatternDocument* out) {
    PatternDocument& doc = *out;
    if (has_key(document, "sets")) {
        for (const auto& entry : toml::find(document, "sets").as_table()) {
            const std::string& name = entry.first;
            const std::string at = "sets." + name;
            PatternSetDefinition set;
            // Read again as a vector of strings, so a member that is not a string raises toml11's
            // error rather than RuleLoadError.
            set.members = toml::find<std::vector<std::string>>(document, "sets", name);
            if (set.members.empty()) throw RuleLoadError(path, at, "empty star set");
            set.source = path;
            set.location = at;
            // Within one file, table keys are distinct, so a collision can only be with a name an
            // earlier call added to the same *out.
            if (!doc.sets.emplace(name, std::move(set)).second) {
                throw RuleLoadError(path, at, "duplicate set " + quoted(name));
            }
        }
    }
    if (has_key(document, "clauses")) {
        const toml::value& clauses = toml::find(document, "clauses");
        for (const auto& entry : clauses.as_table()) {
            const std::string& name = entry.first;
            const std::string at = "clauses." + name;
            PatternClauseDefinition clause;
            // The clauses table is passed with the clause name as the key, so each clause value
            // must be a non-empty array. The location comes out as "clauses.<name>".
            clause.expr = read_condition(clauses, name.c_str(), true, path, "clauses");
            clause.source = path;
            clause.location = at;
            if (!doc.clauses.emplace(name, std::move(clause)).second) {
                throw RuleLoadError(path, at, "duplicate clause " + quoted(name));
            }
        }
    }
    // toml::find throws when the patterns key is absent, so every pattern document needs it.
    const auto& elements = array_elements(toml::find(document, "patterns"));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const toml::value& entry = elements[i];
        const std::string at = "patterns[" + std::to_string(i) + "]";
        PatternDefinition definition;
        definition.key = toml::find<std::string>(entry, "key");
        if (definition.key.empty()) throw RuleLoadError(path, at + ".key", "empty pattern key");
        // An entry without an option is stored under kDefaultOption.
        definition.option = has_key(entry, "option") ? toml::find<std::string>(entry, "option")
                                                     : std::string(kDefaultOption);
        definition.name_zh_hans = toml::find<std::string>(entry, "names", "zh-Hans");
        definition.name_zh_hant = toml::find<std::string>(entry, "names", "zh-Hant");
        definition.name_en = toml::find<std::string>(entry, "names", "en");
        definition.kind = read_kind(toml::find<std::string>(entry, "kind"), path, at + ".kind");
        // palaces is optional. When present, the given indices replace the definition's list,
        // which is cleared first, and each must be in 0..11. For example, [0, 12] fails with
        // "palace index 12 outside 0..11".
        if (has_key(entry, "palaces")) {
            const auto palaces = toml::find<std::vector<std::int64_t>>(entry, "palaces");
            if (palaces.empty()) throw RuleLoadError(path, at + ".palaces", "no judged palace");
            definition.palaces.clear();
            for (const std::int64_t palace : palaces) {
                if (palace < 0 || palace > 11) {
                    throw RuleLoadError(
                        path, at + ".palaces",
                        "palace index " + std::to_string(palace) + " outside 0..11");
                }
                definition.palaces.push_back(static_cast<std::uint8_t>(palace));
            }
        }
        definition.when = read_condition(entry, "when", true, path, at);
        definition.breaks = read_condition(entry, "break", false, path, at);
        definition.mitigates = read_condition(entry, "mitigate", false, path, at);
        definition.source = path;
        definition.location = at;
        // The definition is stored under rule_key(key, option), so one pattern key can carry
        // several options. The label is used only for the duplicate message.
        const std::string key = rule_key(definition.key, definition.option);
        const std::string label = definition.key + "/" + definition.option;
        bool known = false;
        // Computed before the definition is moved into the map. The scan compares plain pattern
        // keys, so a second option of the same key, such as "option2", does not add the key to the
        // order again.
        for (const std::string& written : doc.order) known = known || written == definition.key;
        if (!doc.definitions.emplace(key, std::move(definition)).second) {
            throw RuleLoadError(path, at, "duplicate pattern/option entry " + quoted(label));
        }
        // rule_key_subject recovers the plain pattern key from the stored key, and that key is
        // what doc.order holds.
        if (!known) doc.order.emplace_back(rule_key_subject(key));
    }
}

}  // namespace vorlix::ziwei
