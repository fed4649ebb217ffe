/*
 * Turns the placement rules of the requested natal stars into a flat StarPlan once, then places
 * those stars for each chart from its source values. build_star_plan checks the ruleset and copies
 * each star's sources and strides into a PlannedRule, keeping every term in the plan's shared
 * terms list as well. place_planned_stars then sums value times stride for each rule and reads the
 * branch at that offset in the ruleset's table. The plan holds pointers into the ruleset, so the
 * ruleset must stay alive while the plan is used.
 */
#include "engine/batch/star_plan.hpp"

#include "rules/rule_input_source.hpp"

namespace vorlix::ziwei {

EngineStatus build_star_plan(const CompiledRuleset& ruleset, const std::vector<StarId>& stars,
                             StarPlan* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !validate(ruleset, ruleset.star_count) ||
            ruleset.brightness.size() < ruleset.star_count) {
            return kStatusInvalidArgument;
        }
        // validate guarantees one natal rule per natal star, row-major strides and tables as
        // long as their domains with every entry a branch.
        std::vector<const CompiledRule*> rule_of(ruleset.star_count, nullptr);
        // Maps each star to its natal rule for the lookup below; a rule whose star lies at or
        // beyond star_count is skipped.
        for (const CompiledRule& rule : ruleset.natal_rules) {
            if (rule.star < rule_of.size()) rule_of[rule.star] = &rule;
        }
        StarPlan plan;
        plan.rules.reserve(stars.size());
        for (const StarId star : stars) {
            if (star >= rule_of.size() || rule_of[star] == nullptr) return kStatusInvalidArgument;
            const CompiledRule& rule = *rule_of[star];
            PlannedRule planned;
            planned.star = star;
            if (rule.inputs.size() > 255) return kStatusInvalidArgument;
            planned.count = static_cast<std::uint8_t>(rule.inputs.size());
            // Every term of every rule is appended to terms, including inline ones, so first
            // counts the terms of earlier rules. For example, a 2-input rule followed by a 4-input
            // rule get first 0 and first 2.
            planned.first = static_cast<std::uint32_t>(plan.terms.size());
            planned.positions = rule.positions.data();
            planned.brightness = ruleset.brightness[star].data();
            for (std::size_t i = 0; i < rule.inputs.size(); ++i) {
                planned.sources_needed |= 1u << rule.inputs[i];
                if (i < kInlineTerms) {
                    // Compiled tables hold at most 2^24 entries, so strides fit 32 bits.
                    planned.sources[i] = rule.inputs[i];
                    planned.strides[i] = static_cast<std::uint32_t>(rule.strides[i]);
                }
                plan.terms.push_back(PlannedTerm{rule.inputs[i], rule.strides[i]});
            }
            plan.rules.push_back(planned);
        }
        *out = std::move(plan);
        return kStatusOk;
    });
}

EngineStatus place_planned_stars(const StarPlan& plan, const SourceValues& values,
                                 std::uint32_t usable, std::uint8_t* out) {
    const std::uint8_t* v = values.value.data();
    for (std::size_t r = 0; r < plan.rules.size(); ++r) {
        const PlannedRule& rule = plan.rules[r];
        // A rule that reads any source outside usable ends the whole call, and the rules before it
        // have already been written to out.
        if ((rule.sources_needed & ~usable) != 0) return kStatusInvalidArgument;
        std::uint64_t offset = 0;
        switch (rule.count) {
            case 0:
                break;
            case 1:
                offset = v[rule.sources[0]] * rule.strides[0];
                break;
            case 2:
                // The branch is the table entry at the summed offset. With values 3 and 5 and
                // strides 12 and 1, the offset is 3*12 + 5*1 = 41.
                offset =
                    v[rule.sources[0]] * rule.strides[0] + v[rule.sources[1]] * rule.strides[1];
                break;
            case 3:
                offset = v[rule.sources[0]] * rule.strides[0] +
                         v[rule.sources[1]] * rule.strides[1] +
                         v[rule.sources[2]] * rule.strides[2];
                break;
            default:
                // Rules with more than kInlineTerms inputs read their terms from the plan's shared
                // list, in the same order as the rule's inputs.
                for (std::uint32_t i = rule.first; i < rule.first + rule.count; ++i) {
                    offset += v[plan.terms[i].source] * plan.terms[i].stride;
                }
        }
        out[r] = rule.positions[offset];
    }
    return kStatusOk;
}

}  // namespace vorlix::ziwei
