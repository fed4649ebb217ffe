/*
 * Tests DynamicBitset, a bit set whose size is set at construction or by resize and stored in
 * 64-bit words. It also tests InlineVector, a sequence that keeps up to its capacity inline and
 * uses the heap beyond it. The bitset tests pin three rules: bits past the size stay clear in the
 * last word, a position at or past the size throws out_of_range, and operands of different sizes
 * throw invalid_argument without touching the left operand. The vector test runs every pairing of
 * inline and heap source and target through copy and move construction and assignment.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "rules/dynamic_bitset.hpp"
#include "rules/inline_vector.hpp"

namespace vorlix::ziwei {
namespace {

TEST(DynamicBitset, SeventyBitsAllSet) {
    DynamicBitset ones(70, true);
    EXPECT_EQ(ones.count(), 70u);
    ASSERT_EQ(ones.words().size(), 2u);
    // With 70 bits, the second word carries positions 64..69 in its low six bits, and the padding
    // above them must read zero.
    EXPECT_EQ(ones.words()[1], 0x3Fu) << "only six bits live in the second word";
    // XOR of two equal sets and AND with an all-clear set both leave no bits. OR with an all-clear
    // set gives back the other operand, which also exercises operator==.
    EXPECT_EQ((ones ^ DynamicBitset(70, true)).count(), 0u);
    EXPECT_TRUE((ones ^ DynamicBitset(70, true)).none());
    EXPECT_EQ((ones & DynamicBitset(70)).count(), 0u);
    EXPECT_EQ((DynamicBitset(70) | ones), ones);
}

TEST(DynamicBitset, SetResetTestAndBounds) {
    DynamicBitset bits(70);
    bits.set(0);
    bits.set(69);
    EXPECT_TRUE(bits.test(69));
    EXPECT_EQ(bits.count(), 2u);
    bits.reset(69);
    EXPECT_FALSE(bits.test(69));
    EXPECT_TRUE(bits.any());
    // Position 70 is one past the last valid bit, so set, reset and test must each reject it with
    // the same out_of_range message. The unary plus turns each captureless lambda into a plain
    // function pointer, so all three share one type in the initializer list.
    for (auto call : {+[](DynamicBitset& b) { b.set(70); }, +[](DynamicBitset& b) { b.reset(70); },
                      +[](DynamicBitset& b) { (void)b.test(70); }}) {
        try {
            call(bits);
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "DynamicBitset position is outside its bit count");
        }
    }
}

TEST(DynamicBitset, OperandsOfDifferentSizesAreRejected) {
    DynamicBitset a(70, true);
    const DynamicBitset b(64, true);
    try {
        a &= b;
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "DynamicBitset operands have different sizes");
    }
    EXPECT_THROW((void)(a | b), std::invalid_argument);
    EXPECT_THROW((void)(a ^ b), std::invalid_argument);
    EXPECT_EQ(a.count(), 70u) << "a failed operation leaves the operand unchanged";
    // Two all-clear sets of different sizes compare unequal, so the size takes part in equality.
    EXPECT_NE(DynamicBitset(64), DynamicBitset(65));
}

TEST(DynamicBitset, ResizeKeepsTheUnusedBitsClear) {
    DynamicBitset bits(3, true);
    // Growing with true sets the new bits 3..69, so all 70 are set.
    bits.resize(70, true);
    EXPECT_EQ(bits.count(), 70u);
    // Shrinking to 65 leaves one live bit in the second word. The word must read exactly 1, so
    // bits 65..69 were cleared rather than left behind in the padding.
    bits.resize(65);
    EXPECT_EQ(bits.count(), 65u);
    EXPECT_EQ(bits.words()[1], 1u);
    // Regrowing to 66 with false shows bit 65 as clear, which holds only because the shrink to 65
    // cleared the bits above it.
    bits.resize(66, false);
    EXPECT_FALSE(bits.test(65));
    // A zero-size set holds no words at all.
    bits.resize(0);
    EXPECT_TRUE(bits.words().empty());
    EXPECT_EQ(bits, DynamicBitset(0));
}

// Copies and moves take exactly the held elements, whether they live inline or on the heap,
// onto a target of either kind; a moved-from heap sequence is left empty and usable.
TEST(InlineVector, CopiesAndMovesKeepTheirElements) {
    using Small = InlineVector<std::uint16_t, 4>;
    // make fills 100, 101, ... so every element is distinct and any misplaced or lost element
    // shows.
    const auto make = [](std::size_t count) {
        Small v;
        v.resize(count);
        for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<std::uint16_t>(100 + i);
        return v;
    };
    // Converting to std::vector gives a plain copy of the held elements to compare.
    const auto values = [](const Small& v) { return static_cast<std::vector<std::uint16_t>>(v); };
    // Counts 0, 3 and 4 fit the inline capacity of 4, and 9 needs the heap. Targets of 2 and 7
    // elements give an inline and a heap destination, so every pairing is tried.
    for (const std::size_t count : {0u, 3u, 4u, 9u}) {
        for (const std::size_t target : {2u, 7u}) {
            SCOPED_TRACE(testing::Message() << count << " elements onto " << target);
            const Small source = make(count);
            const std::vector<std::uint16_t> expected = values(source);
            ASSERT_EQ(expected.size(), count);
            Small copy(source);
            EXPECT_EQ(values(copy), expected);
            Small assigned = make(target);
            assigned = source;
            EXPECT_EQ(values(assigned), expected);
            EXPECT_EQ(assigned, source);
            Small moved(std::move(copy));
            EXPECT_EQ(values(moved), expected);
            Small move_assigned = make(target);
            move_assigned = std::move(moved);
            EXPECT_EQ(values(move_assigned), expected);
            if (count > 4) {
                EXPECT_TRUE(moved.empty()) << "the heap block went with the move";
            }
            moved.assign(2, 7);  // a moved-from sequence takes new elements
            EXPECT_EQ(values(moved), (std::vector<std::uint16_t>{7, 7}));
            move_assigned.assign(3, 5);  // from the heap back inline
            EXPECT_EQ(values(move_assigned), (std::vector<std::uint16_t>{5, 5, 5}));
            // Growing to 5 goes past the inline capacity of 4 again, and the two added elements
            // take the fill value 1.
            move_assigned.resize(5, 1);
            EXPECT_EQ(values(move_assigned), (std::vector<std::uint16_t>{5, 5, 5, 1, 1}));
        }
    }
}

}  // namespace
}  // namespace vorlix::ziwei
