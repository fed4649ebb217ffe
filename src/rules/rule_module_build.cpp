// Building a rule module from its label and five JSON documents.

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "rules/json_reader.hpp"
#include "rules/rule_budget.hpp"
#include "rules/rule_load_error.hpp"
#include "rules/rule_module.hpp"
#include "rules/rule_module_fields.hpp"
#include "rules/rule_module_patterns.hpp"
#include "rules/runtime_rule.hpp"

namespace vorlix::ziwei {
namespace {

using detail::fail_module;
using detail::JsonMember;
using detail::JsonValue;
using detail::ZiweiRuleModuleData;

// An accepted category word with its category; read_category scans these by exact byte comparison.
struct CategoryText {
    std::string_view text;
    StarCategory category;
};

// Several words share a category (bad and malefic, the five cycle words, other and custom).
// Matching is case-sensitive, so "Major" is refused.
constexpr CategoryText kCategoryTexts[] = {
    {"major", StarCategory::major},     {"lucky", StarCategory::lucky},
    {"minor", StarCategory::minor},     {"bad", StarCategory::malefic},
    {"malefic", StarCategory::malefic}, {"cycle", StarCategory::cycle},
    {"boshi12", StarCategory::cycle},   {"jiangqian12", StarCategory::cycle},
    {"suijian12", StarCategory::cycle}, {"changsheng12", StarCategory::cycle},
    {"other", StarCategory::other},     {"custom", StarCategory::other},
};

// The trimmed label; labels of the form option1..option4, in any case, belong to the profile.
std::string read_label(std::string_view raw) {
    // All checks apply to the trimmed text, and the trimmed form is what the module keeps.
    const std::string label(detail::trim_module_text(raw));
    if (label.empty()) fail_module("rule module label must not be empty");
    detail::require_utf8(label, "rule module label");
    // Only a seven-byte label ending in 1..4 can be reserved. The first six bytes are then
    // compared to "option" with ASCII letters lowered, so "OPTION3" and "Option2" are refused
    // while "option5" is kept.
    if (label.size() == 7 && label[6] >= '1' && label[6] <= '4') {
        constexpr std::string_view kOption = "option";
        bool reserved = true;
        for (std::size_t i = 0; i < kOption.size(); ++i) {
            const char c = label[i];
            const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            reserved = reserved && lower == kOption[i];
        }
        if (reserved) {
            fail_module("custom JSON label is reserved by a built-in option: " + label);
        }
    }
    return label;
}

StarCategory read_category(const JsonValue& value) {
    // An unknown word fails the whole module, with the text quoted.
    const std::string& text = detail::read_text(value, "star.category");
    for (const CategoryText& entry : kCategoryTexts) {
        if (entry.text == text) return entry.category;
    }
    fail_module("unknown star category '" + text + "'");
}

// The budgets a module's rules are charged to: its own and, when it is built for a context, the
// composition's.
struct Budgets {
    RuleBudget module{"module", kModuleTableEntryBudget, kModuleEvaluationBudget};
    RuleBudget* composition = nullptr;

