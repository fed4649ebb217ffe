#pragma once
// The natal rules of a validated ruleset laid out for evaluation without checks: rules that read
// the same inputs share one group, whose offset is computed once per chart; each rule then
// reads one byte of its own table.

#include <array>
#include <cstdint>
#include <vector>

#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

struct CompiledRuleset;

// Rules with more inputs than this, or tables longer than 32 bits index, leave a ruleset
// without a plan (its charts take the general path).
inline constexpr std::size_t kPlannedInputLimit = 4;

// Inputs shared by a run of rules: the offset is the sum of value[sources[i]] * strides[i];
// unused inputs read source 0 with stride 0. The group's rules are rules[first .. end).
// inputs counts the inputs used (a group of one input needs no sum).
struct FlatNatalGroup {
    std::array<std::uint32_t, kPlannedInputLimit> strides{};
    std::array<std::uint8_t, kPlannedInputLimit> sources{};
    std::uint32_t end = 0;
    std::uint8_t inputs = 0;
};

// One natal rule: its star's branch is table[offset of its group]. word and bit locate the star
// in a bit set (word star / 64, bit 1 << star % 64).
struct FlatNatalRule {
    const std::uint8_t* table = nullptr;
    std::uint64_t bit = 0;
    StarId star = kNoStar;
    std::uint16_t word = 0;
};

// One entry of the sihua rows naming a star of the ruleset: the stem whose row names it and
// the kind (0 lu, 1 quan, 2 ke, 3 ji) it has there; own_bit and opposite_bit are the star's
// transform-mask bits of that kind in the own-palace and opposite-palace groups.
struct FlatTransform {
    StarId star = kNoStar;
    std::uint8_t stem = 0;
    std::uint8_t kind = 0;
    std::uint16_t own_bit = 0;
    std::uint16_t opposite_bit = 0;
};

struct NatalPlan {
    std::vector<FlatNatalGroup> groups;
    std::vector<FlatNatalRule> rules;       // grouped; within a group in the ruleset's order
    std::vector<FlatTransform> transforms;  // by stem, then kind
    std::uint32_t sources_read = 0;         // bit s: some rule reads source s
    bool ready = false;                     // false: no plan, use the general path
};

/* build_natal_plan: the plan of a ruleset that passed validate.
 * Returns: a ready plan pointing into the ruleset's tables, or one that is not ready when the
 * ruleset has more than kInlineStarCapacity stars, a rule reads more than kPlannedInputLimit
 * inputs or a table is longer than 2^32 entries. The plan holds only while the ruleset stays
 * unchanged; the ruleset's seal keeps it for that reason. May throw std::bad_alloc. */
NatalPlan build_natal_plan(const CompiledRuleset& ruleset);

}  // namespace vorlix::ziwei
