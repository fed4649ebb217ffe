#include "engine/input_sources.hpp"
#include "rules/compiled_ruleset.hpp"
#include "rules/rule_input_source.hpp"

namespace vorlix::ziwei {
namespace {

// Accumulates offset += value * stride; false when either step overflows 64 bits.
bool add_term(std::uint64_t& offset, std::uint64_t value, std::uint64_t stride) {
    std::uint64_t term = 0;
    return !__builtin_mul_overflow(value, stride, &term) &&
           !__builtin_add_overflow(offset, term, &offset);
}

std::optional<Branch> table_entry(const CompiledRule& rule, std::uint64_t offset) {
    if (offset >= rule.positions.size()) return std::nullopt;
    const std::uint8_t entry = rule.positions[offset];
    if (entry > 11) return std::nullopt;
    return entry;
}

std::optional<std::uint8_t> flow_source_value(std::uint8_t source, Stem flow_stem,
                                              Branch flow_branch, std::uint8_t gender,
                                              const ChartInput* input, Branch body) {
    switch (source) {
        case 0: case 8: return flow_stem;
        case 1: case 9: return flow_branch;
        case 29: return gender;
        case 16: if (input && input->bureau <= 4) return input->bureau; return std::nullopt;
        case 17: if (input && input->ziwei <= 11) return input->ziwei; return std::nullopt;
        case 18: if (input && input->tianfu <= 11) return input->tianfu; return std::nullopt;
        case 19:
            if (input && input->palace_branches[0] <= 11) return input->palace_branches[0];
            return std::nullopt;
        case 20: if (body <= 11) return body; return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<TableShape> row_major_strides(const std::vector<std::uint8_t>& inputs) {
    TableShape shape;
    shape.strides.assign(inputs.size(), 0);
    std::uint64_t stride = 1;
    for (std::size_t i = inputs.size(); i-- > 0;) {
        const std::uint64_t size = domain_size(inputs[i]);
        if (size == 0) return std::nullopt;
        shape.strides[i] = stride;
        if (stride > UINT64_MAX / size) return std::nullopt;
        stride *= size;
    }
    shape.length = stride;
    return shape;
}

std::optional<Branch> evaluate_natal(const CompiledRule& rule, const BirthFacts& facts,
                                     const ChartInput& input, Branch body) {
    if (rule.inputs.size() != rule.strides.size()) return std::nullopt;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < rule.inputs.size(); ++i) {
        const std::uint8_t source = rule.inputs[i];
        const auto value = evaluate_input_source(source, facts, input, body);
        if (!value || *value >= domain_size(source)) return std::nullopt;
        if (!add_term(offset, *value, rule.strides[i])) return std::nullopt;
    }
    return table_entry(rule, offset);
}

std::optional<Branch> evaluate_flow(const CompiledRule& rule, Stem flow_stem, Branch flow_branch,
                                    std::uint8_t gender, const ChartInput* input, Branch body) {
    if (flow_stem > 9 || flow_branch > 11 || gender > 1) return std::nullopt;
    if (rule.inputs.size() != rule.strides.size()) return std::nullopt;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < rule.inputs.size(); ++i) {
        const std::uint8_t source = rule.inputs[i];
        const auto value = flow_source_value(source, flow_stem, flow_branch, gender, input, body);
        if (!value || *value >= domain_size(source)) return std::nullopt;
        if (!add_term(offset, *value, rule.strides[i])) return std::nullopt;
    }
    return table_entry(rule, offset);
}

EngineStatus brightness_at(const CompiledRuleset& ruleset, StarId star, Branch branch,
                           std::int8_t* out) noexcept {
    if (out == nullptr || branch > 11 || star >= ruleset.brightness.size()) {
        return kStatusInvalidArgument;
    }
    const std::int8_t value = ruleset.brightness[star][branch];
    if (value < -1 || value > 6) return kStatusInternalError;
    *out = value;
    return kStatusOk;
}

}  // namespace vorlix::ziwei
