/*
 * Builds rulesets for tests and benchmarks. make_rule fills a rule's position table by calling a
 * function once for each combination of its input values, in row-major order. RulesetFixture adds
 * each star to its StarRegistry, appends the star's rule to the natal or flow list, and appends
 * one brightness row, so brightness rows follow the order stars are added. seal() runs last, after
 * every star and table entry is in place.
 */
#pragma once
// Builds small rulesets for tests and benchmarks: tables are filled by evaluating a function
// over every combination of their inputs.

#include <functional>
#include <string>
#include <vector>

#include "rules/compiled_ruleset.hpp"
#include "rules/rule_input_source.hpp"
#include "rules/ruleset_seal.hpp"
#include "rules/star_registry.hpp"

namespace vorlix::ziwei::testing {

using TableFunction = std::function<int(const std::vector<int>& values)>;

// The table holds shape->length entries, and the offset of an entry is the dot product of its
// input values with the strides.
inline CompiledRule make_rule(StarId star, std::vector<std::uint8_t> inputs,
                              const TableFunction& branch_of) {
    CompiledRule rule;
    rule.star = star;
    const auto shape = row_major_strides(inputs);
    // The shape is taken from inputs before they are moved into the rule; after the move the local
    // vector is empty.
    rule.inputs = std::move(inputs);
    rule.strides = shape->strides;
    rule.positions.resize(shape->length);
    std::vector<int> values(rule.inputs.size(), 0);
    // Each offset is decoded back into one value per input by dividing by each stride in turn. For
    // example, with strides {12, 1}, offset 27 gives values {2, 3}.
    for (std::uint64_t offset = 0; offset < shape->length; ++offset) {
        std::uint64_t rest = offset;
        for (std::size_t i = 0; i < rule.inputs.size(); ++i) {
            values[i] = static_cast<int>(rest / rule.strides[i]);
            rest %= rule.strides[i];
        }
        // The function's result is narrowed to uint8_t, so branch_of must return a value that
        // fits.
        rule.positions[offset] = static_cast<std::uint8_t>(branch_of(values));
    }
    return rule;
}

// The rule has no inputs, so every table entry it has is `branch`.
inline CompiledRule constant_rule(StarId star, int branch) {
    return make_rule(star, {}, [branch](const std::vector<int>&) { return branch; });
}

// A registry and ruleset under construction; seal() completes the ruleset.
struct RulesetFixture {
    StarRegistry registry;
    CompiledRuleset ruleset;

    // Sets every sihua entry and every master to kNoStar, so an entry a test leaves alone refers
    // to no star.
    RulesetFixture() {
        for (auto& row : ruleset.sihua) row = {kNoStar, kNoStar, kNoStar, kNoStar};
        ruleset.life_masters.fill(kNoStar);
        ruleset.body_masters.fill(kNoStar);
    }

    StarId natal(const std::string& key, std::vector<std::uint8_t> inputs,
                 const TableFunction& branch_of) {
        // The third argument is true for natal stars here and false for flow stars below.
        const StarId id = registry.add(key, StarCategory::other, true);
        ruleset.natal_rules.push_back(make_rule(id, std::move(inputs), branch_of));
        // Twelve -1 entries, one per branch.
        ruleset.brightness.push_back(BrightnessRow{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
        return id;
    }

    StarId flow(const std::string& key, std::vector<std::uint8_t> inputs,
                const TableFunction& branch_of) {
        const StarId id = registry.add(key, StarCategory::other, false);
        ruleset.flow_rules.push_back(make_rule(id, std::move(inputs), branch_of));
        ruleset.brightness.push_back(BrightnessRow{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
        return id;
    }

    // The returned reference points into this fixture and is valid only while the fixture lives.
    const CompiledRuleset& seal() {
        seal_ruleset(ruleset, registry);
        return ruleset;
    }
};

}  // namespace vorlix::ziwei::testing