    // The composition is checked first, without charging. The module budget is charged next; it
    // throws unchanged. Then the composition is charged, which cannot fail after its check. So a
    // rule refused by either budget takes nothing from the other. composition points at
    // build_module's trial copy.
    void charge(const std::string& key, std::uint64_t entries, std::uint64_t steps) {
        const std::string rule = "star '" + key + "' rule";
        if (composition != nullptr) composition->check(rule, entries, steps);
        module.charge(rule, entries, steps);
        if (composition != nullptr) composition->charge(rule, entries, steps);
    }
};

// starsJson (natal) or flowJson (flow): declarations, compiled rules, inline flow brightness.
void read_star_document(std::string_view text, bool natal, ZiweiRuleModuleData& module,
                        Budgets& budgets) {
    const JsonValue document = detail::parse_json(text);
    if (!document.is_array()) {
        fail_module(std::string(natal ? "starsJson" : "flowJson") + " must be an array");
    }
    // Natal and flow rules have separate maps, so the duplicate test below only sees keys of the
    // same document. build_module checks flow keys against natal keys afterwards.
    auto& rules = natal ? module.natal_rules : module.flow_rules;
    std::size_t index = 0;
    for (const JsonValue& star : document.as_array()) {
        if (!star.is_object()) fail_module("star must be an object");
        if (natal) {
            detail::check_members(star, {"key", "type", "category", "rule", "_comment"},
                                  "natal star");
        } else {
            detail::check_members(
                star, {"key", "type", "category", "rule", "brightness", "_comment"}, "flow star");
        }
        const JsonValue* key_value = star.find("key");
        if (key_value == nullptr) {
            // index counts array positions and serves only this message.
            fail_module("star[" + std::to_string(index) + "].key is required");
        }
        const std::string& key = detail::read_text(*key_value, "star.key");
        // With neither "type" nor "category" given, natal stars default to other and flow stars to
        // cycle.
        detail::StarDeclaration declaration{key, natal ? StarCategory::other : StarCategory::cycle,
                                            false, natal};
        // "type" wins when both are present; "category" is then accepted but not read.
        const JsonValue* category = star.find("type");
        if (category == nullptr) category = star.find("category");
        if (category != nullptr) {
            declaration.category = read_category(*category);
            declaration.category_given = true;
        }
        // The duplicate test comes before the rule compiles, so a repeated key is refused before
        // anything is charged to a budget. The declaration is recorded only once its rule is
        // present.
        if (rules.count(key) != 0) fail_module("duplicate star declaration '" + key + "'");
        const JsonValue* rule = star.find("rule");
        if (rule == nullptr) fail_module(key + ".rule is required");
        module.declarations.push_back(declaration);
        // compile_runtime_rule reports the rule's cost through this callback, and a refused charge
        // throws before the table is allocated. key is captured by reference and stays valid for
        // the call.
        rules.emplace(key, detail::compile_runtime_rule(
                               *rule, [&](std::uint64_t entries, std::uint64_t steps) {
                                   budgets.charge(key, entries, steps);
                               }));
        // Only flow stars may carry brightness here, since check_members refuses it for natal
        // stars. It shares the map with brightnessJson, which is read later and replaces a row
        // with the same key.
        if (const JsonValue* brightness = star.find("brightness")) {
            module.brightness[key] = detail::read_brightness_row(*brightness, key + ".brightness");
        }
        ++index;
    }
}

void read_brightness_entries(const JsonValue& table, ZiweiRuleModuleData& module) {
    // The caller has checked that the table is an object. Each key's row replaces any earlier row
    // for that star.
    for (const JsonMember& entry : table.as_object()) {
        detail::require_utf8(entry.key, "brightness star key");
        module.brightness[entry.key] =
            detail::read_brightness_row(entry.value, entry.key + " brightness");
    }
}

// brightnessJson: "static_stars", then "flow_stars", then the top-level entries; later wins.
void read_brightness_document(std::string_view text, ZiweiRuleModuleData& module) {
    const JsonValue document = detail::parse_json(text);
    if (!document.is_object()) fail_module("brightnessJson must be an object");
    // The groups are read first and the top-level entries after, so a top-level row overrides a
    // grouped one, and flow_stars overrides static_stars. The order comes from this sequence
    // alone, since object members are sorted by key.
    for (const char* group : {"static_stars", "flow_stars"}) {
        if (const JsonValue* table = document.find(group)) {
            if (!table->is_object()) fail_module("brightness table must be an object");
            read_brightness_entries(*table, module);
        }
    }
    for (const JsonMember& entry : document.as_object()) {
        // These keys are skipped; every other top-level key is taken as a star key, with no member
        // check.
        if (entry.key == "brightness_labels" || entry.key == "static_stars" ||
            entry.key == "flow_stars" || entry.key == "_comment") {
            continue;
        }
        detail::require_utf8(entry.key, "brightness star key");
        module.brightness[entry.key] =
            detail::read_brightness_row(entry.value, entry.key + " brightness");
    }
}

bool is_stem_name(const std::string& name) {
    // The key must equal a kStemNames entry byte for byte.
    for (const char* stem : kStemNames) {
        if (name == stem) return true;
    }
    return false;
}

void read_sihua_document(std::string_view text, ZiweiRuleModuleData& module) {
    const JsonValue document = detail::parse_json(text);
    if (!document.is_object()) fail_module("sihuaJson must be an object");
    for (const JsonMember& member : document.as_object()) {
        const std::string& stem = member.key;
        if (!is_stem_name(stem)) fail_module("unknown sihua stem '" + stem + "'");
        const std::string context = "sihua." + stem;
        if (!member.value.is_object()) fail_module(context + " must be an object");
        detail::check_members(member.value, {"lu", "quan", "ke", "ji"}, context);
        detail::SihuaPatch patch;
        // any refuses a stem that gives none of the four kinds.
        bool any = false;
        // kind indexes the patch in the order of kTransformKindNames, which names each member
        // looked up.
        for (int kind = 0; kind < kTransformKindCount; ++kind) {
            const char* name = kTransformKindNames[kind];
            if (const JsonValue* reference = member.value.find(name)) {
                patch.transforms[kind] =
                    detail::read_star_reference(*reference, context + "." + name);
                any = true;
            }
        }
        if (!any) fail_module(context + " is empty");
        // Object keys are unique, so each stem is stored once per document.
        module.sihua[stem] = patch;
    }
}

void read_master(const JsonValue& value, const std::string& name, detail::MasterPatch& patch) {
    if (!value.is_object()) fail_module(name + " must be an object");
    detail::check_members(value, {"table", "boundary", "_comment"}, name);
    const JsonValue* table = value.find("table");
    if (table == nullptr) fail_module(name + ".table is required");
    if (!table->is_object()) fail_module(name + ".table must be an object");
    // Keys must be the texts std::to_string writes for 0..11, so "01" or "12" is refused.
    for (const JsonMember& entry : table->as_object()) {
        bool known = false;
        for (int branch = 0; branch < kBranchCount && !known; ++branch) {
            known = entry.key == std::to_string(branch);
        }
        if (!known) fail_module("unknown master table key '" + entry.key + "'");
    }
    // Together with the loop above, this requires exactly the twelve keys 0..11.
    for (int branch = 0; branch < kBranchCount; ++branch) {
        const std::string label = name + ".table." + std::to_string(branch);
        const JsonValue* reference = table->find(std::to_string(branch));
        if (reference == nullptr) fail_module(label + " is required");
        patch.masters[branch] = detail::read_star_reference(*reference, label);
    }
    // Without a boundary the patch keeps its initial source: life palace for ming_zhu and option
    // year for shen_zhu.
    if (const JsonValue* boundary = value.find("boundary")) {
        if (boundary->is_string() && boundary->as_string() == "lunar") {
            patch.source = kMasterByLunarYear;
        } else if (boundary->is_string() && boundary->as_string() == "solar") {
            patch.source = kMasterBySolarYear;
        } else {
            fail_module(name + ".boundary must be 'lunar' or 'solar'");
        }
    }
    // present is set only after every check passes. On a throw the partly filled patch goes away
    // with the discarded module.
    patch.present = true;
}

void read_masters_document(std::string_view text, ZiweiRuleModuleData& module) {
    const JsonValue document = detail::parse_json(text);
    if (!document.is_object()) fail_module("mastersJson must be an object");
    // Either master may be absent; an absent one keeps present false.
    detail::check_members(document, {"ming_zhu", "shen_zhu", "_comment"}, "mastersJson");
    if (const JsonValue* life = document.find("ming_zhu")) {
        read_master(*life, "ming_zhu", module.life_master);
    }
    if (const JsonValue* body = document.find("shen_zhu")) {
        read_master(*body, "shen_zhu", module.body_master);
    }
}

}  // namespace

ZiweiRuleModule build_module(const RuleModuleSource& source) {
    // With no composition, rules are charged only to the module's own budget.
    return build_module(source, nullptr);
}

ZiweiRuleModule build_module(const RuleModuleSource& source, RuleBudget* composition) {
    // The composition is charged only when the whole module builds.
    std::optional<RuleBudget> trial;
    // Rules are charged to a copy of the caller's budget. It is written back only after every
    // document reads, so a module failing late, even after its rules were charged, leaves the
    // composition as it was.
    if (composition != nullptr) trial = *composition;
    Budgets budgets;
    budgets.composition = trial ? &*trial : nullptr;
    try {
        auto module = std::make_shared<ZiweiRuleModuleData>();
        module->label = read_label(source.label);
        if (!source.stars_json.empty()) {
            read_star_document(source.stars_json, true, *module, budgets);
        }
        if (!source.flow_json.empty()) {
            read_star_document(source.flow_json, false, *module, budgets);
        }
        for (const detail::StarDeclaration& declaration : module->declarations) {
            // Natal declarations come first in the list. A flow key that matches a natal key fails
            // here; natal-only duplicates were caught while reading.
            if (!declaration.is_natal && module->natal_rules.count(declaration.key) != 0) {
                fail_module("duplicate star declaration '" + declaration.key + "'");
            }
        }
        // Brightness is read after both star documents, so brightnessJson overrides a flow star's
        // inline row.
        if (!source.brightness_json.empty()) {
            read_brightness_document(source.brightness_json, *module);
        }
        if (!source.sihua_json.empty()) read_sihua_document(source.sihua_json, *module);
        if (!source.masters_json.empty()) read_masters_document(source.masters_json, *module);
        if (!source.patterns_json.empty()) {
            detail::read_pattern_document(source.patterns_json, *module);
        }
        if (composition != nullptr) *composition = *trial;
        return module;
    } catch (const RuleLoadError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw RuleLoadError("JSON rule module '" + source.label + "': " + e.what());
    }
}

}  // namespace vorlix::ziwei
