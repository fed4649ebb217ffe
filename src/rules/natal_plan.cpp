#include "rules/natal_plan.hpp"

#include <map>

#include "rules/compiled_ruleset.hpp"
#include "rules/inline_vector.hpp"

namespace vorlix::ziwei {

NatalPlan build_natal_plan(const CompiledRuleset& ruleset) {
    if (ruleset.star_count > kInlineStarCapacity) return NatalPlan{};
    // Group the rules by their input list, groups in the order of their first rule.
    std::map<std::vector<std::uint8_t>, std::size_t> group_of;
    std::vector<std::vector<const CompiledRule*>> members;
    for (const CompiledRule& rule : ruleset.natal_rules) {
        if (rule.inputs.size() > kPlannedInputLimit || rule.positions.size() > UINT32_MAX) {
            return NatalPlan{};
        }
        const auto found = group_of.emplace(rule.inputs, members.size());
        if (found.second) members.emplace_back();
        members[found.first->second].push_back(&rule);
    }
    NatalPlan plan;
    plan.groups.reserve(members.size());
    plan.rules.reserve(ruleset.natal_rules.size());
    for (const std::vector<const CompiledRule*>& rules : members) {
        FlatNatalGroup group;
        const CompiledRule& first = *rules.front();
        group.inputs = static_cast<std::uint8_t>(first.inputs.size());
        for (std::size_t i = 0; i < first.inputs.size(); ++i) {
            group.sources[i] = first.inputs[i];
            // Validated strides are row-major over the inputs' domains, so the rules of a group
            // share them and each fits 32 bits when the table does.
            group.strides[i] = static_cast<std::uint32_t>(first.strides[i]);
            plan.sources_read |= 1u << first.inputs[i];
        }
        for (const CompiledRule* rule : rules) {
            FlatNatalRule flat;
            flat.table = rule->positions.data();
            flat.star = rule->star;
            flat.word = static_cast<std::uint16_t>(rule->star / 64);
            flat.bit = std::uint64_t{1} << (rule->star % 64);
            plan.rules.push_back(flat);
        }
        group.end = static_cast<std::uint32_t>(plan.rules.size());
        plan.groups.push_back(group);
    }
    for (std::uint8_t stem = 0; stem < 10; ++stem) {
        for (std::uint8_t kind = 0; kind < 4; ++kind) {
            const StarId star = ruleset.sihua[stem][kind];
            if (star < ruleset.star_count) {
                // Mask bit 4 * group + kind; group 1 own palace, group 2 opposite palace.
                plan.transforms.push_back(
                    FlatTransform{star, stem, kind, static_cast<std::uint16_t>(1u << (4 + kind)),
                                  static_cast<std::uint16_t>(1u << (8 + kind))});
            }
        }
    }
    plan.ready = true;
    return plan;
}

}  // namespace vorlix::ziwei
