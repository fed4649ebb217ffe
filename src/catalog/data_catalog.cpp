/*
 * Holds a profile path and a shared snapshot loaded from it. Every read and replacement of the
 * snapshot pointer goes through std::atomic_load and std::atomic_store, so readers keep their own
 * reference while a reload swaps in a new one.
 */
#include "catalog/data_catalog.hpp"

#include <stdexcept>
#include <utility>

#include "catalog/profile_reader.hpp"

namespace vorlix::ziwei {

ZiweiDataCatalog::ZiweiDataCatalog(std::string profile_path)
    : profile_path_(std::move(profile_path)), snapshot_(load_profile(profile_path_)) {}

ZiweiDataCatalog::ZiweiDataCatalog(std::string profile_path, SnapshotPtr snapshot)
    : profile_path_(std::move(profile_path)), snapshot_(std::move(snapshot)) {
    if (!snapshot_) throw std::logic_error("ZiweiDataCatalog is not initialized");
}

ZiweiDataCatalog::ZiweiDataCatalog(const ZiweiDataCatalog& other)
    : profile_path_(other.profile_path_), snapshot_(other.snapshot()) {}

ZiweiDataCatalog::ZiweiDataCatalog(ZiweiDataCatalog&& other) noexcept
    : profile_path_(std::move(other.profile_path_)), snapshot_(other.snapshot()) {}

ZiweiDataCatalog& ZiweiDataCatalog::operator=(const ZiweiDataCatalog& other) {
    if (this != &other) {
        profile_path_ = other.profile_path_;
        std::atomic_store(&snapshot_, other.snapshot());
    }
    return *this;
}

ZiweiDataCatalog& ZiweiDataCatalog::operator=(ZiweiDataCatalog&& other) noexcept {
    if (this != &other) {
        profile_path_ = std::move(other.profile_path_);
        std::atomic_store(&snapshot_, other.snapshot());
    }
    return *this;
}

void ZiweiDataCatalog::reload() {
    // Loading into a local first means a throwing load never touches snapshot_.
    SnapshotPtr fresh = load_profile(profile_path_);
    std::atomic_store(&snapshot_, std::move(fresh));
}

std::uint64_t ZiweiDataCatalog::generation() const {
    // The local reference keeps the snapshot alive while its generation is read.
    const SnapshotPtr current = snapshot();
    return current ? current->generation : 0;
}

ZiweiDataCatalog::SnapshotPtr ZiweiDataCatalog::snapshot() const {
    return std::atomic_load(&snapshot_);
}

}  // namespace vorlix::ziwei
