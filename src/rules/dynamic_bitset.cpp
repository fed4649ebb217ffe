/*
 * Keeps the bits past size() in the last word clear. The constructor, resize, assign and
 * operator^= mask them after a fill or an xor. Because of this, any(), count() and equality can
 * work on whole words without masking. operator&= and operator|= need no mask, since both operands
 * already have clear tails.
 */
#include "rules/dynamic_bitset.hpp"

#include <stdexcept>

namespace vorlix::ziwei {
namespace {

// Rounds up: 64 bits take one word, 65 take two, and 0 take none.
std::uint64_t word_count(std::uint64_t bit_count) { return (bit_count + 63) / 64; }

}  // namespace

DynamicBitset::DynamicBitset(std::uint64_t bit_count, bool value)
    : bit_count_(bit_count), words_(word_count(bit_count), value ? ~0ull : 0ull) {
    clear_unused_bits();
}

void DynamicBitset::resize(std::uint64_t bit_count, bool value) {
    // Example of growing with true from 70 to 130 bits: word 1 gets bits 6..63 set, and word 2 is
    // appended as all ones. clear_unused_bits then keeps only the low 2 bits of word 2.
    if (value && bit_count > bit_count_) {
        // Fill the tail of the current last word before whole new words are appended.
        const std::uint64_t used = bit_count_ % 64;
        if (used != 0) words_.back() |= ~0ull << used;
    }
    words_.resize(word_count(bit_count), value ? ~0ull : 0ull);
    bit_count_ = bit_count;
    clear_unused_bits();
}

bool DynamicBitset::any() const {
    for (const std::uint64_t word : words_) {
        if (word != 0) return true;
    }
    return false;
}

std::uint64_t DynamicBitset::count() const {
    std::uint64_t total = 0;
    // Unused bits are clear, so they add nothing to the count.
    for (const std::uint64_t word : words_)
        total += static_cast<std::uint64_t>(__builtin_popcountll(word));
    return total;
}

DynamicBitset& DynamicBitset::operator&=(const DynamicBitset& other) {
    check_same_size(other);
    for (std::size_t w = 0; w < words_.size(); ++w) words_[w] &= other.words_[w];
    return *this;
}

DynamicBitset& DynamicBitset::operator|=(const DynamicBitset& other) {
    check_same_size(other);
    for (std::size_t w = 0; w < words_.size(); ++w) words_[w] |= other.words_[w];
    return *this;
}

DynamicBitset& DynamicBitset::operator^=(const DynamicBitset& other) {
    check_same_size(other);
    for (std::size_t w = 0; w < words_.size(); ++w) words_[w] ^= other.words_[w];
    clear_unused_bits();
    return *this;
}

void DynamicBitset::throw_position_error() {
    throw std::out_of_range("DynamicBitset position is outside its bit count");
}

void DynamicBitset::check_same_size(const DynamicBitset& other) const {
    if (bit_count_ != other.bit_count_) {
        throw std::invalid_argument("DynamicBitset operands have different sizes");
    }
}

void DynamicBitset::clear_unused_bits() {
    const std::uint64_t used = bit_count_ % 64;
    // For 70 bits, used is 6 and the mask is 0x3F. A multiple of 64 fills the whole last word and
    // needs no mask.
    if (used != 0 && !words_.empty()) words_.back() &= (1ull << used) - 1;
}

}  // namespace vorlix::ziwei
