/*
 * Builds JSON values by placing one alternative into the variant data_. Accessors read them back
 * and throw JsonError naming the expected kind on a mismatch. Object lookups binary-search the
 * keys, so make_object expects members already in byte-wise key order, as parse_json produces
 * them. find and contains answer null or false for a missing key or a non-object, while member
 * throws in both cases with distinct messages.
 */
#include "rules/json_value.hpp"

#include <algorithm>
#include <utility>

namespace vorlix::ziwei::detail {

JsonValue JsonValue::make_boolean(bool value) {
    JsonValue v;
    v.data_.emplace<bool>(value);
    return v;
}

JsonValue JsonValue::make_number(double value) {
    JsonValue v;
    v.data_.emplace<double>(value);
    return v;
}

JsonValue JsonValue::make_string(std::string value) {
    JsonValue v;
    v.data_.emplace<std::string>(std::move(value));
    return v;
}

JsonValue JsonValue::make_array(JsonArray items) {
    JsonValue v;
    v.data_.emplace<JsonArray>(std::move(items));
    return v;
}

// The members are stored as given. find relies on them being sorted by byte-wise key, so unsorted
// members would make lookups miss keys.
JsonValue JsonValue::make_object(JsonObject sorted_members) {
    JsonValue v;
    v.data_.emplace<JsonObject>(std::move(sorted_members));
    return v;
}

bool JsonValue::as_boolean() const {
    if (const bool* b = std::get_if<bool>(&data_)) return *b;
    throw JsonError("expected boolean");
}

double JsonValue::as_number() const {
    if (const double* d = std::get_if<double>(&data_)) return *d;
    throw JsonError("expected number");
}

const std::string& JsonValue::as_string() const {
    if (const std::string* s = std::get_if<std::string>(&data_)) return *s;
    throw JsonError("expected string");
}

const JsonArray& JsonValue::as_array() const {
    if (const JsonArray* a = std::get_if<JsonArray>(&data_)) return *a;
    throw JsonError("expected array");
}

const JsonObject& JsonValue::as_object() const {
    if (const JsonObject* o = std::get_if<JsonObject>(&data_)) return *o;
    throw JsonError("expected object");
}

const JsonValue* JsonValue::find(std::string_view key) const {
    const JsonObject* object = std::get_if<JsonObject>(&data_);
    if (object == nullptr) return nullptr;
    // std::string_view compares bytes as unsigned char, the order the members are sorted in.
    const auto it = std::lower_bound(
        object->begin(), object->end(), key,
        [](const JsonMember& m, std::string_view k) { return std::string_view(m.key) < k; });
    // lower_bound stops at the first key not below the one sought, which matches only if equal.
    // For example, seeking b among a and c stops at c and returns null.
    if (it == object->end() || it->key != key) return nullptr;
    return &it->value;
}

bool JsonValue::contains(std::string_view key) const { return find(key) != nullptr; }

const JsonValue& JsonValue::member(std::string_view key) const {
    // Checked first, so a non-object reports "expected object" rather than a missing key.
    if (!is_object()) throw JsonError("expected object");
    const JsonValue* value = find(key);
    if (value == nullptr) throw JsonError("missing object key '" + std::string(key) + "'");
    return *value;
}

}  // namespace vorlix::ziwei::detail
