#pragma once
// Where the rule files a profile's main file names are read from.

#include <string>

namespace vorlix::ziwei {

/* resolve_profile_path: the path of a rule file named in a main file.
 * Given: the value r written in the main file and the main file's path p as passed to the
 * loader.
 * Returns: r unchanged when it is absolute (first character "/" or a backslash, or a drive
 * letter: second character ":"); otherwise the directory of p (up to its last "/" or
 * backslash, "." when p has neither), "/" and r. Nothing is normalised, so a parent-directory
 * component stays as written; an empty r gives the directory followed by "/". */
std::string resolve_profile_path(const std::string& value, const std::string& main_path);

/* names_main_file: whether a rule-file value of the main file names the main file itself.
 * Given: the value v and the main file's path p as passed to the loader.
 * Returns: true when v equals p, when v resolved against p equals p, or when p has no
 * directory part and the resolved v equals "./" + p. */
bool names_main_file(const std::string& value, const std::string& main_path);

}  // namespace vorlix::ziwei
