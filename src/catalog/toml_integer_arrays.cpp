#include "catalog/toml_integer_arrays.hpp"

#include <unordered_map>

namespace vorlix::ziwei::detail {

namespace {

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The end of a bare key starting at i (i itself when there is none).
std::size_t bare_key_end(const std::string& text, std::size_t i) {
    while (i < text.size() && is_bare_key_char(text[i])) ++i;
    return i;
}

std::size_t skip_blanks(const std::string& text, std::size_t i) {
    while (i < text.size() && is_blank(text[i])) ++i;
    return i;
}

/* skip_to_line_end: from i inside a line, the index of the line end that ends the logical line
 * (or the text's end), stepping over strings of the four quoting forms, comments and brackets,
 * so that arrays, inline tables and multi-line strings spanning lines are passed whole.
 * Malformed text is passed over somehow; the parser reports it. */
std::size_t skip_to_line_end(const std::string& text, std::size_t i) {
    const std::size_t size = text.size();
    int depth = 0;
    for (; i < size; ++i) {
        const char c = text[i];
        if (c == '\n') {
            if (depth == 0) return i;
        } else if (c == '#') {
            while (i + 1 < size && text[i + 1] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            const bool basic = c == '"';
            const bool multi = i + 2 < size && text[i + 1] == c && text[i + 2] == c;
            i += multi ? 3 : 1;
            for (; i < size; ++i) {
                if (text[i] == '\n' && !multi) return i;  // unterminated: the parser reports it
                if (basic && text[i] == '\\') {
                    ++i;
                } else if (text[i] == c &&
                           (!multi || (i + 2 < size && text[i + 1] == c && text[i + 2] == c))) {
                    if (multi) {
                        i += 2;
                        while (i + 1 < size && text[i + 1] == c) ++i;
                    }
                    break;
                }
            }
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return size;
}

/* skip_plain_comment: from the '#' at i, the index of the line end after the comment; false when
 * the comment holds a byte a comment may not hold (a control character other than tab, DEL) or
 * bytes that are not well-formed UTF-8, which stays for the parser to judge. */
bool skip_plain_comment(const std::string& text, std::size_t* i) {
    const std::size_t size = text.size();
    std::size_t k = *i + 1;
    while (k < size && text[k] != '\n') {
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t' && byte != '\r') || byte == 0x7F) return false;
            if (byte == '\r' && (k + 1 >= size || text[k + 1] != '\n')) return false;
            ++k;
            continue;
        }
        // A multi-byte sequence: its length, the range of its second byte, continuation bytes.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3;
            if (byte == 0xE0) low = 0xA0;
            if (byte == 0xED) high = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4;
            if (byte == 0xF0) low = 0x90;
            if (byte == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (k + length > size) return false;
        const auto second = static_cast<unsigned char>(text[k + 1]);
        if (second < low || second > high) return false;
        for (std::size_t m = 2; m < length; ++m) {
            const auto next = static_cast<unsigned char>(text[k + m]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        k += length;
    }
    *i = k;
    return true;
}

/* parse_integer_array: the values of an integer array whose '[' is at open, and the index just
 * past its ']'; false for anything but the plain form described in the header. */
bool parse_integer_array(const std::string& text, std::size_t open, std::vector<std::int64_t>* out,
                         std::size_t* close) {
    const std::size_t size = text.size();
    std::size_t i = open + 1;
    const auto skip_space = [&]() -> bool {
        for (; i < size; ++i) {
            const char c = text[i];
            if (c == '\r') {
                if (i + 1 >= size || text[i + 1] != '\n') return false;
            } else if (c == '#') {
                if (!skip_plain_comment(text, &i)) return false;
                if (i >= size) return false;
            } else if (c != ' ' && c != '\t' && c != '\n') {
                return true;
            }
        }
        return false;
    };
    out->clear();
    for (;;) {
        if (!skip_space()) return false;
        if (text[i] == ']') break;  // empty or after a trailing comma
        bool negative = false;
        if (text[i] == '-') {
            negative = true;
            ++i;
        }
        const std::size_t first = i;
        std::int64_t value = 0;
        while (i < size && text[i] >= '0' && text[i] <= '9') {
            // Digits beyond 18 are counted but not added: the number is refused below, and
            // adding them would overflow.
            if (i - first < 18) value = value * 10 + (text[i] - '0');
            ++i;
        }
        const std::size_t digits = i - first;
        if (digits == 0 || digits > 18 || (digits > 1 && text[first] == '0')) return false;
        out->push_back(negative ? -value : value);
        if (!skip_space()) return false;
        if (text[i] == ',') {
            ++i;
        } else if (text[i] != ']') {
            return false;
        } else {
            break;
        }
    }
    *close = i + 1;
    return true;
}

// Where the values under the current header live.
struct TableContext {
    bool known = true;  // false under a header the scanner does not take apart
    std::string name;   // empty: the root table
    bool in_array = false;
    std::size_t index = 0;
};

}  // namespace

LiftedText lift_integer_arrays(const std::string& text, const std::string& key,
                               std::size_t min_length) {
    LiftedText lifted;
    const std::size_t size = text.size();
    std::unordered_map<std::string, std::size_t> array_counts;
    TableContext context;
    std::size_t copied = 0;  // text before this index is already in lifted.text
    std::vector<std::int64_t> values;
    std::size_t i = 0;
    while (i < size) {
        i = skip_blanks(text, i);
        if (i >= size) break;
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '[') {
            const bool in_array = i + 1 < size && text[i + 1] == '[';
            std::size_t j = skip_blanks(text, i + (in_array ? 2 : 1));
            const std::size_t name_end = bare_key_end(text, j);
            const std::string name = text.substr(j, name_end - j);
            j = skip_blanks(text, name_end);
            const bool closed =
                in_array ? text.compare(j, 2, "]]") == 0 : text.compare(j, 1, "]") == 0;
            context = TableContext{};
            if (name.empty() || !closed) {
                context.known = false;
            } else {
                context.name = name;
                context.in_array = in_array;
                if (in_array) context.index = array_counts[name]++;
            }
            i = skip_to_line_end(text, i);
            continue;
        }
        const std::size_t key_end = bare_key_end(text, i);
        std::size_t j = skip_blanks(text, key_end);
        if (context.known && key_end - i == key.size() && text.compare(i, key.size(), key) == 0 &&
            j < size && text[j] == '=') {
            j = skip_blanks(text, j + 1);
            std::size_t close = 0;
            if (j < size && text[j] == '[' && parse_integer_array(text, j, &values, &close) &&
                values.size() >= min_length) {
                LiftedIntegerArray array;
                array.table = context.name;
                array.in_array = context.in_array;
                array.index = context.index;
                array.key = key;
                array.values = std::move(values);
                values = {};
                if (lifted.arrays.empty()) lifted.text.reserve(size);
                lifted.text.append(text, copied, j + 1 - copied);
                for (std::size_t k = j + 1; k + 1 < close; ++k) {
                    if (text[k] == '\n' || text[k] == '\r') lifted.text.push_back(text[k]);
                }
                lifted.text.push_back(']');
                copied = close;
                lifted.arrays.push_back(std::move(array));
                i = skip_to_line_end(text, close);
                continue;
            }
        }
        i = skip_to_line_end(text, i);
    }
    if (lifted.arrays.empty()) {
        lifted.text = text;
    } else {
        lifted.text.append(text, copied, std::string::npos);
    }
    return lifted;
}

bool restore_integer_arrays(toml::value& document, std::vector<LiftedIntegerArray>& arrays) {
    const toml::value prototype(std::int64_t{0});
    for (LiftedIntegerArray& lifted : arrays) {
        if (!document.is_table()) return false;
        toml::value* table = &document;
        if (!lifted.table.empty()) {
            auto& root = document.as_table();
            const auto found = root.find(lifted.table);
            if (found == root.end()) return false;
            table = &found->second;
            if (lifted.in_array) {
                if (!table->is_array() || lifted.index >= table->as_array().size()) return false;
                table = &table->as_array()[lifted.index];
            }
            if (!table->is_table()) return false;
        }
        auto& entries = table->as_table();
        const auto slot = entries.find(lifted.key);
        if (slot == entries.end() || !slot->second.is_array() || !slot->second.as_array().empty()) {
            return false;
        }
        toml::array& target = slot->second.as_array();
        target.reserve(lifted.values.size());
        for (const std::int64_t value : lifted.values) {
            // Copies share the prototype's empty source record instead of allocating one each.
            target.push_back(prototype);
            target.back().as_integer() = value;
        }
        lifted.values = {};
    }
    return true;
}

}  // namespace vorlix::ziwei::detail
