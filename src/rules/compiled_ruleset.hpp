#pragma once
// Compiled placement tables and the ruleset of a context: their evaluation, validation and
// digest, and the brightness lookup.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/birth_records.hpp"
#include "base/engine_status.hpp"
#include "base/input_sources.hpp"
#include "rules/natal_plan.hpp"
#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

// A star's placement table: positions[x0 * strides[0] + ... + xn * strides[n]] is the branch
// for the input values x0..xn (row-major, the last input has stride 1).
struct CompiledRule {
    StarId star = kNoStar;
    std::vector<std::uint8_t> inputs;  // RuleInputSource codes, most significant first
    std::vector<std::uint64_t> strides;
    std::vector<std::uint8_t> positions;  // branches 0..11
};

using BrightnessRow = std::array<std::int8_t, 12>;  // indexed by branch; -1 for none
using SihuaRow = std::array<StarId, 4>;             // lu, quan, ke, ji

// Master table selectors: which branch indexes a master table.
inline constexpr std::uint8_t kMasterByLifePalace = 0;
inline constexpr std::uint8_t kMasterByOptionYear = 1;  // lunar or solar by body_master_boundary
inline constexpr std::uint8_t kMasterByLunarYear = 2;
inline constexpr std::uint8_t kMasterBySolarYear = 3;

inline constexpr std::int32_t kRulesetFormatTag = 2;

/* ValidationSeal: the proof that a ruleset passed validate once, held inside the ruleset. Only
 * mark_validated (rules/ruleset_seal.hpp) records it. It names its own address, so it holds
 * only in the object it was recorded in; a copy or a move starts without it, because a copy can
 * be changed by hand. A sealed ruleset is therefore one that its owner keeps unchanged (a
 * context exposes its ruleset only as const). With the proof it keeps the natal plan built from
 * that ruleset, which points into its tables and so holds exactly as long as the proof. */
class ValidationSeal {
  public:
    ValidationSeal() = default;
    ValidationSeal(const ValidationSeal&) noexcept {}
    ValidationSeal& operator=(const ValidationSeal&) noexcept {
        self_ = nullptr;
        digest_ = 0;
        star_count_ = 0;
        plan_ = NatalPlan{};
        return *this;
    }

    // Whether the proof was recorded here for this digest and star count.
    bool holds(std::uint64_t digest, std::uint64_t star_count) const noexcept {
        return self_ == this && digest != 0 && digest_ == digest && star_count_ == star_count;
    }

    // The natal plan recorded with the proof, or null when the proof does not hold or the
    // ruleset has no plan.
    const NatalPlan* natal_plan(std::uint64_t digest, std::uint64_t star_count) const noexcept {
        return holds(digest, star_count) && plan_.ready ? &plan_ : nullptr;
    }

  private:
    friend struct ValidationSealAccess;
    const ValidationSeal* self_ = nullptr;
    std::uint64_t digest_ = 0;
    std::uint64_t star_count_ = 0;
    NatalPlan plan_;
};

struct CompiledRuleset {
    std::int32_t format_tag = 0;  // 2 once built; 0 never validates
    std::uint64_t star_count = 0;
    std::uint64_t digest = 0;  // 0: no digest stored
    std::uint64_t natal_count = 0;
    std::vector<std::uint8_t> natal_flags;  // one per StarId
    std::vector<CompiledRule> natal_rules;
    std::vector<CompiledRule> flow_rules;
    std::vector<BrightnessRow> brightness;  // one row per StarId
    std::array<SihuaRow, 10> sihua{};       // by stem
    bool masters_present = false;
    std::uint8_t life_master_source = kMasterByLifePalace;
    std::uint8_t body_master_source = kMasterByOptionYear;
    std::array<StarId, 12> life_masters{};
    std::array<StarId, 12> body_masters{};
    ValidationSeal validation_seal;  // set only by mark_validated; never copied
};

