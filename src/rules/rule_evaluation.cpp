/*
 * Evaluates compiled placement rules. Values are gathered per chart, each rule's offset is summed
 * row-major from its inputs with overflow checks, and the byte at that offset is the star's
 * branch. A missing or out-of-domain input, or an entry past the table or above 11, gives no
 * result.
 */
#include "base/input_sources.hpp"
#include "rules/compiled_ruleset.hpp"
#include "rules/flow_source_values.hpp"
#include "rules/rule_input_source.hpp"

namespace vorlix::ziwei {
namespace {

// Accumulates offset += value * stride; false when either step overflows 64 bits.
bool add_term(std::uint64_t& offset, std::uint64_t value, std::uint64_t stride) {
    // The && skips the addition when the product overflows. After a failed add the offset holds a
    // wrapped value, which the caller discards.
    std::uint64_t term = 0;
    return !__builtin_mul_overflow(value, stride, &term) &&
           !__builtin_add_overflow(offset, term, &offset);
}

std::optional<Branch> table_entry(const CompiledRule& rule, std::uint64_t offset) {
    // An offset past the table's end, or an entry above 11, gives no position instead of reading
    // outside the table or returning a non-branch.
    if (offset >= rule.positions.size()) return std::nullopt;
    const std::uint8_t entry = rule.positions[offset];
    if (entry > 11) return std::nullopt;
    return entry;
}

}  // namespace

SourceValues flow_source_values(Stem flow_stem, Branch flow_branch, std::uint8_t gender,
                                const ChartInput* input, Branch body) {
    SourceValues values;
    // The flow stem and branch fill both the solar year slots (0, 1) and the lunar ones (8, 9), so
    // a flow rule reads the period whichever year it names. These are exactly the sources
    // is_flow_source allows.
    values.put(0, flow_stem);
    values.put(8, flow_stem);
    values.put(1, flow_branch);
    values.put(9, flow_branch);
    values.put(29, gender);
    if (input != nullptr) {
        // An anchor is put only when it is in range (bureau 0..4, the others 0..11). An unset
        // anchor leaves its source unavailable, and any rule reading it gives nothing.
        if (input->bureau <= 4) values.put(16, input->bureau);
        if (input->ziwei <= 11) values.put(17, input->ziwei);
        if (input->tianfu <= 11) values.put(18, input->tianfu);
        if (input->palace_branches[0] <= 11) values.put(19, input->palace_branches[0]);
    }
    if (body <= 11) values.put(20, body);
    return values;
}

std::optional<TableShape> row_major_strides(const std::vector<std::uint8_t>& inputs) {
    TableShape shape;
    shape.strides.assign(inputs.size(), 0);
    std::uint64_t stride = 1;
    // Walking backwards gives the last input stride 1 and each earlier one the product of the
    // later domains. For example, year stem (10) then year branch (12) gives strides 12 and 1, and
    // length 120.
    for (std::size_t i = inputs.size(); i-- > 0;) {
        const std::uint64_t size = domain_size(inputs[i]);
        if (size == 0) return std::nullopt;
        shape.strides[i] = stride;
        // The division test refuses a product beyond 2^64 before it is formed.
        if (stride > UINT64_MAX / size) return std::nullopt;
        stride *= size;
    }
    shape.length = stride;
    return shape;
}

std::optional<Branch> evaluate_rule(const CompiledRule& rule, const SourceValues& values) {
    // A rule whose strides do not pair with its inputs gives nothing rather than indexing past its
    // strides.
    if (rule.inputs.size() != rule.strides.size()) return std::nullopt;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < rule.inputs.size(); ++i) {
        const std::uint8_t source = rule.inputs[i];
        const auto value = values.get(source);
        // A value at or above its domain size could land on another combination's offset, so it is
        // refused.
        if (!value || *value >= domain_size(source)) return std::nullopt;
        if (!add_term(offset, *value, rule.strides[i])) return std::nullopt;
    }
    return table_entry(rule, offset);
}

std::uint32_t usable_sources(const SourceValues& values) {
    std::uint32_t usable = 0;
    // Bit s is set only when source s was put and its value lies inside its domain.
    for (std::uint8_t source = 0; source < 30; ++source) {
        if (((values.available >> source) & 1u) != 0 &&
            values.value[source] < domain_size(source)) {
            usable |= 1u << source;
        }
    }
    return usable;
}

std::optional<Branch> evaluate_natal(const CompiledRule& rule, const BirthFacts& facts,
                                     const ChartInput& input, Branch body) {
    return evaluate_rule(rule, natal_source_values(facts, input, body));
}

std::optional<Branch> evaluate_flow(const CompiledRule& rule, Stem flow_stem, Branch flow_branch,
                                    std::uint8_t gender, const ChartInput* input, Branch body) {
    // Out-of-range arguments are refused before any values are built.
    if (flow_stem > 9 || flow_branch > 11 || gender > 1) return std::nullopt;
    return evaluate_rule(rule, flow_source_values(flow_stem, flow_branch, gender, input, body));
}

EngineStatus brightness_at(const CompiledRuleset& ruleset, StarId star, Branch branch,
                           std::int8_t* out) noexcept {
    if (out == nullptr || branch > 11 || star >= ruleset.brightness.size()) {
        return kStatusInvalidArgument;
    }
    const std::int8_t value = ruleset.brightness[star][branch];
    // A stored value outside -1..6 is reported as an internal error, not an invalid argument; out
    // is written only on success.
    if (value < -1 || value > 6) return kStatusInternalError;
    *out = value;
    return kStatusOk;
}

}  // namespace vorlix::ziwei
