/*
 * Checks that every option which places any life-stage star places all twelve. Each rule key is
 * split into subject and option, and life-stage rules are counted per option. Each counted option
 * must then reach twelve and contain every life-stage key.
 */
#include "catalog/longevity_check.hpp"

#include <map>

#include "catalog/profile_names.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei {

void check_longevity_variants(const std::unordered_map<std::string, CompiledRule>& placement_rules,
                              const std::string& source) {
    // A std::map visits options in byte order, so the first error reported does not depend on hash
    // order.
    std::map<std::string, std::size_t> counts;  // option -> life-stage rules under it
    for (const auto& entry : placement_rules) {
        if (is_life_stage_key(rule_key_subject(entry.first))) {
            ++counts[std::string(rule_key_option(entry.first))];
        }
    }
    for (const auto& [option, count] : counts) {
        if (count != kLifeStageKeys.size()) {
            throw RuleLoadError(
                source, "placements",
                "option '" + option + "' must define every one of the 12 life stages");
        }
        for (const std::string_view key : kLifeStageKeys) {
            if (placement_rules.count(rule_key(key, option)) == 0) {
                throw RuleLoadError(
                    source, "placements",
                    "option '" + option + "' is missing '" + std::string(key) + "'");
            }
        }
    }
}

}  // namespace vorlix::ziwei
