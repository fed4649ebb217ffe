/*
 * Field readers for loading rule modules. Each one inspects a single JSON value and returns it in
 * typed form. Any mismatch is reported by throwing RuleLoadError through fail_module, with a
 * message built from the caller's label. read_text runs three checks in order (string, non-blank
 * after trimming, require_utf8), and the first one that fails picks the message.
 * read_star_reference and read_brightness_row build on read_integer and read_text.
 */
#include "rules/rule_module_fields.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8_text.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei::detail {

void fail_module(const std::string& message) { throw RuleLoadError(message); }

std::string_view trim_module_text(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlank);
    // Empty or all-blank input yields an empty view, so read_text rejects a value such as three
    // spaces. As an example, " ab\t" has first 1 and last 2, so it trims to length 2, giving "ab".
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

void check_members(const JsonValue& object, std::initializer_list<std::string_view> allowed,
                   std::string_view context) {
    for (const JsonMember& member : object.as_object()) {
        if (std::find(allowed.begin(), allowed.end(), member.key) == allowed.end()) {
            fail_module("unknown " + std::string(context) + " field '" + member.key + "'");
        }
    }
}

std::int32_t read_integer(const JsonValue& value, const std::string& label) {
    if (value.is_number()) {
        const double number = value.as_number();
        // trunc rejects fractions, so 2.5 fails. The bounds are the int32 limits, so -2147483648.0
        // passes and 2147483648.0 fails. NaN fails the equality and falls through to the error.
        if (std::trunc(number) == number && number >= -2147483648.0 && number <= 2147483647.0) {
            return static_cast<std::int32_t>(number);
        }
    }
    // Reached for non-numbers as well as for fractional or out-of-range numbers. fail_module never
    // returns, so no return value is needed after it.
    fail_module(label + " must be an integer");
}

const std::string& read_text(const JsonValue& value, const std::string& label) {
    if (!value.is_string()) fail_module(label + " must be a string");
    if (trim_module_text(value.as_string()).empty()) fail_module(label + " must not be empty");
    require_utf8(value.as_string(), label);
    return value.as_string();
}

void require_utf8(std::string_view text, const std::string& label) {
    if (!is_valid_utf8(text)) fail_module(label + " must be valid UTF-8");
}

StarReference read_star_reference(const JsonValue& value, const std::string& label) {
    StarReference reference;
    if (value.is_number()) {
        const std::int32_t id = read_integer(value, label);
        // Negative ids are rejected before the cast to StarId, and the upper bound is exclusive at
        // kMaxStarCount.
        if (id < 0 || id >= static_cast<std::int32_t>(kMaxStarCount)) {
            fail_module(label + " contains an invalid star id");
        }
        reference.is_numeric = true;
        reference.id = static_cast<StarId>(id);
        return reference;
    }
    // Any non-number, including arrays and objects, goes through read_text, so it fails with the
    // "must be a string" message.
    reference.key = read_text(value, label);
    return reference;
}

BrightnessRow read_brightness_row(const JsonValue& value, const std::string& name) {
    if (!value.is_array()) fail_module(name + " must be an array");
    const JsonArray& items = value.as_array();
    if (items.size() != 12) fail_module(name + " must contain 12 values");
    BrightnessRow row{};
    for (std::size_t branch = 0; branch < 12; ++branch) {
        // Every element is labelled simply "brightness", not by row name or branch index.
        const std::int32_t level = read_integer(items[branch], "brightness");
        if (level < -1 || level > 6) fail_module("brightness must be in -1..6");
        row[branch] = static_cast<std::int8_t>(level);
    }
    return row;
}

}  // namespace vorlix::ziwei::detail
