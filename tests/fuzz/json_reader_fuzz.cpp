// libFuzzer target for the JSON reader and for building rule modules from JSON.
// Reader: every input must either parse or raise JsonError with a byte offset inside the
// input; a parsed document must survive a round trip through a canonical writer unchanged, and
// its objects must be sorted with unique keys.
// Modules: an input holding NUL bytes (which JSON text never holds raw) is also split at them
// into a label and the six documents (stars, brightness, sihua, flow, masters, patterns);
// building must give a module or a RuleLoadError with a message, nothing else, and a built
// module's label and star keys are well-formed UTF-8. A small composition budget keeps each
// input quick.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_text.hpp"
#include "rules/json_reader.hpp"
#include "rules/rule_budget.hpp"
#include "rules/rule_load_error.hpp"
#include "rules/rule_module.hpp"

namespace {

using vorlix::ziwei::detail::JsonError;
using vorlix::ziwei::detail::JsonKind;
using vorlix::ziwei::detail::JsonValue;

// Printing and then aborting makes libFuzzer record the input as a crash.
[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "json fuzz: %s\n", what);
    std::abort();
}

// Escapes only the quote, the backslash and control bytes below 0x20. Bytes from 0x80 up pass
// through unchanged, so UTF-8 text survives.
void write_string(const std::string& s, std::string& out) {
    out.push_back('"');
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out.push_back(ch);
        }
    }
    out.push_back('"');
}

void write(const JsonValue& v, std::string& out) {
    switch (v.kind()) {
        case JsonKind::null:
            out += "null";
            break;
        case JsonKind::boolean:
            out += v.as_boolean() ? "true" : "false";
            break;
        case JsonKind::number: {
            char text[40];
            // 17 significant digits are enough for any finite double to parse back to the same
            // value.
            std::snprintf(text, sizeof text, "%.17g", v.as_number());
            out += text;
            break;
        }
        case JsonKind::string:
            write_string(v.as_string(), out);
            break;
        case JsonKind::array: {
            out.push_back('[');
            bool first = true;
            for (const JsonValue& item : v.as_array()) {
                if (!first) out.push_back(',');
                first = false;
                write(item, out);
            }
            out.push_back(']');
            break;
        }
        case JsonKind::object: {
            out.push_back('{');
            bool first = true;
            const std::string* previous = nullptr;
            for (const auto& member : v.as_object()) {
                // Keys must be strictly increasing, so either a duplicate or an out-of-order key
                // aborts.
                if (previous != nullptr && !(*previous < member.key)) fault("object not sorted");
                // Each member must also be found by key through contains.
                if (!v.contains(member.key)) fault("member not found by key");
                previous = &member.key;
                if (!first) out.push_back(',');
                first = false;
                write_string(member.key, out);
                out.push_back(':');
                write(member.value, out);
            }
            out.push_back('}');
            break;
        }
    }
}

// Compares two documents by their structure. Object members are matched by position, which is
// sound only because write has already checked that they are sorted.
bool same(const JsonValue& a, const JsonValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JsonKind::null:
            return true;
        case JsonKind::boolean:
            return a.as_boolean() == b.as_boolean();
        case JsonKind::number: {
            const double x = a.as_number(), y = b.as_number();
            // Compares the bits, so 0.0 and -0.0 count as different, which == would miss.
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case JsonKind::string:
            return a.as_string() == b.as_string();
        case JsonKind::array: {
            const auto& x = a.as_array();
            const auto& y = b.as_array();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!same(x[i], y[i])) return false;
            }
            return true;
        }
        case JsonKind::object: {
            const auto& x = a.as_object();
            const auto& y = b.as_object();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (x[i].key != y[i].key || !same(x[i].value, y[i].value)) return false;
            }
            return true;
        }
    }
    // Reached only for a kind outside the listed cases.
    return false;
}

// Splits the text at its first six NULs at most and puts the rest in the last part. resize(7) pads
// any missing parts with empty strings, so "a\0b" gives "a", "b" and five empty documents.
void fuzz_module(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (parts.size() < 6) {
        const std::size_t at = text.find('\0', from);
        if (at == std::string_view::npos) break;
        parts.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
    parts.emplace_back(text.substr(from));
    parts.resize(7);
    vorlix::ziwei::RuleModuleSource source{parts[0], parts[1], parts[2], parts[3],
                                           parts[4], parts[5], parts[6]};
    // These small limits keep each build short.
    vorlix::ziwei::RuleBudget budget("fuzz", std::uint64_t{1} << 16, std::uint64_t{1} << 20);
    try {
        const vorlix::ziwei::ZiweiRuleModule module = vorlix::ziwei::build_module(source, &budget);
        // Returning an empty handle instead of throwing counts as a fault.
        if (!module) fault("empty module handle");
        if (!vorlix::ziwei::is_valid_utf8(module->label)) fault("label is not UTF-8");
        for (const auto& declaration : module->declarations) {
            if (!vorlix::ziwei::is_valid_utf8(declaration.key)) fault("star key is not UTF-8");
        }
    } catch (const vorlix::ziwei::RuleLoadError& e) {
        // Any exception other than RuleLoadError leaves the target, and libFuzzer reports it.
        if (*e.what() == '\0') fault("RuleLoadError without a message");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Inputs that contain a NUL also go through the JSON reader below.
    if (text.find('\0') != std::string_view::npos) fuzz_module(text);
    JsonValue value;
    try {
        value = vorlix::ziwei::detail::parse_json(text);
    } catch (const JsonError& e) {
        const char* message = e.what();
        // The message must begin with "JSON byte " and then a decimal offset. An offset equal to
        // size, the end of the input, is allowed.
        if (std::strncmp(message, "JSON byte ", 10) != 0) fault("message without offset");
        const unsigned long long offset = std::strtoull(message + 10, nullptr, 10);
        if (offset > size) fault("offset beyond the input");
        return 0;
    }
    // Only a number at the top level is checked here.
    if (value.is_number() && !std::isfinite(value.as_number())) fault("non-finite number");
    std::string canonical;
    // The document is written once and read back. It must parse again and compare equal, bit for
    // bit for numbers.
    write(value, canonical);
    JsonValue again;
    try {
        again = vorlix::ziwei::detail::parse_json(canonical);
    } catch (const JsonError&) {
        fault("canonical form does not parse");
    }
    if (!same(value, again)) fault("round trip changed the document");
    // A copied value must compare equal to its source.
    const JsonValue copy = value;
    if (!same(copy, value)) fault("copy differs");
    return 0;
}
