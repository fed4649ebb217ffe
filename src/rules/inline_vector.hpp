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

    // The inline elements past size() are never read, so a new sequence leaves them unwritten
    // and a copy takes only the elements it holds: a chart record of a few hundred stars then
    // costs no fill of its full inline capacity when it is made or copied.
    InlineVector() noexcept {}  // NOLINT: local_ is written before it is read
    explicit InlineVector(std::size_t count, const T& value = T()) { resize(count, value); }
    InlineVector(const InlineVector& other) : size_(other.size_), heap_(other.heap_) {
        copy_local(other);
    }
    InlineVector(InlineVector&& other) noexcept
        : size_(other.size_), heap_(std::move(other.heap_)) {
        copy_local(other);
        if (other.size_ > N) other.size_ = 0;  // its elements went with the heap block
    }
    InlineVector& operator=(const InlineVector& other) {
        if (this != &other) {
            heap_ = other.heap_;
            size_ = other.size_;
            copy_local(other);
        }
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) {
            heap_ = std::move(other.heap_);
            size_ = other.size_;
            copy_local(other);
            if (other.size_ > N) other.size_ = 0;
        }
        return *this;
    }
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
            if (heap_.capacity() != 0) std::vector<T>().swap(heap_);
            if (sizeof(local_) <= kWholeFillBytes) {
                // A few words: filling all of them takes a handful of stores and no call.
                std::fill(local_.begin(), local_.end(), value);
            } else {
                std::fill(local_.begin(), local_.begin() + count, value);
            }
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
    static constexpr std::size_t kWholeFillBytes = 64;

    void copy_local(const InlineVector& other) {
        if (other.size_ <= N && other.size_ != 0) {
            std::memcpy(local_.data(), other.local_.data(), other.size_ * sizeof(T));
        }
    }

    std::size_t size_ = 0;
    std::array<T, N> local_;  // elements [0, size_) while size_ <= N
    std::vector<T> heap_;     // holds the elements only while size_ > N
};

}  // namespace vorlix::ziwei
