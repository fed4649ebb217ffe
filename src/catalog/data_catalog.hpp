#pragma once
// The catalog: a profile path and the current snapshot loaded from it.

#include <cstdint>
#include <memory>
#include <string>

#include "catalog/catalog_snapshot.hpp"

namespace vorlix::ziwei {

/* ZiweiDataCatalog: the loaded form of one profile. The snapshot pointer is read and replaced
 * only with atomic shared-pointer operations, so a reload on one thread and reads (contexts
 * being composed, generation) on others see either the old or the new snapshot, whole. */
class ZiweiDataCatalog {
  public:
    using SnapshotPtr = std::shared_ptr<const detail::ZiweiCatalogSnapshot>;

    /* Stores the path and loads it (load_profile); a failing load fails the construction with
     * its RuleLoadError, RuleFileNotFoundError or std::bad_alloc. */
    explicit ZiweiDataCatalog(std::string profile_path);

    /* Adopts a snapshot already loaded from profile_path (by the compiled profile cache);
     * reload reads the path again. std::logic_error "ZiweiDataCatalog is not initialized" for
     * a null snapshot. */
    ZiweiDataCatalog(std::string profile_path, SnapshotPtr snapshot);

    // Copying and moving take the path and a new reference to the other's current snapshot;
    // a moved-from catalog keeps its snapshot.
    ZiweiDataCatalog(const ZiweiDataCatalog& other);
    ZiweiDataCatalog(ZiweiDataCatalog&& other) noexcept;
    ZiweiDataCatalog& operator=(const ZiweiDataCatalog& other);
    ZiweiDataCatalog& operator=(ZiweiDataCatalog&& other) noexcept;
    ~ZiweiDataCatalog() = default;

    /* reload: loads the stored path again and, only on success, replaces the current
     * snapshot. On failure the error is passed on and the previous snapshot stays current. */
    void reload();

    // The generation of the current snapshot; 0 when there is none.
    std::uint64_t generation() const;

    const std::string& profile_path() const { return profile_path_; }

    // The current snapshot (atomic load); null only for a catalog that never had one.
    SnapshotPtr snapshot() const;

  private:
    std::string profile_path_;
    SnapshotPtr snapshot_;
};

}  // namespace vorlix::ziwei
