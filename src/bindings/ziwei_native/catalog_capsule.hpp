#pragma once
// The capsule through which a catalog reaches the context constructor.

#include <pybind11/pybind11.h>

#include <memory>

#include "catalog/data_catalog.hpp"

namespace vorlix::ziwei::bindings {

inline constexpr const char* kCatalogCapsuleName = "vorlix_ziwei._native.NativeZiweiDataCatalog.v1";

/* make_catalog_capsule: a new capsule for a catalog. The capsule owns a shared reference to the
 * catalog and releases it in its destructor, so a context made from it stays sound even after
 * the catalog object itself is gone. */
pybind11::capsule make_catalog_capsule(std::shared_ptr<ZiweiDataCatalog> catalog);

/* catalog_from_capsule: the catalog of a capsule made by make_catalog_capsule. Raises the
 * interpreter's ValueError for a capsule of another name and TypeError for a capsule of that
 * name that this module did not make. */
std::shared_ptr<ZiweiDataCatalog> catalog_from_capsule(const pybind11::capsule& capsule);

}  // namespace vorlix::ziwei::bindings
