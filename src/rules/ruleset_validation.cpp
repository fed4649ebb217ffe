#include <vector>

#include "rules/compiled_ruleset.hpp"
#include "rules/rule_input_source.hpp"

namespace vorlix::ziwei {
namespace {

// Largest byte of a table; written as a plain reduction so that the compiler vectorises it.
std::uint8_t largest_entry(const std::vector<std::uint8_t>& positions) {
    std::uint8_t largest = 0;
    for (const std::uint8_t position : positions) largest = position > largest ? position : largest;
    return largest;
}

// Strides must be the row-major strides of the inputs' domains and the table exactly as long as
// their product; checked in place, since validation runs before every chart.
bool table_shape_matches(const CompiledRule& rule) {
    if (rule.strides.size() != rule.inputs.size()) return false;
    std::uint64_t stride = 1;
    for (std::size_t i = rule.inputs.size(); i-- > 0;) {
        const std::uint64_t size = domain_size(rule.inputs[i]);
        if (size == 0 || rule.strides[i] != stride || stride > UINT64_MAX / size) return false;
        stride *= size;
    }
    return stride == rule.positions.size();
}

bool rule_is_well_formed(const CompiledRule& rule) {
    return table_shape_matches(rule) && largest_entry(rule.positions) <= 11;
}

bool names_natal_star(const CompiledRuleset& ruleset, StarId star) {
    return star < ruleset.star_count && ruleset.natal_flags[star] != 0;
}

}  // namespace

bool validate(const CompiledRuleset& ruleset, std::uint64_t registry_size) {
    if (ruleset.format_tag == 0) return false;
    if (ruleset.digest == 0 || ruleset.star_count != registry_size) return false;
    if (ruleset.natal_rules.size() != ruleset.natal_count ||
        ruleset.natal_count > ruleset.star_count) {
        return false;
    }
    if (ruleset.natal_flags.size() != ruleset.star_count) return false;
    if (ruleset.flow_rules.size() != ruleset.star_count - ruleset.natal_count) return false;
    if (ruleset.brightness.size() != ruleset.star_count || ruleset.star_count > 65534) return false;

    // One bit per star: whether a rule already named it. A stack buffer covers every profile
    // of usual size, so validation allocates nothing on the chart path.
    constexpr std::size_t kStackWords = 64;
    std::uint64_t stack_words[kStackWords] = {};
    std::vector<std::uint64_t> heap_words;
    const std::size_t word_count = (ruleset.star_count + 63) / 64;
    std::uint64_t* named = stack_words;
    if (word_count > kStackWords) {
        heap_words.assign(word_count, 0);
        named = heap_words.data();
    }
    const auto check_rule = [&](const CompiledRule& rule, bool natal) {
        if (rule.star >= ruleset.star_count) return false;
        if ((ruleset.natal_flags[rule.star] != 0) != natal) return false;
        const std::uint64_t bit = 1ull << (rule.star % 64);
        if (named[rule.star / 64] & bit) return false;
        named[rule.star / 64] |= bit;
        return rule_is_well_formed(rule);
    };
    for (const CompiledRule& rule : ruleset.natal_rules) {
        if (!check_rule(rule, true)) return false;
    }
    for (const CompiledRule& rule : ruleset.flow_rules) {
        if (!check_rule(rule, false)) return false;
    }
    for (const CompiledRule& rule : ruleset.flow_rules) {
        for (const std::uint8_t source : rule.inputs) {
            if (!is_flow_source(source)) return false;
        }
    }
    for (const BrightnessRow& row : ruleset.brightness) {
        for (const std::int8_t value : row) {
            if (value < -1 || value > 6) return false;
        }
    }
    for (const SihuaRow& row : ruleset.sihua) {
        for (const StarId star : row) {
            if (!names_natal_star(ruleset, star)) return false;
        }
    }
    if (!ruleset.masters_present) return true;
    if (ruleset.life_master_source > 3 || ruleset.body_master_source > 3) return false;
    for (int branch = 0; branch < 12; ++branch) {
        if (!names_natal_star(ruleset, ruleset.life_masters[branch]) ||
            !names_natal_star(ruleset, ruleset.body_masters[branch])) {
            return false;
        }
    }
    return true;
}

bool check_against(const CompiledRuleset& ruleset, const StarRegistry& registry) {
    return ruleset.digest != 0 && ruleset.digest == ruleset_digest(ruleset, registry.digest()) &&
           validate(ruleset, registry.size());
}

}  // namespace vorlix::ziwei
