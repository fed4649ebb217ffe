#pragma once
// The engine records behind new Python chart objects, and the objects' own state.
//
// A chart record keeps its bit sets and masks inline for a few hundred stars, so its block is
// larger than the allocator's per-thread cache takes, and making one by value fills all of it
// with zeros. Charts are commonly made and dropped one after another; new_chart_record keeps
// the last freed block of its type for the next record and constructs the record without that
// fill (every field has its own initialiser; the inline elements are written before they are
// read). new_chart_object keeps the small block of a chart object's state the same way.

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace vorlix::ziwei::bindings {

namespace detail {

/* ReusedBlockAllocator: the allocator of a shared record and its count. Single blocks go
 * through one slot per block type: a freed block waits there for the next allocation, and a
 * block freed while the slot is full goes back to the heap. The slot is an atomic exchange, so
 * records may be made and freed on any thread. The one block left in a slot at exit stays
 * reachable from it. construct without arguments default-initialises. */
template <typename T>
struct ReusedBlockAllocator {
    using value_type = T;

    ReusedBlockAllocator() noexcept = default;
    template <typename U>
    ReusedBlockAllocator(const ReusedBlockAllocator<U>&) noexcept {}  // NOLINT: rebinding

    T* allocate(std::size_t count) {
        if (count == 1) {
            if (void* block = slot.exchange(nullptr, std::memory_order_acquire)) {
                return static_cast<T*>(block);
            }
        }
        return static_cast<T*>(::operator new(count * sizeof(T)));
    }

    void deallocate(T* block, std::size_t count) noexcept {
        if (count == 1) {
            void* empty = nullptr;
            if (slot.compare_exchange_strong(empty, block, std::memory_order_release,
                                             std::memory_order_relaxed)) {
                return;
            }
        }
        ::operator delete(block);
    }

    template <typename U>
    void construct(U* place) {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    static inline std::atomic<void*> slot{nullptr};
};

template <typename T, typename U>
bool operator==(const ReusedBlockAllocator<T>&, const ReusedBlockAllocator<U>&) noexcept {
    return true;
}
template <typename T, typename U>
bool operator!=(const ReusedBlockAllocator<T>&, const ReusedBlockAllocator<U>&) noexcept {
    return false;
}

}  // namespace detail

/* new_chart_record: a new record of type T (a chart record: every field initialised by its
 * own initialiser), default-initialised in a reused block when one is free.
 * Throws std::bad_alloc when no block can be had. */
template <typename T>
std::shared_ptr<T> new_chart_record() {
    return std::allocate_shared<T>(detail::ReusedBlockAllocator<T>{});
}

/* new_chart_object: a new shared chart object state (a NatalChartObject or CastingChartObject)
 * moved from `value`, in a reused block when one is free.
 * Throws std::bad_alloc when no block can be had. */
template <typename T>
std::shared_ptr<T> new_chart_object(T value) {
    return std::allocate_shared<T>(detail::ReusedBlockAllocator<T>{}, std::move(value));
}

}  // namespace vorlix::ziwei::bindings
