#pragma once
// Readers for the fields of rule module documents: each checks one JSON value and raises
// RuleLoadError with the module format's message, naming the field by the label it is given.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "rules/compiled_ruleset.hpp"
#include "rules/json_value.hpp"
#include "rules/rule_module.hpp"

namespace vorlix::ziwei::detail {

// Throws RuleLoadError with the message.
[[noreturn]] void fail_module(const std::string& message);

// The bytes without leading and trailing spaces, tabs, carriage returns and line feeds.
std::string_view trim_module_text(std::string_view text);

/* check_members: every member of the object is one of the allowed names.
 * Errors: "unknown " + context + " field '" + name + "'" for the first other member in key
 * order. */
void check_members(const JsonValue& object, std::initializer_list<std::string_view> allowed,
                   std::string_view context);

/* read_integer: a JSON number with an integral value in the signed 32-bit range.
 * Errors: label + " must be an integer". */
std::int32_t read_integer(const JsonValue& value, const std::string& label);

/* read_text: a string whose trim is not empty and which is well-formed UTF-8 (keys, names and
 * labels are shown to people and handed to Python as text); returned as written.
 * Errors: label + " must be a string", label + " must not be empty", label + " must be valid
 * UTF-8". */
const std::string& read_text(const JsonValue& value, const std::string& label);

/* require_utf8: refuses text that is not well-formed UTF-8.
 * Errors: label + " must be valid UTF-8". */
void require_utf8(std::string_view text, const std::string& label);

/* read_star_reference: a number is a numeric reference 0..65534, anything else a key.
 * Errors: label + " must be an integer", label + " contains an invalid star id", and those of
 * read_text. */
StarReference read_star_reference(const JsonValue& value, const std::string& label);

/* read_brightness_row: an array of 12 integers in -1..6, indexed by branch.
 * Errors: name + " must be an array", name + " must contain 12 values", "brightness must be an
 * integer", "brightness must be in -1..6". */
BrightnessRow read_brightness_row(const JsonValue& value, const std::string& name);

}  // namespace vorlix::ziwei::detail
