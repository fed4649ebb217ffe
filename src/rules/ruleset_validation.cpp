#include <cstring>
#include <vector>

#include "rules/compiled_ruleset.hpp"
#include "rules/rule_input_source.hpp"

namespace vorlix::ziwei {
namespace {

// Bytes above 11 in a word of eight: adding 116 to the low seven bits of a byte sets its top bit
// exactly when the byte is 12..127 (no carry reaches the next byte); bytes of 128 and more have
// the top bit already.
std::uint64_t bytes_above_11(std::uint64_t word) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t kAdd116 = 0x7474747474747474ull;
    constexpr std::uint64_t kTop = 0x8080808080808080ull;
    return (((word & kLow7) + kAdd116) | word) & kTop;
}

std::uint64_t load_word(const std::uint8_t* data) {
    std::uint64_t word = 0;
    std::memcpy(&word, data, 8);
    return word;
}

// Whether every byte of a table is a branch (0..11). Validation runs before every chart, so the
// scan takes sixteen bytes at a time (eight for short tables); the tail is covered by an
// overlapping last block.
bool all_branches(const std::vector<std::uint8_t>& positions) {
    const std::uint8_t* data = positions.data();
    const std::size_t size = positions.size();
    if (size < 8) {
        std::uint8_t largest = 0;
        for (std::size_t i = 0; i < size; ++i) largest = data[i] > largest ? data[i] : largest;
        return largest <= 11;
    }
    if (size < 16) {
        return (bytes_above_11(load_word(data)) | bytes_above_11(load_word(data + size - 8))) == 0;
    }
    using Block = std::uint8_t __attribute__((vector_size(16)));
    Block largest = {};
    Block block;
    for (std::size_t i = 0; i + 16 <= size; i += 16) {
        std::memcpy(&block, data + i, 16);
        largest = block > largest ? block : largest;
    }
    std::memcpy(&block, data + size - 16, 16);
    largest = block > largest ? block : largest;
    std::uint64_t halves[2];
    std::memcpy(halves, &largest, 16);
    return (bytes_above_11(halves[0]) | bytes_above_11(halves[1])) == 0;
}

// Strides must be the row-major strides of the inputs' domains and the table exactly as long as
// their product; checked in place, since validation runs before every chart.
bool table_shape_matches(const CompiledRule& rule) {
    if (rule.strides.size() != rule.inputs.size()) return false;
    std::uint64_t stride = 1;
    for (std::size_t i = rule.inputs.size(); i-- > 0;) {
        const std::uint64_t size = domain_size(rule.inputs[i]);
        if (size == 0 || rule.strides[i] != stride) return false;
        if (__builtin_mul_overflow(stride, size, &stride)) return false;
    }
    return stride == rule.positions.size();
}

// Whether every brightness value lies in -1..6, scanning the contiguous rows as one array.
bool brightness_in_range(const std::vector<BrightnessRow>& rows) {
    static_assert(sizeof(BrightnessRow) == 12, "brightness rows are packed");
    // A value lies in -1..6 exactly when value + 1, as a byte, lies in 0..7; OR-ing those bytes
    // together keeps any higher bit, and the loop is a plain byte reduction that vectorises.
    const auto* values = reinterpret_cast<const std::uint8_t*>(rows.data());
    const std::size_t count = rows.size() * 12;
    std::uint8_t shifted = 0;
    for (std::size_t i = 0; i < count; ++i) shifted |= static_cast<std::uint8_t>(values[i] + 1);
    return (shifted & 0xF8) == 0;
}

bool names_natal_star(const CompiledRuleset& ruleset, StarId star) {
    return star < ruleset.star_count && ruleset.natal_flags[star] != 0;
}

}  // namespace

bool rule_is_well_formed(const CompiledRule& rule) {
    return table_shape_matches(rule) && all_branches(rule.positions);
}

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
    if (!brightness_in_range(ruleset.brightness)) return false;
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
