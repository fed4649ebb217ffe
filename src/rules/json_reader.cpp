/*
 * Reads a JSON document in one forward pass by recursive descent. parse_json builds a Parser over
 * the bytes, and document() reads one value, then allows only whitespace after it. value()
 * dispatches on the first byte to the string, array, object, literal and number readers. Each
 * reader advances the shared position pos_ and reports the first fault as a JsonError carrying
 * that position. Arrays and objects collect their elements in per-depth scratch sequences and are
 * moved out at their final size. Each new object member goes through KeyOrder, which rejects a
 * repeated key and yields the members in byte-wise key order.
 */
#include "rules/json_reader.hpp"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vorlix::ziwei::detail {
namespace {

using Byte = unsigned char;

bool is_digit(Byte c) { return c >= '0' && c <= '9'; }

// Bytes a string takes over unchanged: all but the quotation mark, the backslash and controls.
constexpr std::array<bool, 256> kPlainStringBytes = [] {
    std::array<bool, 256> plain{};
    // Bytes below 0x20 stay false from the value-initialised array. The string reader stops its
    // fast scan at any false byte.
    for (int c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Byte-wise key order, with the first bytes (where keys mostly differ) compared inline.
bool key_less(const std::string& a, const std::string& b) {
    // Comparing first bytes as unsigned char gives the same answer as std::string's own
    // comparison, so this shortcut never changes the order. Empty strings fall through to a < b.
    if (!a.empty() && !b.empty() && a[0] != b[0]) {
        return static_cast<Byte>(a[0]) < static_cast<Byte>(b[0]);
    }
    return a < b;
}
// Only space, tab, line feed and carriage return count as whitespace. Any other byte, such as a
// form feed, ends the skip.
bool is_space(Byte c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns -1 for a non-hexadecimal byte, which code_unit reports as an invalid escape.
int hex_value(Byte c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Picks one to four bytes by the range of cp; for example, 0xE9 becomes 0xC3 0xA9. The largest
// value it receives here is 0x10FFFF, from a surrogate pair.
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
    // newlocale yields a null locale on failure. That result is cached as well, and convert turns
    // it into std::bad_alloc.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Orders member positions by their keys.
struct MemberKeyLess {
    // Points at the member sequence itself, not at its elements, so the comparator stays valid
    // when emplace_back reallocates the members.
    const JsonObject* members;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
        return key_less((*members)[a].key, (*members)[b].key);
    }
};

/* The byte-wise key order of an object's members as they arrive, which also finds duplicate
 * keys. While keys arrive ascending (as in most written documents) nothing is stored; after
 * that a sorted index of member positions is kept, a vector while it is small and a balanced
 * tree once it grows, so that no input makes the check quadratic. */
class KeyOrder {
  public:
    // Both references are the caller's per-depth scratch. sorted is emptied here so that an index
    // left by an earlier object at the same depth is not reused.
    KeyOrder(const JsonObject& members, std::vector<std::uint32_t>& sorted)
        : members_(members), sorted_(sorted), tree_(MemberKeyLess{&members}) {
        sorted_.clear();
    }

    // Places the last member; false when its key was met before.
    bool place_last() {
        // Called once after each member is appended, so only the newest member needs placing, and
        // members_ is never empty here.
        const auto last = static_cast<std::uint32_t>(members_.size() - 1);
        if (last == 0) return true;
        const std::string& key = members_[last].key;
        // Example with keys a, c, b: c follows a, so nothing is stored. b is below c, so
        // ascending_ turns false and sorted_ becomes {0, 1}. b's lower bound is then c's slot,
        // which gives {0, 2, 1}.
        if (ascending_) {
            const std::string& previous = members_[last - 1].key;
            if (key_less(previous, key)) return true;
            if (previous == key) return false;
            ascending_ = false;
            // Positions 0..last-1 are already in ascending key order, so they form a valid index
            // without sorting.
            for (std::uint32_t i = 0; i < last; ++i) sorted_.push_back(i);
        }
        // Once the tree holds the index, insertion both orders the new position and detects a
        // duplicate key, since an equal key makes insert report false.
        if (!tree_.empty()) return tree_.insert(last).second;
        const auto it = std::lower_bound(
            sorted_.begin(), sorted_.end(), key,
            [this](std::uint32_t i, const std::string& k) { return key_less(members_[i].key, k); });
        // An equal key can only sit at the lower bound.
        if (it != sorted_.end() && members_[*it].key == key) return false;
        sorted_.insert(it, last);
        // Past 64 entries, the index moves into the tree so that later inserts no longer shift the
        // vector. Positions arrive in key order, so hinting at end() makes each move cheap.
        if (sorted_.size() > kSortedIndexLimit) {
            for (const std::uint32_t i : sorted_) tree_.emplace_hint(tree_.end(), i);
            sorted_.clear();
        }
        return true;
    }

    // The members moved out in key order; members is left empty.
    JsonObject take_sorted(JsonObject& members) const {
        // Moves each member once into a result reserved at its final size. members is cleared so
        // this depth's scratch starts empty for the next object.
        JsonObject result;
        result.reserve(members.size());
        // Ascending arrival already is key order, so the members keep their order.
        if (ascending_) {
            for (JsonMember& m : members) result.push_back(std::move(m));
        } else if (!tree_.empty()) {
            for (const std::uint32_t i : tree_) result.push_back(std::move(members[i]));
        } else {
            for (const std::uint32_t i : sorted_) result.push_back(std::move(members[i]));
        }
        members.clear();
        return result;
    }

  private:
    static constexpr std::size_t kSortedIndexLimit = 64;
    const JsonObject& members_;
    std::vector<std::uint32_t>& sorted_;
    std::set<std::uint32_t, MemberKeyLess> tree_;
    bool ascending_ = true;
};

class Parser {
  public:
    // There is one scratch slot for each depth from 0 to kJsonMaxDepth, the depths that array()
    // and object() can be called with. The scratch vectors are never resized, so references into
    // them stay valid across recursion.
    explicit Parser(std::string_view text)
        : bytes_(reinterpret_cast<const Byte*>(text.data())),
          size_(text.size()),
          array_scratch_(kJsonMaxDepth + 1),
          object_scratch_(kJsonMaxDepth + 1),
          order_scratch_(kJsonMaxDepth + 1) {}

    JsonValue document() {
        skip_space();
        JsonValue root = value(0);
        skip_space();
        if (pos_ != size_) fail(pos_, "unexpected trailing input");
        return root;
    }

  private:
    // offset is the position when the fault is found. This is often one past the byte at fault,
    // because the readers consume a byte before checking it.
    [[noreturn]] static void fail(std::size_t offset, const std::string& reason) {
        throw JsonError("JSON byte " + std::to_string(offset) + ": " + reason);
    }

    bool at_end() const { return pos_ >= size_; }

    void skip_space() {
        while (pos_ < size_ && is_space(bytes_[pos_])) ++pos_;
    }

    JsonValue value(int depth) {
        // A container at depth 128 can only be empty, since any element would be at depth 129 and
        // fail here.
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
                // A leading '+' or '.' is not a number start here and fails as an unexpected
                // token.
                if (c == '-' || is_digit(c)) return JsonValue::make_number(number());
                fail(pos_, "unexpected token");
        }
    }

    JsonValue array(int depth) {
        ++pos_;
        skip_space();
        // An empty array returns before touching the scratch of its depth.
        if (!at_end() && bytes_[pos_] == ']') {
            ++pos_;
            return JsonValue::make_array(JsonArray());
        }
        // items refers into array_scratch_ at this depth, which nested values never touch: they
        // use depth + 1 and deeper.
        JsonArray& items = array_scratch_[depth];
        items.clear();
        for (;;) {
            skip_space();
            items.push_back(value(depth + 1));
            skip_space();
            if (at_end()) fail(pos_, "expected ',' or ']'");
            const Byte c = bytes_[pos_];
            if (c == ']') {
                ++pos_;
                // Moves the elements into a new array of exact size. The scratch is then cleared
                // for the next array at this depth.
                JsonArray result(std::make_move_iterator(items.begin()),
                                 std::make_move_iterator(items.end()));
                items.clear();
                return JsonValue::make_array(std::move(result));
            }
            // A ',' must be followed by a value, so a trailing comma fails in value() as an
            // unexpected token.
            if (c != ',') fail(pos_, "expected ',' or ']'");
            ++pos_;
        }
    }

    JsonValue object(int depth) {
        ++pos_;
        skip_space();
        if (!at_end() && bytes_[pos_] == '}') {
            ++pos_;
            return JsonValue::make_object(JsonObject());
        }
        JsonObject& members = object_scratch_[depth];
        members.clear();
        // order works over this depth's members and index, and both are cleared for this object.
        KeyOrder order(members, order_scratch_[depth]);
        for (;;) {
            skip_space();
            // Read in place: deeper containers use the scratch of their own depth.
            JsonMember& member = members.emplace_back();
            // Members are filled in place; nested values use deeper scratch, so this reference is
            // not disturbed. string() fails with "expected string" unless a key starts here, which
            // also rejects a trailing comma before '}'.
            member.key = string();
            skip_space();
            if (at_end() || bytes_[pos_] != ':') fail(pos_, "expected ':'");
            ++pos_;
            skip_space();
            member.value = value(depth + 1);
            // The duplicate check runs after the value is read, so the reported offset lies past
            // the duplicate's value, not at its key.
            if (!order.place_last()) {
                fail(pos_, "duplicate object key '" + members.back().key + "'");
            }
            skip_space();
            if (at_end()) fail(pos_, "expected ',' or '}'");
            const Byte c = bytes_[pos_];
            if (c == '}') {
                ++pos_;
                return JsonValue::make_object(order.take_sorted(members));
            }
            if (c != ',') fail(pos_, "expected ',' or '}'");
            ++pos_;
        }
    }

    // Each byte is consumed before it is compared, so a mismatch reports the offset after that
    // byte. Bytes after the word are left to the caller; for example, truex fails later at the x.
    void literal(std::string_view word) {
        for (const char expected : word) {
            if (at_end()) fail(pos_, "expected '" + std::string(word) + "'");
            const Byte c = bytes_[pos_++];
            if (c != static_cast<Byte>(expected)) {
                fail(pos_, "expected '" + std::string(word) + "'");
            }
        }
    }

    // Copies each run of plain bytes at once and handles only escapes byte by byte.
    std::string string() {
        if (at_end() || bytes_[pos_] != '"') fail(pos_, "expected string");
        ++pos_;
        std::string out;
        for (;;) {
            const std::size_t run = pos_;
            while (pos_ < size_ && kPlainStringBytes[bytes_[pos_]]) ++pos_;
            if (at_end()) fail(pos_, "unterminated string");
            // c is the byte that ended the run: a quote, a backslash or a control byte, since only
            // those are not plain.
            const Byte c = bytes_[pos_++];
            const char* const run_bytes = reinterpret_cast<const char*>(bytes_ + run);
            if (c == '"') {
                // Most strings hold no escape: built once from their bytes.
                if (out.empty()) return std::string(run_bytes, pos_ - 1 - run);
                out.append(run_bytes, pos_ - 1 - run);
                return out;
            }
            // After the quote and control checks, c can only be a backslash.
            if (c < 0x20) fail(pos_, "control character in string");
            out.append(run_bytes, pos_ - 1 - run);
            if (at_end()) fail(pos_, "incomplete escape");
            // Example: the bytes a, backslash, t, b append a, then a tab for the escape, then b on
            // the next pass of the loop.
            switch (bytes_[pos_++]) {
                case '"':
                    out.push_back('"');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u':
                    unicode_escape(out);
                    break;
                default:
                    fail(pos_, "unknown escape");
            }
        }
    }

    // Four hexadecimal digits of a \u escape, each consumed before it is checked.
    std::uint32_t code_unit() {
        // Example: the digits 00e9 give ((0*16+0)*16+14)*16+9 = 0xE9.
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
            // Example: D83D and DE00 give 0x10000 + 0x3D*0x400 + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00));
            return;
        }
        // A low half with no high half before it is rejected.
        if (unit >= 0xDC00 && unit <= 0xDFFF) fail(pos_, "unexpected low surrogate");
        append_utf8(out, unit);
    }

    double number() {
        const std::size_t start = pos_;
        // The caller has already seen '-' or a digit here, so bytes_[pos_] is in range.
        const bool negative = bytes_[pos_] == '-';
        if (negative) {
            ++pos_;
            if (at_end() || !is_digit(bytes_[pos_])) fail(pos_, "invalid number");
        }
        // A leading 0 stands alone. In 01, only the 0 is consumed, and the 1 then fails in the
        // caller.
        if (bytes_[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < size_ && is_digit(bytes_[pos_])) ++pos_;
        }
        const std::size_t integer_end = pos_;
        if (pos_ < size_ && bytes_[pos_] == '.') {
            ++pos_;
            // A fraction and an exponent each need at least one digit, so 1. and 1e fail.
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
        // This path is only for a token with no fraction or exponent and at most 15 digits. Such
        // values stay below 2^53, so the sum is exact. For example, -42 gives digits_start 1,
        // integer_end 3, magnitude 42 and result -42.0, while -0 gives -0.0.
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
        // The token has already passed the JSON grammar above. from_chars needs no terminator, so
        // it reads the token in place.
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc() && result.ptr == last && std::isfinite(value)) return value;
        // Out of range covers both too large and too small. strtod_l needs a NUL-terminated copy
        // of the token.
        if (result.ec == std::errc::result_out_of_range && result.ptr == last) {
            const std::string token(first, last);
            const locale_t locale = c_locale();
            if (locale == static_cast<locale_t>(0)) throw std::bad_alloc();
            char* end = nullptr;
            value = strtod_l(token.c_str(), &end, locale);
            // Overflow gives an infinity and falls through to the fault. Underflow gives zero or a
            // subnormal, which is accepted.
            if (end == token.c_str() + token.size() && std::isfinite(value)) return value;
        }
        // Also reached when from_chars stops before the end of the token or reports any other
        // error.
        fail(pos_, "non-finite or invalid number");
    }

    const Byte* bytes_;
    std::size_t size_;
    std::size_t pos_ = 0;
    // Members of the containers being read, one sequence per depth, reused from one container
    // to the next so that each finished container is allocated once at its final size.
    std::vector<JsonArray> array_scratch_;
    std::vector<JsonObject> object_scratch_;
    std::vector<std::vector<std::uint32_t>> order_scratch_;
};

}  // namespace

JsonValue parse_json(std::string_view text) { return Parser(text).document(); }

}  // namespace vorlix::ziwei::detail
