#pragma once
// Finishing a ruleset: the registry-derived fields and the digest.

#include "rules/compiled_ruleset.hpp"
#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

/* seal_ruleset: fills format_tag, star_count, natal_count and natal_flags from the registry,
 * then computes and stores the digest. The rules, brightness, sihua and masters must already be
 * in place; whether the result validates is the caller's check. */
void seal_ruleset(CompiledRuleset& ruleset, const StarRegistry& registry);

}  // namespace vorlix::ziwei
