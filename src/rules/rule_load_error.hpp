#pragma once
// The errors of loading rules: profiles, user rule modules and context composition.

#include <stdexcept>
#include <string>

namespace vorlix::ziwei {

/* RuleLoadError: a fault in a profile file, a user rule module or a composed selection.
 * Given: the source (a file path, or a module's label), the location inside it (a key path
 * such as placements[3].shape; may be empty) and the message proper.
 * The message reads source + ": " + location + ": " + message, or source + ": " + message when
 * the location is empty. A ready-made message can be given whole. */
class RuleLoadError : public std::runtime_error {
  public:
    RuleLoadError(const std::string& source, const std::string& location,
                  const std::string& message)
        : std::runtime_error(location.empty() ? source + ": " + message
                                              : source + ": " + location + ": " + message) {}

    explicit RuleLoadError(const std::string& whole_message) : std::runtime_error(whole_message) {}
};

/* RuleFileNotFoundError: a profile file that does not exist (the file or a directory on its
 * path is missing, or a component of its path is not a directory).
 * The message is "TOML file not found '" + path + "'", without a source prefix. */
class RuleFileNotFoundError : public RuleLoadError {
  public:
    explicit RuleFileNotFoundError(const std::string& path)
        : RuleLoadError("TOML file not found '" + path + "'") {}
};

}  // namespace vorlix::ziwei
