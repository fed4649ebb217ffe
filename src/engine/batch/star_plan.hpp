#pragma once
// The placement tables of chosen natal stars flattened for evaluation row after row: the
// ruleset is checked once for the whole run instead of once per chart.

#include <array>
#include <cstdint>
#include <vector>

#include "base/engine_status.hpp"
#include "base/input_sources.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

// One star's table. Tables of up to kInlineTerms inputs (all of a traditional profile's) keep
// their sources and strides here; longer ones read terms[first .. first + count) of the plan.
inline constexpr std::uint8_t kInlineTerms = 3;

struct PlannedRule {
    StarId star = kNoStar;
    std::uint8_t count = 0;
    std::array<std::uint8_t, kInlineTerms> sources{};
    std::array<std::uint32_t, kInlineTerms> strides{};
    std::uint32_t first = 0;
    std::uint32_t sources_needed = 0;         // bit s set for every source s the table reads
    const std::uint8_t* positions = nullptr;  // into the ruleset's table
    const std::int8_t* brightness = nullptr;  // the star's brightness row, by branch
};

struct PlannedTerm {
    std::uint8_t source = 0;
    std::uint64_t stride = 0;
};

// The stars of a run in the order they were asked for. It points into the ruleset it was
// built from, which must outlive it.
struct StarPlan {
    std::vector<PlannedRule> rules;
    std::vector<PlannedTerm> terms;
};

/* build_star_plan: the tables of the given stars.
 * Given: a ruleset; the stars, each a natal star of it, in output order.
 * Returns: 0 and the plan in *out; -1 for a null out, a ruleset that fails validate or lacks a
 * brightness row for a star, or a star
 * that is not a natal star with a placement rule; -2 or -3 for a caught exception. *out is
 * written only on success. */
EngineStatus build_star_plan(const CompiledRuleset& ruleset, const std::vector<StarId>& stars,
                             StarPlan* out) noexcept;

/* place_planned_stars: the branch of every planned star for one chart's source values.
 * Given: the plan; the chart's values and their usable_sources mask; out with one byte per
 * planned rule.
 * Returns: 0 with the branches written; -1 when a table reads a source the chart lacks (the
 * assembly's "rule yields no branch"), in which case out may be partly written. */
EngineStatus place_planned_stars(const StarPlan& plan, const SourceValues& values,
                                 std::uint32_t usable, std::uint8_t* out);

}  // namespace vorlix::ziwei
