#include "rules/json_reader.hpp"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <utility>

namespace vorlix::ziwei::detail {
namespace {

using Byte = unsigned char;

bool is_digit(Byte c) { return c >= '0' && c <= '9'; }
bool is_space(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(Byte c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp <= 0x7F) {
        out.push_back(static_cast<char>(cp));
    } else if (cp <= 0x7FF) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The C locale as a locale object, for strtod_l; made once, never freed.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Orders member indices by their keys; used once an object's keys stop arriving in order.
struct MemberKeyLess {
    const JsonObject* members;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
        return (*members)[a].key < (*members)[b].key;
    }
};

// Objects with at most this many members check new keys by a linear scan.
constexpr std::size_t kLinearKeyScan = 8;

class Parser {
public:
    explicit Parser(std::string_view text)
        : bytes_(reinterpret_cast<const Byte*>(text.data())), size_(text.size()) {}

    JsonValue document() {
        skip_space();
        JsonValue root = value(0);
        skip_space();
        if (pos_ != size_) fail(pos_, "unexpected trailing input");
        return root;
    }

private:
    [[noreturn]] static void fail(std::size_t offset, const std::string& reason) {
        throw JsonError("JSON byte " + std::to_string(offset) + ": " + reason);
    }

    bool at_end() const { return pos_ >= size_; }

    void skip_space() {
        while (pos_ < size_ && is_space(bytes_[pos_])) ++pos_;
    }

    JsonValue value(int depth) {
        if (depth > kJsonMaxDepth) fail(pos_, "maximum nesting depth exceeded");
        if (at_end()) fail(pos_, "expected value");
        const Byte c = bytes_[pos_];
        switch (c) {
            case '"':
                return JsonValue::make_string(string());
            case '[':
                return array(depth);
            case '{':
                return object(depth);
            case 't':
                literal("true");
                return JsonValue::make_boolean(true);
            case 'f':
                literal("false");
                return JsonValue::make_boolean(false);
            case 'n':
                literal("null");
                return JsonValue();
            default:
                if (c == '-' || is_digit(c)) return JsonValue::make_number(number());
                fail(pos_, "unexpected token");
        }
    }

    JsonValue array(int depth) {
        ++pos_;
        skip_space();
        JsonArray items;
        if (!at_end() && bytes_[pos_] == ']') {
            ++pos_;
            return JsonValue::make_array(std::move(items));
        }
        for (;;) {
            skip_space();
            items.push_back(value(depth + 1));
            skip_space();
            if (at_end()) fail(pos_, "expected ',' or ']'");
            const Byte c = bytes_[pos_];
            if (c == ']') {
                ++pos_;
                return JsonValue::make_array(std::move(items));
            }
            if (c != ',') fail(pos_, "expected ',' or ']'");
            ++pos_;
        }
    }

