#include "rules/ruleset_seal.hpp"

namespace vorlix::ziwei {

void seal_ruleset(CompiledRuleset& ruleset, const StarRegistry& registry) {
    ruleset.format_tag = kRulesetFormatTag;
    ruleset.star_count = registry.size();
    ruleset.natal_flags.assign(registry.size(), 0);
    ruleset.natal_count = 0;
    for (std::size_t id = 0; id < registry.size(); ++id) {
        if (registry.at(id).is_natal) {
            ruleset.natal_flags[id] = 1;
            ++ruleset.natal_count;
        }
    }
    ruleset.digest = 0;
    ruleset.digest = ruleset_digest(ruleset, registry.digest());
}

}  // namespace vorlix::ziwei
