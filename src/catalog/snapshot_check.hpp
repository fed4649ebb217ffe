#pragma once
// Whether a snapshot read back from the compiled profile cache holds only what a load of a
// profile can make: the bounds the loader checks as it reads the files, checked again on the
// decoded values, so that a crafted entry can do no more than miss.

#include "catalog/catalog_snapshot.hpp"

namespace vorlix::ziwei::detail {

/* snapshot_is_sound: every value of a decoded snapshot within the bounds a load gives it.
 * Checks: text is UTF-8; natal stars come first and natal_count counts them; no module stars;
 * the default selection maps exactly the registry's stars, the ten stems and the pattern keys,
 * without component-wide defaults; every placement table belongs to a known star under its key,
 * is well formed (row-major strides of known sources, entries 0..11) and a flow star's reads only
 * flow sources; brightness rows are -1..6 for known stars; sihua rows and master tables name
 * natal stars (master sources 0..3) under known stems and non-empty options; pattern
 * definitions sit under their own key and option, judge palaces 0..11 (at least one), and their
 * keys are exactly the pattern order's, once each; star sets are not empty. The conditions
 * themselves are left to the compile that proves every load.
 * Returns: true when all hold. */
bool snapshot_is_sound(const ZiweiCatalogSnapshot& snapshot);

}  // namespace vorlix::ziwei::detail
