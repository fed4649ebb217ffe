#pragma once
// Finishing a ruleset: the registry-derived fields and the digest, and the seal that lets the
// chart paths trust one validation of an unchanging ruleset.

#include <cstdint>

#include "rules/compiled_ruleset.hpp"
#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

/* seal_ruleset: fills format_tag, star_count, natal_count and natal_flags from the registry,
 * then computes and stores the digest. The rules, brightness, sihua and masters must already be
 * in place; whether the result validates is the caller's check. */
void seal_ruleset(CompiledRuleset& ruleset, const StarRegistry& registry);

/* mark_validated: runs validate in full with the ruleset's own star_count and, when it holds,
 * records the proof in the ruleset's validation_seal.
 * Returns: whether the ruleset validates. The proof is dropped by any copy or move; the caller
 * must not change the ruleset afterwards (a context keeps it behind a const accessor). */
bool mark_validated(CompiledRuleset& ruleset);

/* validated: validate with the ruleset's own star_count, answered from the seal in constant time
 * when mark_validated recorded it in this very object for its digest and star count, else by the
 * full scan. */
bool validated(const CompiledRuleset& ruleset);

}  // namespace vorlix::ziwei
