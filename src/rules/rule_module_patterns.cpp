/*
 * Parses a module's pattern document from JSON text into the module's pattern tables: named star
 * sets, named clauses and pattern definitions. read_pattern_document checks the top-level object,
 * then fills sets, clauses and patterns in that order. Each reader rejects unknown members and
 * names the failing field by a path such as patternsJson.patterns[3].when. Conditions become
 * PatternExpr trees through read_expr, and every stored entry records the module label as its
 * source together with a location for later messages.
 */
#include "rules/rule_module_patterns.hpp"

#include <cmath>
#include <string>

#include "rules/json_reader.hpp"
#include "rules/rule_module_fields.hpp"

namespace vorlix::ziwei::detail {
namespace {

// Strings are kept as words exactly as written, integers go through read_integer, and arrays
// become nested items. Items are labelled by their path: for example, item 0 inside item 1 of
// pattern 2's when is reported as patternsJson.patterns[2].when[1][0]. Only the outermost array is
// checked for emptiness, in read_condition.
PatternExpr read_expr(const JsonValue& value, const std::string& field) {
    PatternExpr expr;
    if (value.is_string()) {
        expr.kind = PatternExpr::Kind::word;
        expr.word = value.as_string();
    } else if (value.is_number()) {
        expr.kind = PatternExpr::Kind::number;
        expr.number = read_integer(value, field);
    } else if (value.is_array()) {
        std::size_t i = 0;
        for (const JsonValue& item : value.as_array()) {
            expr.items.push_back(read_expr(item, field + "[" + std::to_string(i++) + "]"));
        }
    } else {
        fail_module(field + " must be an array, a string or an integer");
    }
    return expr;
}

PatternExpr read_condition(const JsonValue& entry, const char* name, bool required,
                           const std::string& at) {
    const std::string field = at + "." + name;
    const JsonValue* value = entry.find(name);
    // An absent optional condition yields a default PatternExpr. An absent required condition
    // falls through to the error below, as does a value that is present but empty or not an array.
    if (value == nullptr && !required) return PatternExpr{};
    if (value == nullptr || !value->is_array() || value->as_array().empty()) {
        fail_module(field + " must be a non-empty array");
    }
    return read_expr(*value, field);
}

PatternKind read_kind(const JsonValue& value, const std::string& field) {
    // read_text runs first, so a non-string or blank kind reports its own message before any
    // comparison. The match is exact and case-sensitive.
    const std::string& word = read_text(value, field);
    if (word == "auspicious") return PatternKind::auspicious;
    if (word == "inauspicious") return PatternKind::inauspicious;
    if (word == "mixed") return PatternKind::mixed;
    fail_module(field + " must be auspicious, inauspicious or mixed");
}

void read_pattern(const JsonValue& entry, std::size_t index, ZiweiRuleModuleData& module) {
    // Prefix for every message from this entry; index 3, for example, gives
    // patternsJson.patterns[3].
    const std::string at = "patternsJson.patterns[" + std::to_string(index) + "]";
    if (!entry.is_object()) fail_module(at + " must be an object");
    check_members(entry,
                  {"key", "names", "kind", "palaces", "when", "break", "mitigate", "_comment"},
                  "pattern");
    PatternDefinition definition;
    const JsonValue* key = entry.find("key");
    if (key == nullptr) fail_module(at + ".key is required");
    definition.key = read_text(*key, at + ".key");
    // The module label serves as both the option and, below, the source.
    definition.option = module.label;
    const JsonValue* names = entry.find("names");
    if (names == nullptr || !names->is_object()) fail_module(at + ".names must be an object");
    check_members(*names, {"zh-Hans", "zh-Hant", "en"}, "pattern name");
    // Each of the three languages is required and read with read_text. A missing one is named in
    // the message, for example patternsJson.patterns[0].names.en is required.
    auto name = [&](const char* language) -> const std::string& {
        const JsonValue* text = names->find(language);
        if (text == nullptr) fail_module(at + ".names." + language + " is required");
        return read_text(*text, at + ".names." + language);
    };
    definition.name_zh_hans = name("zh-Hans");
    definition.name_zh_hant = name("zh-Hant");
    definition.name_en = name("en");
    const JsonValue* kind = entry.find("kind");
    if (kind == nullptr) fail_module(at + ".kind is required");
    definition.kind = read_kind(*kind, at + ".kind");
    // palaces is optional; when it is absent, definition.palaces keeps the value PatternDefinition
    // starts with. When present, it replaces that list with branch indices 0..11, each read
    // through read_integer.
    if (const JsonValue* palaces = entry.find("palaces")) {
        if (!palaces->is_array() || palaces->as_array().empty()) {
            fail_module(at + ".palaces must be a non-empty array");
        }
        definition.palaces.clear();
        for (const JsonValue& palace : palaces->as_array()) {
            const std::int32_t index_value = read_integer(palace, at + ".palaces");
            if (index_value < 0 || index_value > 11) fail_module(at + ".palaces must be in 0..11");
            definition.palaces.push_back(static_cast<std::uint8_t>(index_value));
        }
    }
    // when must be present, while break and mitigate may be omitted.
    definition.when = read_condition(entry, "when", true, at);
    definition.breaks = read_condition(entry, "break", false, at);
    definition.mitigates = read_condition(entry, "mitigate", false, at);
    definition.source = module.label;
    definition.location = "patterns[" + std::to_string(index) + "]";
    // Definitions are keyed by the key and the option joined by a newline. A repeated key within
    // this module fails here, before order is appended, so a rejected key is never added to order.
    const std::string stored = definition.key + "\n" + definition.option;
    if (!module.patterns.definitions.emplace(stored, definition).second) {
        fail_module("duplicate pattern '" + definition.key + "'");
    }
    module.patterns.order.push_back(definition.key);
}

}  // namespace

void read_pattern_document(std::string_view text, ZiweiRuleModuleData& module) {
    const JsonValue document = parse_json(text);
    if (!document.is_object()) fail_module("patternsJson must be an object");
    check_members(document, {"sets", "clauses", "patterns", "_comment"}, "patternsJson");
    // sets is optional. Each member must be a non-empty array of non-blank UTF-8 strings and is
    // stored under its JSON key by assignment.
    if (const JsonValue* sets = document.find("sets")) {
        if (!sets->is_object()) fail_module("patternsJson.sets must be an object");
        for (const JsonMember& member : sets->as_object()) {
            const std::string field = "patternsJson.sets." + member.key;
            if (!member.value.is_array() || member.value.as_array().empty()) {
                fail_module(field + " must be a non-empty array");
            }
            PatternSetDefinition set;
            for (const JsonValue& star : member.value.as_array()) {
                set.members.push_back(read_text(star, field));
            }
            set.source = module.label;
            set.location = "sets." + member.key;
            module.patterns.sets[member.key] = std::move(set);
        }
    }
    if (const JsonValue* clauses = document.find("clauses")) {
        if (!clauses->is_object()) fail_module("patternsJson.clauses must be an object");
        for (const JsonMember& member : clauses->as_object()) {
            PatternClauseDefinition clause;
            // Each clause is read through read_condition with the clauses object as the entry. So
            // every clause must be a non-empty array, and its messages read
            // patternsJson.clauses.<name>.
            clause.expr =
                read_condition(*clauses, member.key.c_str(), true, "patternsJson.clauses");
            clause.source = module.label;
            clause.location = "clauses." + member.key;
            module.patterns.clauses[member.key] = std::move(clause);
        }
    }
    if (const JsonValue* patterns = document.find("patterns")) {
        if (!patterns->is_array()) fail_module("patternsJson.patterns must be an array");
        std::size_t index = 0;
        // Patterns are read in array order. The running index feeds both the error paths and each
        // definition's stored location.
        for (const JsonValue& entry : patterns->as_array()) read_pattern(entry, index++, module);
    }
}

}  // namespace vorlix::ziwei::detail
