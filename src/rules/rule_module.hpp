#pragma once
// User rule modules: the compiled form of a module's JSON documents, building one, and the
// ordered list of modules a context is composed from.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/sexagenary.hpp"
#include "rules/compiled_ruleset.hpp"
#include "rules/pattern_definition.hpp"
#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

class RuleBudget;
namespace detail {

// A star that a module declares, in starsJson (natal) or flowJson (flow).
struct StarDeclaration {
    std::string key;  // as written
    StarCategory category = StarCategory::other;
    bool category_given = false;  // "type" or "category" was present
    bool is_natal = true;
};

// A star named in a sihua or master entry: a number 0..65534 or a key, resolved by the context.
struct StarReference {
    bool is_numeric = false;
    StarId id = kNoStar;  // when numeric
    std::string key;      // when not numeric, as written
};

// The transforms that a module gives one stem, in the order lu, quan, ke, ji; at least one is
// present. Absent ones keep the base entry's star when the patch is merged.
struct SihuaPatch {
    std::array<std::optional<StarReference>, kTransformKindCount> transforms;
};

// A life or body master table: the source selector (kMasterBy...) and a star per branch.
struct MasterPatch {
    bool present = false;
    std::uint8_t source = kMasterByLifePalace;
    std::array<StarReference, kBranchCount> masters;
};

/* A compiled module. The CompiledRules' star fields hold kNoStar until a context resolves the
 * keys. All maps are ordered by byte-wise key comparison. */
struct ZiweiRuleModuleData {
    std::string label;                                // trimmed
    std::vector<StarDeclaration> declarations;        // starsJson order, then flowJson order
    std::map<std::string, CompiledRule> natal_rules;  // by star key
    std::map<std::string, CompiledRule> flow_rules;   // by star key
    std::map<std::string, BrightnessRow> brightness;  // by star key, values -1..6
    std::map<std::string, SihuaPatch> sihua;          // by stem name
    MasterPatch life_master{false, kMasterByLifePalace, {}};
    MasterPatch body_master{false, kMasterByOptionYear, {}};
    PatternDocument patterns;  // sets, clauses and patterns, each pattern under the label
};

}  // namespace detail

// A handle to an immutable compiled module; may be empty.
using ZiweiRuleModule = std::shared_ptr<const detail::ZiweiRuleModuleData>;

// What a module is built from: a label and five JSON documents, and optionally a sixth with
// patterns; an empty document is absent.
struct RuleModuleSource {
    std::string label;
    std::string stars_json;
    std::string brightness_json;
    std::string sihua_json;
    std::string flow_json;
    std::string masters_json;
    std::string patterns_json;  // optional: sets, clauses and patterns
};

class RuleModuleList;

/* make_module_list: the list of the given modules, in order.
 * Errors: std::invalid_argument "ruleset contains an invalid module" for an empty handle,
 * "duplicate rule module label '" + label + "'" for a label met before; the first fault in
 * order is reported. */
RuleModuleList make_module_list(std::vector<ZiweiRuleModule> modules);

// An ordered sequence of non-empty modules with pairwise different labels.
class RuleModuleList {
  public:
    RuleModuleList() = default;

    const std::vector<ZiweiRuleModule>& modules() const { return modules_; }
    std::size_t size() const { return modules_.size(); }
    bool empty() const { return modules_.empty(); }
    auto begin() const { return modules_.begin(); }
    auto end() const { return modules_.end(); }

  private:
    friend RuleModuleList make_module_list(std::vector<ZiweiRuleModule> modules);
    std::vector<ZiweiRuleModule> modules_;
};

/* build_module: parses the five documents of a module and compiles its placement rules into
 * tables, evaluating each rule for every combination of the chart values it reads; reads the
 * pattern document when given (read_pattern_document).
 * Returns: a non-empty handle.
 * Errors: RuleLoadError with the fault's message for a bad label or document content; any
 * other fault (the JSON reader's included) as RuleLoadError "JSON rule module '" + label +
 * "': " + its message, label as passed in; std::bad_alloc passes through. */
ZiweiRuleModule build_module(const RuleModuleSource& source);

/* build_module with a composition budget: as above, with every placement rule also charged to
 * `composition` (the budget of all the modules of one context), which is reduced by the
 * module's cost only when the module builds. Every rule is charged to the module's own budget
 * (kModuleTableEntryBudget, kModuleEvaluationBudget) in any case; a rule beyond either budget
 * fails with the RuleLoadError of RuleBudget::charge, before its table is allocated. */
ZiweiRuleModule build_module(const RuleModuleSource& source, RuleBudget* composition);

// The module's label; std::logic_error "ZiweiRuleModule is not initialized" for an empty handle.
const std::string& module_label(const ZiweiRuleModule& module);

/* with_module: a new list, the given one with the module appended; the argument is unchanged.
 * Errors: std::invalid_argument "rule module is not initialized" for an empty handle, and those
 * of make_module_list. */
RuleModuleList with_module(const RuleModuleList& list, ZiweiRuleModule module);

}  // namespace vorlix::ziwei
