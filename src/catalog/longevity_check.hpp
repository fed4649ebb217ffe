#pragma once
// The completeness check of longevity variants: an option that places any life-stage star
// places all twelve.

#include <string>
#include <unordered_map>

#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

/* check_longevity_variants: every option under which a life-stage star ("changsheng" ..
 * "yang") has a placement rule has one for each of the twelve.
 * Given: placement rules keyed by star key + "\n" + option, and the source to name in errors
 * (the placement rules file when loading; the profile path when composing with modules).
 * Errors: RuleLoadError at "placements": "option '<option>' must define every one of the 12
 * life stages", or "option '<option>' is missing '<key>'". Options are visited in byte order. */
void check_longevity_variants(const std::unordered_map<std::string, CompiledRule>& placement_rules,
                              const std::string& source);

}  // namespace vorlix::ziwei
