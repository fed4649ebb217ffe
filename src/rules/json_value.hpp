#pragma once
// The value tree of the JSON reader: a tagged value owning its children, objects kept sorted by
// key, and the reader's error type.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlix::ziwei::detail {

// Raised by the reader ("JSON byte " + offset + ": " + reason) and by the typed accessors
// ("expected string", ..., with no offset).
class JsonError : public std::runtime_error {
  public:
    explicit JsonError(const std::string& message) : std::runtime_error(message) {}
};

enum class JsonKind : std::uint32_t {
    null = 0,
    boolean = 1,
    number = 2,
    string = 3,
    array = 4,
    object = 5,
};

class JsonValue;
struct JsonMember;
using JsonArray = std::vector<JsonValue>;
// Members sorted by byte-wise key comparison, keys unique.
using JsonObject = std::vector<JsonMember>;

class JsonValue {
  public:
    JsonValue() = default;  // null

    static JsonValue make_boolean(bool value);
    static JsonValue make_number(double value);
    static JsonValue make_string(std::string value);
    static JsonValue make_array(JsonArray items);
    /* make_object: an object from members sorted by byte-wise key comparison with unique keys;
     * the caller guarantees the order (the reader sorts and checks before it calls this). */
    static JsonValue make_object(JsonObject sorted_members);

    JsonKind kind() const { return static_cast<JsonKind>(data_.index()); }
    bool is_null() const { return kind() == JsonKind::null; }
    bool is_boolean() const { return kind() == JsonKind::boolean; }
    bool is_number() const { return kind() == JsonKind::number; }
    bool is_string() const { return kind() == JsonKind::string; }
    bool is_array() const { return kind() == JsonKind::array; }
    bool is_object() const { return kind() == JsonKind::object; }

    /* Typed access. Errors: JsonError "expected boolean", "expected number", "expected string",
     * "expected array" or "expected object" on a value of another kind. */
    bool as_boolean() const;
    double as_number() const;
    const std::string& as_string() const;
    const JsonArray& as_array() const;
    const JsonObject& as_object() const;

    // Whether this is an object holding the key.
    bool contains(std::string_view key) const;
    // The member under the key, or nullptr when this is no object or lacks the key.
    const JsonValue* find(std::string_view key) const;
    /* member: the member under the key.
     * Errors: JsonError "expected object" for a non-object, "missing object key '" + key + "'"
     * for an absent key. */
    const JsonValue& member(std::string_view key) const;

  private:
    // One alternative per kind, in JsonKind order, so that index() is the kind. Holding only
    // the field of its kind keeps a value at 40 bytes, which matters for large arrays.
    std::variant<std::monostate, bool, double, std::string, JsonArray, JsonObject> data_;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

}  // namespace vorlix::ziwei::detail
