#pragma once
// Loading a profile: the main TOML file and the rule files it names, read into one snapshot.

#include <memory>
#include <string>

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

}  // namespace vorlix::ziwei