/* row_major_strides: strides of a table over the given sources.
 * Returns: the strides (last 1, each earlier one the next times the next domain size) and the
 * table length (the product of the domain sizes, 1 for no inputs), or nothing when a source is
 * not 0..29 or the arithmetic overflows 64 bits. */
struct TableShape {
    std::vector<std::uint64_t> strides;
    std::uint64_t length = 1;
};
std::optional<TableShape> row_major_strides(const std::vector<std::uint8_t>& inputs);

/* evaluate_natal: the branch a rule gives for a natal chart.
 * Returns nothing when an input is unavailable or out of its domain, the offset overflows or
 * lies beyond the table, or the entry is above 11. Allocates nothing. */
std::optional<Branch> evaluate_natal(const CompiledRule& rule, const BirthFacts& facts,
                                     const ChartInput& input, Branch body);

/* evaluate_rule: the branch a rule gives for precomputed source values; the common step of
 * evaluate_natal and evaluate_flow, used directly where many rules read one chart. */
std::optional<Branch> evaluate_rule(const CompiledRule& rule, const SourceValues& values);

/* usable_sources: the sources of values that have a value inside their domain, as a bit mask
 * (bit s for source s); the per-chart step of evaluate_validated_rule. */
std::uint32_t usable_sources(const SourceValues& values);

/* evaluate_validated_rule: evaluate_rule for a rule of a ruleset that passed validate, whose
 * strides are the row-major strides of its inputs' domains and whose table is their product
 * long and holds only branches: an offset from in-domain values then lies in the table and
 * cannot overflow, so only the availability of each input is checked.
 * Given: the values and their usable_sources mask. Returns what evaluate_rule returns. */
inline std::optional<Branch> evaluate_validated_rule(const CompiledRule& rule,
                                                     const SourceValues& values,
                                                     std::uint32_t usable) {
    const std::uint8_t* inputs = rule.inputs.data();
    const std::uint64_t* strides = rule.strides.data();
    const std::size_t count = rule.inputs.size();
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t source = inputs[i];
        if (((usable >> source) & 1u) == 0) return std::nullopt;
        offset += values.value[source] * strides[i];
    }
    return rule.positions[offset];
}

/* evaluate_flow: the branch a flow rule gives for one flow period.
 * Given: the flow pillar's stem (0..9) and branch (0..11; parity not checked), the gender, the
 * chart input if any (for the anchors 16..19) and the body branch (source 20).
 * Returns nothing for any other source or a failure as in evaluate_natal. */
std::optional<Branch> evaluate_flow(const CompiledRule& rule, Stem flow_stem, Branch flow_branch,
                                    std::uint8_t gender, const ChartInput* input, Branch body);

/* rule_is_well_formed: whether a table's strides are the row-major strides of its inputs'
 * domains (every input a known source), its length their product, and every entry a branch
 * 0..11. */
bool rule_is_well_formed(const CompiledRule& rule);

/* validate: the structural invariants of a ruleset for a registry of registry_size stars: a
 * built format, a stored digest, consistent counts, one well-formed rule per star in the right
 * scope, flow rules reading only flow sources, brightness in -1..6, sihua and masters naming
 * natal stars. */
bool validate(const CompiledRuleset& ruleset, std::uint64_t registry_size);

/* ruleset_digest: FNV-1a over the registry digest and every field of the ruleset except digest
 * itself; never 0. */
std::uint64_t ruleset_digest(const CompiledRuleset& ruleset, std::uint64_t registry_digest);

/* check_against: whether the ruleset was built for this registry: stored digest non-zero and
 * equal to ruleset_digest with the registry's digest, and validate for its size. */
bool check_against(const CompiledRuleset& ruleset, const StarRegistry& registry);

/* brightness_at: a star's brightness on a branch.
 * Returns: 0 with the stored value in *out; -1 for a branch above 11, a star without a row or a
 * null out; -3 when the stored value lies outside -1..6. *out is written only on success. */
EngineStatus brightness_at(const CompiledRuleset& ruleset, StarId star, Branch branch,
                           std::int8_t* out) noexcept;

}  // namespace vorlix::ziwei
