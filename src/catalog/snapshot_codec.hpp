#pragma once
// A catalog snapshot as bytes, for the compiled profile cache.

#include <memory>
#include <string>

#include "catalog/catalog_snapshot.hpp"

namespace vorlix::ziwei::detail {

/* encode_snapshot: the loaded content of a snapshot as bytes: registry, natal count, default
 * selection, placement, brightness, sihua and master tables, module stars. Maps are written in
 * key order, so equal snapshots give equal bytes. profile_path and generation are not written:
 * they belong to each load. */
std::string encode_snapshot(const ZiweiCatalogSnapshot& snapshot);

/* decode_snapshot: the snapshot encoded in bytes, or null when the bytes are not exactly one
 * well-formed encoding (truncated, trailing bytes, a count beyond the data, a registry that
 * refuses a key, a category out of range). profile_path and generation are left empty and 0. */
std::shared_ptr<ZiweiCatalogSnapshot> decode_snapshot(const std::string& bytes);

}  // namespace vorlix::ziwei::detail