    /* Duplicate keys are found as members arrive. While keys come in ascending order (as in
     * most written documents) comparing with the previous key is enough; after that, small
     * objects scan their members and larger ones keep an ordered index, so that no input makes
     * the check quadratic. The members are sorted once at the end. */
    JsonValue object(int depth) {
        ++pos_;
        skip_space();
        JsonObject members;
        if (!at_end() && bytes_[pos_] == '}') {
            ++pos_;
            return JsonValue::make_object(std::move(members));
        }
        bool ascending = true;
        std::set<std::uint32_t, MemberKeyLess> index(MemberKeyLess{&members});
        for (;;) {
            skip_space();
            std::string key = string();
            skip_space();
            if (at_end() || bytes_[pos_] != ':') fail(pos_, "expected ':'");
            ++pos_;
            skip_space();
            JsonValue member = value(depth + 1);
            members.push_back(JsonMember{std::move(key), std::move(member)});
            if (!key_is_new(members, ascending, index)) {
                fail(pos_, "duplicate object key '" + members.back().key + "'");
            }
            skip_space();
            if (at_end()) fail(pos_, "expected ',' or '}'");
            const Byte c = bytes_[pos_];
            if (c == '}') {
                ++pos_;
                break;
            }
            if (c != ',') fail(pos_, "expected ',' or '}'");
            ++pos_;
        }
        if (!ascending) {
            std::sort(members.begin(), members.end(),
                      [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
        }
        return JsonValue::make_object(std::move(members));
    }

    // Whether the last member's key differs from every earlier key.
    static bool key_is_new(const JsonObject& members, bool& ascending,
                           std::set<std::uint32_t, MemberKeyLess>& index) {
        const std::size_t last = members.size() - 1;
        if (last == 0) return true;
        const std::string& key = members[last].key;
        if (ascending) {
            const int order = members[last - 1].key.compare(key);
            if (order < 0) return true;
            if (order == 0) return false;
            ascending = false;
        }
        if (last < kLinearKeyScan) {
            for (std::size_t i = 0; i < last; ++i) {
                if (members[i].key == key) return false;
            }
            return true;
        }
        if (index.empty()) {
            for (std::uint32_t i = 0; i < last; ++i) index.insert(i);
        }
        return index.insert(static_cast<std::uint32_t>(last)).second;
    }

    void literal(std::string_view word) {
        for (const char expected : word) {
            if (at_end()) fail(pos_, "expected '" + std::string(word) + "'");
            const Byte c = bytes_[pos_++];
            if (c != static_cast<Byte>(expected)) {
                fail(pos_, "expected '" + std::string(word) + "'");
            }
        }
    }

    std::string string() {
        if (at_end() || bytes_[pos_] != '"') fail(pos_, "expected string");
        ++pos_;
        std::string out;
        for (;;) {
            const std::size_t run = pos_;
            while (pos_ < size_) {
                const Byte c = bytes_[pos_];
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++pos_;
            }
            out.append(reinterpret_cast<const char*>(bytes_ + run), pos_ - run);
            if (at_end()) fail(pos_, "unterminated string");
            const Byte c = bytes_[pos_++];
            if (c == '"') return out;
            if (c < 0x20) fail(pos_, "control character in string");
            if (at_end()) fail(pos_, "incomplete escape");
            switch (bytes_[pos_++]) {
                case '"': out.push_back('"'); break;
                case '/': out.push_back('/'); break;
                case '\\': out.push_back('\\'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': unicode_escape(out); break;
                default: fail(pos_, "unknown escape");
            }
        }
    }

    // Four hexadecimal digits of a \u escape, each consumed before it is checked.
    std::uint32_t code_unit() {
        std::uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) fail(pos_, "incomplete unicode escape");
            const int digit = hex_value(bytes_[pos_++]);
            if (digit < 0) fail(pos_, "invalid unicode escape");
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return unit;
    }

    void unicode_escape(std::string& out) {
        const std::uint32_t unit = code_unit();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (size_ - pos_ < 2 || bytes_[pos_] != '\\' || bytes_[pos_ + 1] != 'u') {
                fail(pos_, "high surrogate without low surrogate");
            }
            pos_ += 2;
            const std::uint32_t low = code_unit();
            if (low < 0xDC00 || low > 0xDFFF) fail(pos_, "invalid low surrogate");
            append_utf8(out, 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00));
            return;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) fail(pos_, "unexpected low surrogate");
        append_utf8(out, unit);
    }

    double number() {
        const std::size_t start = pos_;
        const bool negative = bytes_[pos_] == '-';
        if (negative) {
            ++pos_;
            if (at_end() || !is_digit(bytes_[pos_])) fail(pos_, "invalid number");
        }
        if (bytes_[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < size_ && is_digit(bytes_[pos_])) ++pos_;
        }
        const std::size_t integer_end = pos_;
        if (pos_ < size_ && bytes_[pos_] == '.') {
            ++pos_;
            if (at_end() || !is_digit(bytes_[pos_])) fail(pos_, "invalid fraction");
            while (pos_ < size_ && is_digit(bytes_[pos_])) ++pos_;
        }
        if (pos_ < size_ && (bytes_[pos_] == 'e' || bytes_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < size_ && (bytes_[pos_] == '+' || bytes_[pos_] == '-')) ++pos_;
            if (at_end() || !is_digit(bytes_[pos_])) fail(pos_, "invalid exponent");
            while (pos_ < size_ && is_digit(bytes_[pos_])) ++pos_;
        }
        const std::size_t digits_start = start + (negative ? 1 : 0);
        if (pos_ == integer_end && integer_end - digits_start <= 15) {
            // A plain integer of at most 15 digits is exact in a double.
            std::uint64_t magnitude = 0;
            for (std::size_t i = digits_start; i < integer_end; ++i) {
                magnitude = magnitude * 10 + (bytes_[i] - '0');
            }
            const double value = static_cast<double>(magnitude);
            return negative ? -value : value;
        }
        return convert(start);
    }

    /* The token's value by the C locale's decimal conversion. std::from_chars is locale-free
     * but reports underflow like overflow, without a value; for those rare tokens strtod_l in
     * the C locale tells them apart and gives the rounded zero or subnormal. */
    double convert(std::size_t start) {
        const char* first = reinterpret_cast<const char*>(bytes_ + start);
        const char* last = reinterpret_cast<const char*>(bytes_ + pos_);
        double value = 0.0;
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc() && result.ptr == last && std::isfinite(value)) return value;
        if (result.ec == std::errc::result_out_of_range && result.ptr == last) {
            const std::string token(first, last);
            const locale_t locale = c_locale();
            if (locale == static_cast<locale_t>(0)) throw std::bad_alloc();
            char* end = nullptr;
            value = strtod_l(token.c_str(), &end, locale);
            if (end == token.c_str() + token.size() && std::isfinite(value)) return value;
        }
        fail(pos_, "non-finite or invalid number");
    }

    const Byte* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

JsonValue parse_json(std::string_view text) { return Parser(text).document(); }

}  // namespace vorlix::ziwei::detail
