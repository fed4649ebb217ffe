#pragma once
// The errors of rule loading: profiles, user rule modules and context composition.

#include <stdexcept>
#include <string>

namespace vorlix::ziwei {

/* RuleLoadError: a fault in the rules being loaded. The message is complete as given; loaders
 * form it as source + ": " + location + ": " + message, the source being a file path or a
 * user module's label. */
class RuleLoadError : public std::runtime_error {
public:
    explicit RuleLoadError(const std::string& message) : std::runtime_error(message) {}
};

// A profile file that does not exist: "TOML file not found '" + path + "'", no prefix.
class RuleFileNotFoundError : public RuleLoadError {
public:
    explicit RuleFileNotFoundError(const std::string& message) : RuleLoadError(message) {}
};

}  // namespace vorlix::ziwei
