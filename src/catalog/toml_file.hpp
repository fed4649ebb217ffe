#pragma once
// Reading one TOML file of a profile, and the few toml11 calls whose form differs between
// library versions.

#include <string>
#include <toml.hpp>

namespace vorlix::ziwei::detail {

/* read_toml_file: reads a file whole, closes it and parses it as TOML.
 * Given: the path, used unchanged to open the file and as the file name in the library's
 * diagnostics.
 * Returns: the document.
 * Errors: RuleFileNotFoundError "TOML file not found '" + path + "'" when the file or a
 * directory on its path does not exist or a component of the path is not a directory;
 * std::runtime_error "failed to open TOML file '" + path + "'" when it cannot be opened or
 * read for any other reason (a directory, a device or pipe, a path holding a NUL byte, missing
 * permission); the std::runtime_error of check_toml_size, check_toml_limits and (for the text
 * left to the library once the placement tables are taken out) check_toml_parse_work for a file
 * beyond the limits of toml_limits.hpp; the library's syntax error, which names the file and
 * the position (read from the whole text when that is within the limits, else from the text
 * without the placement tables, whose lines keep their numbers). */
toml::value read_toml_file(const std::string& path);

// Whether a TOML table has a key; the library's type error when the value is not a table.
bool has_key(const toml::value& table, const std::string& key);

// The elements of an array value; the library's type error when it is not an array.
const toml::array& array_elements(const toml::value& array);

}  // namespace vorlix::ziwei::detail
