#pragma once
// Reading a profile's pattern file.

#include <string>
#include <toml.hpp>

#include "rules/pattern_definition.hpp"

namespace vorlix::ziwei {

/* read_pattern_file: the named sets, clauses and pattern definitions of a pattern document.
 * Given: the parsed document (format_version already checked) and its path, used as the source
 * of every message and stored in each definition.
 * Returns: nothing; fills *out, whose earlier content is kept (names are added).
 * Errors: RuleLoadError path + ": " + location + ": " + message, for example
 * "patterns[3].kind: unknown pattern kind 'lucky'", "patterns[3]: duplicate pattern/option
 * entry 'key/option'", "sets.SHA4: empty star set", "patterns[3].break: empty condition";
 * toml11's errors for missing keys and wrong types. Star keys, regions and operators are
 * checked later, when the snapshot is complete (check_pattern_definitions). */
void read_pattern_file(const toml::value& document, const std::string& path, PatternDocument* out);

}  // namespace vorlix::ziwei
