#pragma once
// A sequence of plain values kept inside its owner up to a fixed capacity and on the heap beyond
// it, so that the records of a chart need no allocation for profiles of ordinary size.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vorlix::ziwei {

// Stars a chart keeps without allocating: its bit sets and its transform masks hold up to this
// many stars inline.
inline constexpr std::size_t kInlineStarCapacity = 384;

/* InlineVector: the part of std::vector's interface the chart records use (size, indexing,
 * iteration, resize and assign with a fill value, equality) for trivially copyable T. The first
 * N elements live inside the object; a longer sequence moves to the heap as a whole. Resizing
 * gives the strong guarantee: on an allocation failure the sequence is unchanged. */
template <typename T, std::size_t N>
class InlineVector {
    static_assert(std::is_trivially_copyable<T>::value, "InlineVector holds plain values");

  public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    InlineVector() = default;
    explicit InlineVector(std::size_t count, const T& value = T()) { resize(count, value); }
    InlineVector(const std::vector<T>& values) {  // NOLINT: converts like a vector copy
        resize(values.size());
        std::copy(values.begin(), values.end(), begin());
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return size_ > N ? heap_.data() : local_.data(); }
    const T* data() const { return size_ > N ? heap_.data() : local_.data(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }

    // New elements take value; elements beyond count are dropped.
    void resize(std::size_t count, const T& value = T()) {
        if (count <= N) {
            if (size_ > N) {
                std::copy(heap_.begin(), heap_.begin() + static_cast<std::ptrdiff_t>(count),
                          local_.begin());
                std::vector<T>().swap(heap_);
            } else if (count > size_) {
                std::fill(local_.begin() + size_, local_.begin() + count, value);
            }
        } else if (size_ <= N) {
            std::vector<T> grown;
            grown.reserve(count);
            grown.assign(local_.begin(), local_.begin() + size_);
            grown.resize(count, value);
            heap_.swap(grown);
        } else {
            heap_.resize(count, value);
        }
        size_ = count;
    }

    void assign(std::size_t count, const T& value) {
        if (count <= N) {  // one fill of the inline elements (the charts' common case)
            std::vector<T>().swap(heap_);
            std::fill(local_.begin(), local_.begin() + count, value);
            size_ = count;
            return;
        }
        resize(count, value);
        std::fill(begin(), end(), value);
    }

    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }  // NOLINT

    friend bool operator==(const InlineVector& a, const InlineVector& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const InlineVector& a, const InlineVector& b) { return !(a == b); }

  private:
    std::size_t size_ = 0;
    std::array<T, N> local_{};
    std::vector<T> heap_;  // holds the elements only while size_ > N
};

}  // namespace vorlix::ziwei
