/*
 * Turns a rule-file value written in a main file into a path, and tells whether such a value
 * points back at the main file itself.
 */
#include "catalog/profile_path.hpp"

namespace vorlix::ziwei {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string resolve_profile_path(const std::string& value, const std::string& main_path) {
    if (!value.empty() && (is_separator(value[0]) || (value.size() >= 2 && value[1] == ':'))) {
        return value;
    }
    const auto last = main_path.find_last_of("/\\");
    const std::string base = last == std::string::npos ? "." : main_path.substr(0, last);
    return base + "/" + value;
}

bool names_main_file(const std::string& value, const std::string& main_path) {
    if (value == main_path) return true;
    const std::string resolved = resolve_profile_path(value, main_path);
    if (resolved == main_path) return true;
    // With a bare name p such as "main.toml", a value is resolved against ".", so this compares it
    // with "./main.toml".
    return main_path.find_first_of("/\\") == std::string::npos && resolved == "./" + main_path;
}

}  // namespace vorlix::ziwei
