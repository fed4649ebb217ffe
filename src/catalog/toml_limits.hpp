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

}  // namespace vorlix::ziwei::detail
