#pragma once
// The process-wide numbering of profile loads.

#include <cstdint>

namespace vorlix::ziwei::detail {

/* take_load_number: the next load number of the process.
 * Returns: 1 for the first call of the process, then increasing by one per call, whichever
 * catalog or thread asks (one relaxed atomic fetch-and-add). A number once taken is used up
 * even if the load that took it fails. */
std::uint64_t take_load_number() noexcept;

}  // namespace vorlix::ziwei::detail
