#include <gtest/gtest.h>

#include <stdexcept>

#include "rules/dynamic_bitset.hpp"

namespace vorlix::ziwei {
namespace {

TEST(DynamicBitset, SeventyBitsAllSet) {
    DynamicBitset ones(70, true);
    EXPECT_EQ(ones.count(), 70u);
    ASSERT_EQ(ones.words().size(), 2u);
    EXPECT_EQ(ones.words()[1], 0x3Fu) << "only six bits live in the second word";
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
    EXPECT_NE(DynamicBitset(64), DynamicBitset(65));
}

TEST(DynamicBitset, ResizeKeepsTheUnusedBitsClear) {
    DynamicBitset bits(3, true);
    bits.resize(70, true);
    EXPECT_EQ(bits.count(), 70u);
    bits.resize(65);
    EXPECT_EQ(bits.count(), 65u);
    EXPECT_EQ(bits.words()[1], 1u);
    bits.resize(66, false);
    EXPECT_FALSE(bits.test(65));
    bits.resize(0);
    EXPECT_TRUE(bits.words().empty());
    EXPECT_EQ(bits, DynamicBitset(0));
}

}  // namespace
}  // namespace vorlix::ziwei
