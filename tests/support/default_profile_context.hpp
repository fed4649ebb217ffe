#pragma once
// The context of the default profile with its default selection, loaded once per process, for
// benchmarks and tests that measure what the Python surface pays. The build passes the profile's
// absolute path as ZIWEI_DEFAULT_PROFILE.

#include "catalog/data_catalog.hpp"
#include "catalog/ziwei_context.hpp"

namespace vorlix::ziwei::testing {

inline const ZiweiContext& default_profile_context() {
    static const ZiweiContext context = [] {
        const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
        return ZiweiContext(catalog);
    }();
    return context;
}

}  // namespace vorlix::ziwei::testing
