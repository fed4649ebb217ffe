#pragma once
// Judging a natal chart against a context's compiled patterns.

#include <cstdint>
#include <vector>

#include "base/engine_status.hpp"
#include "engine/natal/natal_chart.hpp"
#include "engine/patterns/compiled_patterns.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

/* PatternHit: a pattern formed at one judged palace. Its triggering and breaking stars are the
 * ranges [first, first + count) of the result's star list, in the order the condition names
 * them, each star once. */
struct PatternHit {
    std::uint32_t pattern = 0;  // index into CompiledPatternSet::patterns
    std::uint8_t palace = 0;    // palace index judged from (0 = life)
    Branch branch = 0;          // the judged palace's branch
    bool broken = false;
    bool mitigated = false;
    std::uint32_t trigger_first = 0, trigger_count = 0;
    std::uint32_t breaker_first = 0, breaker_count = 0;
};

struct PatternResult {
    std::vector<PatternHit> hits;  // pattern order, then palace order
    std::vector<StarId> stars;
};

/* evaluate_patterns: every pattern of the set on a natal chart.
 * Given: the compiled patterns and the ruleset of one context, and a chart drawn with that
 * ruleset (its transforms are the birth-year ones; brightness comes from the ruleset).
 * Returns: 0 and the hits in *out; -1 for a null out, a chart whose bit sets do not match the
 * ruleset's star count or a set whose star slots do not; -2 or -3 for a caught exception.
 * *out is written only on success. */
EngineStatus evaluate_patterns(const CompiledPatternSet& patterns, const CompiledRuleset& ruleset,
                               const NatalChart& chart, PatternResult* out) noexcept;

}  // namespace vorlix::ziwei
