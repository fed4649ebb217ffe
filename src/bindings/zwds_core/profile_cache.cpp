// Loading a profile through the compiled profile cache, as a NativeZiweiDataCatalog.

#include "catalog/profile_cache.hpp"

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "bindings/zwds_core/registration.hpp"
#include "catalog/data_catalog.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

py::tuple load_catalog_cached(const std::string& profile_path, const std::string& cache_dir) {
    ProfileCacheOutcome outcome = ProfileCacheOutcome::unwritten;
    std::shared_ptr<ZiweiDataCatalog> catalog;
    {
        // A miss parses the files for a tenth of a second or more: other threads run meanwhile.
        py::gil_scoped_release unlocked;
        auto snapshot = load_profile_cached(profile_path, cache_dir, &outcome);
        catalog = std::make_shared<ZiweiDataCatalog>(profile_path, std::move(snapshot));
    }
    return py::make_tuple(std::move(catalog), cache_outcome_name(outcome));
}

}  // namespace

void register_profile_cache(py::module_& m) {
    m.def("load_catalog_cached", &load_catalog_cached, py::arg("profile_path"),
          py::arg("cache_dir"),
          "Load a profile as a NativeZiweiDataCatalog through the compiled cache in cache_dir;\n"
          "returns (catalog, outcome), outcome 'hit', 'written', 'unwritten' or 'untrusted'\n"
          "(the folder is another user's or others may write to it: it was not used). Errors are\n"
          "those of NativeZiweiDataCatalog(profile_path).");
    m.def("profile_cache_entry", &profile_cache_entry, py::arg("profile_path"),
          py::arg("cache_dir"),
          "The cache file that holds a profile's entry ('' when its files cannot be read).");
}

}  // namespace vorlix::ziwei::bindings::core
