/*
 * Hands out process-wide load numbers from one atomic counter that starts at 1.
 */
#include "catalog/load_number.hpp"

#include <atomic>

namespace vorlix::ziwei::detail {

namespace {

std::atomic<std::uint64_t> next_load_number{1};

}  // namespace

std::uint64_t take_load_number() noexcept {
    // Relaxed order still gives each caller a distinct value, because fetch_add is atomic.
    return next_load_number.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace vorlix::ziwei::detail
