#pragma once
// Limits on the TOML files of a profile, checked before the TOML library sees a file, so that
// a hostile or broken file is refused with a clear message instead of crashing or stalling the
// process. profiles/README.md states the limits for profile authors.

#include <cstddef>
#include <string>

namespace vorlix::ziwei::detail {

// Largest profile file accepted: 4 MiB. The default profile's largest file is under 200 KB.
inline constexpr std::size_t kMaxTomlFileBytes = std::size_t{4} << 20;

// Deepest nesting accepted: 64 levels. Arrays, inline tables, table headers and dotted keys
// all count, since the TOML library builds each level by recursion and overflows the stack
// some thousands of levels down. A profile needs three levels or so.
inline constexpr int kMaxTomlNesting = 64;

// Most elements accepted in one array: 2^20. The largest table of a realistic school (five
// inputs such as day, month, hour, stem and branch) has about half a million entries.
inline constexpr std::size_t kMaxTomlArrayLength = std::size_t{1} << 20;

// What the TOML library itself may be given of one file, once the fast path has taken the
// placement tables (toml_integer_arrays.hpp): the library spends 5 to 25 microseconds on every
// key and value, and on every value again a scan of the whole line it sits on, so that both the
// count and the line length bound its time. At these limits the worst file a profile may hold
// loads in about half a second. The default profile's largest file has 4,246 keys and values and
// lines of at most 894 bytes.
inline constexpr std::size_t kMaxTomlParsedValues = std::size_t{1} << 14;
inline constexpr std::size_t kMaxTomlLineBytes = 4096;

/* check_toml_size: refuses a file larger than kMaxTomlFileBytes.
 * Given: the file's path (for the message) and its size in bytes (known or read so far).
 * Errors: std::runtime_error "TOML file '" + path + "' is larger than 4194304 bytes". */
void check_toml_size(const std::string& path, std::size_t size);

/* check_toml_limits: refuses text that nests deeper than kMaxTomlNesting or holds an array of
 * more than kMaxTomlArrayLength elements, in one pass over the text.
 * Given: the file's text and its path (for the message).
 * Nesting counts one level for each open array or inline table, one for each part of a table
 * header ([a.b] is two, [[a.b]] three) and one for each dotted-key part after the first, so
 * that extra = [[1]] at the top level is two levels deep. Brackets, braces, dots and commas in
 * strings and comments do not count; TOML's four quoting forms are skipped. Anything else that
 * is malformed is left to the parser.
 * Errors: std::runtime_error "TOML file '" + path + "' nests arrays or tables deeper than 64
 * levels at line " + line, or "TOML file '" + path + "' has an array of more than 1048576
 * elements at line " + line, the line (from 1) being where the limit is passed. */
void check_toml_limits(const std::string& text, const std::string& path);

/* check_toml_parse_work: refuses text that would keep the TOML library busy too long: more than
 * kMaxTomlParsedValues keys and values together (each key of a key/value pair or an inline table,
 * each table header and each array element counts one), or a line longer than kMaxTomlLineBytes.
 * Given: the text the library will parse (placement tables already taken out) and the file's path.
 * Keys and values are counted as check_toml_limits reads the text; lines are counted in bytes,
 * inside strings and comments too.
 * Errors: std::runtime_error "TOML file '" + path + "' has a line longer than 4096 bytes at line "
 * + line, or "TOML file '" + path + "' holds more than 16384 keys and values besides its placement
 * tables at line " + line. */
void check_toml_parse_work(const std::string& text, const std::string& path);

}  // namespace vorlix::ziwei::detail
