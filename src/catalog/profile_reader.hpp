#pragma once
// Loading a profile: the main TOML file and the rule files it names, read into one snapshot.

#include <memory>
#include <string>
#include <toml.hpp>
#include <vector>

#include "catalog/catalog_snapshot.hpp"

namespace vorlix::ziwei {

/* load_profile: reads, checks and indexes every file of a profile and proves the result by
 * compiling it once with the default options.
 * Given: the main file's path p. Rule file paths written in it are taken as they stand when
 * absolute, else against p's directory, without normalisation.
 * Returns: a new immutable snapshot whose generation is the next load number of the process
 * (a load that fails after the snapshot was started has used its number up).
 * Errors: RuleFileNotFoundError for a file that does not exist; RuleLoadError for every other
 * fault, its message being the faulty file's path (p for checks of the main file), ": ", the
 * key path of the fault, ": " and the message, or p + ": " + the text of a foreign error (TOML
 * syntax, missing-key and type errors, an open failure); std::bad_alloc unchanged. Nothing of
 * a failed load is kept. */
std::shared_ptr<const detail::ZiweiCatalogSnapshot> load_profile(const std::string& path);

/* profile_files: every file a load of the profile reads: the main file's path as given, then the
 * path of each rule file it names (kRuleFileKeys, resolved as load_profile resolves them), in the
 * order load_profile reads them.
 * Given: the main file's path and its parsed document.
 * Errors: the library's errors for a required key that is missing or not a string. */
std::vector<std::string> profile_files(const std::string& main_path, const toml::value& main);

/* prove_profile: the compile with the default options that ends every load: the ruleset, the
 * selected patterns and, on its own, every option of every pattern.
 * Errors: RuleLoadError and std::runtime_error of the compiles. */
void prove_profile(const detail::ZiweiCatalogSnapshot& snapshot);

}  // namespace vorlix::ziwei
