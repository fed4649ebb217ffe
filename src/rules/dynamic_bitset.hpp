#pragma once
// A bit set sized at run time, used for sets of stars indexed by StarId. Sets of up to
// kInlineStarCapacity bits keep their words inside the object, so a chart's twelve sets need no
// allocation.

#include <cstdint>

#include "rules/inline_vector.hpp"

namespace vorlix::ziwei {

class DynamicBitset {
  public:
    using Words = InlineVector<std::uint64_t, (kInlineStarCapacity + 63) / 64>;

    DynamicBitset() = default;
    explicit DynamicBitset(std::uint64_t bit_count, bool value = false);

    std::uint64_t size() const { return bit_count_; }
    const Words& words() const { return words_; }

    void resize(std::uint64_t bit_count, bool value = false);
    // Every bit of the new size takes value.
    void assign(std::uint64_t bit_count, bool value = false) {
        words_.assign((bit_count + 63) / 64, value ? ~0ull : 0ull);
        bit_count_ = bit_count;
        if (value) clear_unused_bits();
    }

    // The words, for a writer that sets bits below size() only (bits past it must stay clear).
    std::uint64_t* word_data() { return words_.data(); }

    // Each throws std::out_of_range "DynamicBitset position is outside its bit count" for
    // i >= size().
    void set(std::uint64_t i) {
        check_position(i);
        words_[i / 64] |= 1ull << (i % 64);
    }
    void reset(std::uint64_t i) {
        check_position(i);
        words_[i / 64] &= ~(1ull << (i % 64));
    }
    bool test(std::uint64_t i) const {
        check_position(i);
        return (words_[i / 64] >> (i % 64)) & 1ull;
    }

    bool any() const;
    bool none() const { return !any(); }
    std::uint64_t count() const;

    // Word-wise operations; std::invalid_argument "DynamicBitset operands have different sizes"
    // when the bit counts differ.
    DynamicBitset& operator&=(const DynamicBitset& other);
    DynamicBitset& operator|=(const DynamicBitset& other);
    DynamicBitset& operator^=(const DynamicBitset& other);

    friend DynamicBitset operator&(DynamicBitset a, const DynamicBitset& b) { return a &= b; }
    friend DynamicBitset operator|(DynamicBitset a, const DynamicBitset& b) { return a |= b; }
    friend DynamicBitset operator^(DynamicBitset a, const DynamicBitset& b) { return a ^= b; }
    friend bool operator==(const DynamicBitset& a, const DynamicBitset& b) {
        return a.bit_count_ == b.bit_count_ && a.words_ == b.words_;
    }
    friend bool operator!=(const DynamicBitset& a, const DynamicBitset& b) { return !(a == b); }

  private:
    void check_position(std::uint64_t i) const {
        if (i >= bit_count_) throw_position_error();
    }
    [[noreturn]] static void throw_position_error();
    void check_same_size(const DynamicBitset& other) const;
    void clear_unused_bits();

    std::uint64_t bit_count_ = 0;
    Words words_;
};

}  // namespace vorlix::ziwei
