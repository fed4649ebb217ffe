/*
 * Finishes and certifies compiled rulesets. seal_ruleset derives the registry-dependent fields and
 * the digest. mark_validated runs a full validation and records a ValidationSeal, storing the
 * seal's own address in self_. validated consults that seal before falling back to the full scan.
 */
#include "rules/ruleset_seal.hpp"

#include <utility>

namespace vorlix::ziwei {

// Sets the seal's plan, address, digest and star count together, in one place.
struct ValidationSealAccess {
    static void record(ValidationSeal& seal, std::uint64_t digest, std::uint64_t star_count,
                       NatalPlan plan) {
        seal.plan_ = std::move(plan);
        seal.self_ = &seal;
        seal.digest_ = digest;
        seal.star_count_ = star_count;
    }
};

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
    // The digest is zeroed before hashing, so an earlier value is not left in place during the
    // computation.
    ruleset.digest = 0;
    ruleset.digest = ruleset_digest(ruleset, registry.digest());
}

bool mark_validated(CompiledRuleset& ruleset) {
    ruleset.validation_seal = ValidationSeal();  // drops a proof held before
    if (!validate(ruleset, ruleset.star_count)) return false;
    ValidationSealAccess::record(ruleset.validation_seal, ruleset.digest, ruleset.star_count,
                                 build_natal_plan(ruleset));
    return true;
}

bool validated(const CompiledRuleset& ruleset) {
    // The seal answers only for the current digest and star count; otherwise the full validate
    // runs again.
    return ruleset.validation_seal.holds(ruleset.digest, ruleset.star_count) ||
           validate(ruleset, ruleset.star_count);
}

}  // namespace vorlix::ziwei
