/*
 * Maps source names to codes by a linear search, so a code is its name's index. Also lists the
 * sources a flow rule may read.
 */
#include "rules/rule_input_source.hpp"

namespace vorlix::ziwei {

std::optional<std::uint8_t> rule_input_source_from_name(std::string_view name) {
    for (int code = 0; code < kRuleInputSourceCount; ++code) {
        if (kRuleInputSourceNames[code] == name) return static_cast<std::uint8_t>(code);
    }
    return std::nullopt;
}

bool is_flow_source(std::uint8_t source) {
    // The same set that flow_source_values fills.
    switch (source) {
        case 0:
        case 1:
        case 8:
        case 9:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 29:
            return true;
        default:
            return false;
    }
}

}  // namespace vorlix::ziwei
