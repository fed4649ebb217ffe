/*
 * Computes an FNV-1a digest of a compiled ruleset, seeded with its registry's digest. The digest
 * covers the format tag, the counts, the natal flags, each rule's star, inputs, strides and
 * positions, the brightness and sihua tables, and the master tables. Vectors are fed with their
 * length first, so contents split differently across adjacent fields feed different sequences.
 */
#include "rules/compiled_ruleset.hpp"
#include "rules/fnv1a.hpp"

namespace vorlix::ziwei {
namespace {

void feed_bytes(detail::Fnv1a& hash, const std::vector<std::uint8_t>& bytes) {
    hash.u64(bytes.size());
    for (const std::uint8_t b : bytes) hash.byte(b);
}

void feed_rules(detail::Fnv1a& hash, const std::vector<CompiledRule>& rules) {
    hash.u64(rules.size());
    for (const CompiledRule& rule : rules) {
        // Each rule is fed field by field in a fixed order, with strides and positions included so
        // a change in table shape alters the digest.
        hash.u64(rule.star);
        feed_bytes(hash, rule.inputs);
        hash.u64(rule.strides.size());
        for (const std::uint64_t stride : rule.strides) hash.u64(stride);
        feed_bytes(hash, rule.positions);
    }
}

}  // namespace

std::uint64_t ruleset_digest(const CompiledRuleset& ruleset, std::uint64_t registry_digest) {
    detail::Fnv1a hash;
    hash.u64(registry_digest);
    hash.u64(static_cast<std::uint32_t>(ruleset.format_tag));
    hash.u64(ruleset.star_count);
    hash.u64(ruleset.natal_count);
    feed_bytes(hash, ruleset.natal_flags);
    feed_rules(hash, ruleset.natal_rules);
    feed_rules(hash, ruleset.flow_rules);
    hash.u64(ruleset.brightness.size());
    for (const BrightnessRow& row : ruleset.brightness) {
        for (const std::int8_t value : row) hash.byte(static_cast<std::uint8_t>(value));
    }
    for (const SihuaRow& row : ruleset.sihua) {
        for (const StarId star : row) hash.u64(star);
    }
    hash.byte(ruleset.masters_present ? 1 : 0);
    hash.byte(ruleset.life_master_source);
    hash.byte(ruleset.body_master_source);
    for (int branch = 0; branch < 12; ++branch) {
        hash.u64(ruleset.life_masters[branch]);
        hash.u64(ruleset.body_masters[branch]);
    }
    // A hash of zero is returned as 1 because a zero digest marks an unsealed ruleset, which
    // validate and check_against both reject.
    return hash.value() == 0 ? 1 : hash.value();
}

}  // namespace vorlix::ziwei
