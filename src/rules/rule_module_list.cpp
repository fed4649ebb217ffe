/*
 * RuleModuleList values are built only through make_module_list. It rejects null modules and
 * repeated labels before taking ownership of the vector. with_module copies an existing list's
 * modules, appends one, and validates the whole set again, leaving the original list unchanged.
 */
#include <set>
#include <stdexcept>
#include <utility>

#include "rules/rule_module.hpp"

namespace vorlix::ziwei {

const std::string& module_label(const ZiweiRuleModule& module) {
    if (!module) throw std::logic_error("ZiweiRuleModule is not initialized");
    return module->label;
}

RuleModuleList make_module_list(std::vector<ZiweiRuleModule> modules) {
    std::set<std::string> labels;
    for (const ZiweiRuleModule& module : modules) {
        if (!module) throw std::invalid_argument("ruleset contains an invalid module");
        // Labels compare as exact strings, and the first repeat in list order names the error.
        if (!labels.insert(module->label).second) {
            throw std::invalid_argument("duplicate rule module label '" + module->label + "'");
        }
    }
    RuleModuleList list;
    list.modules_ = std::move(modules);
    return list;
}

RuleModuleList with_module(const RuleModuleList& list, ZiweiRuleModule module) {
    if (!module) throw std::invalid_argument("rule module is not initialized");
    std::vector<ZiweiRuleModule> modules = list.modules();
    modules.push_back(std::move(module));
    return make_module_list(std::move(modules));
}

}  // namespace vorlix::ziwei
