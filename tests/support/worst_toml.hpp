#pragma once
// The slowest TOML texts the profile file limits admit, of the shapes the TOML library is
// slowest on: kMaxTomlParsedValues keys and values in all, on lines of at most
// kMaxTomlLineBytes bytes. `extra` values more make the text one past the limit.

#include <cstddef>
#include <string>

#include "catalog/toml_limits.hpp"

namespace vorlix::ziwei::testing {

enum class WorstTomlShape { strings_on_long_lines, inline_tables_on_long_lines, one_key_a_line };

// Items joined by `separator`, a new line whenever the next would pass the line limit.
inline std::string wrapped(std::size_t count, const std::string& item, const std::string& lead,
                           const std::string& tail) {
    std::string text = lead;
    std::size_t line = lead.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string next = item + ",";
        if (line + next.size() > detail::kMaxTomlLineBytes) {
            text += "\n";
            line = 0;
        }
        text += next;
        line += next.size();
    }
    return text + tail;
}

inline std::string worst_toml(WorstTomlShape shape, std::size_t extra = 0) {
    const std::size_t limit = detail::kMaxTomlParsedValues + extra;
    switch (shape) {
        case WorstTomlShape::strings_on_long_lines:  // one key, the rest array elements
            return wrapped(limit - 1, "\"ab\"", "x = [", "\n]\n");
        case WorstTomlShape::inline_tables_on_long_lines: {  // a key, elements and their keys
            const std::size_t tables = (limit - 1) / 3;
            std::string text = wrapped(tables, "{a=\"\",b=\"\"}", "x = [", "\n]\n");
            for (std::size_t i = 1 + 3 * tables; i < limit; ++i) text += "y" + std::to_string(i) + " = 0\n";
            return text;
        }
        case WorstTomlShape::one_key_a_line: {
            std::string text;
            for (std::size_t i = 0; i < limit; ++i) text += "k" + std::to_string(i) + " = \"\"\n";
            return text;
        }
    }
    return std::string();
}

}  // namespace vorlix::ziwei::testing
