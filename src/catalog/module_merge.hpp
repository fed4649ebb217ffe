#pragma once
// Merging user rule modules into a copy of a catalog snapshot.

#include <memory>

#include "catalog/catalog_snapshot.hpp"
#include "rules/rule_module.hpp"

namespace vorlix::ziwei {

/* extend_snapshot: a copy of the catalog's snapshot with every module merged in list order, each
 * under an option named after its label, then checked for complete life-stage variants.
 * Given: the catalog's snapshot and a non-empty module list.
 * Returns: the extended snapshot, owned by the caller (the context).
 * Errors: RuleLoadError "<label>: <location>: <message>" for a fault of a module (option
 * collision, scope or category change, unknown stars, star references), RuleLoadError at the
 * profile path for a missing base sihua option or an incomplete life-stage variant; the
 * errors of check_pattern_definitions over the merged patterns (a module's at its label); the
 * registry's own errors unconverted; std::bad_alloc. The catalog's snapshot is never changed. */
std::shared_ptr<const detail::ZiweiCatalogSnapshot> extend_snapshot(
    const detail::ZiweiCatalogSnapshot& base, const RuleModuleList& modules);

}  // namespace vorlix::ziwei
