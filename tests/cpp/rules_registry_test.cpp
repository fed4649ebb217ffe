/*
 * Checks that StarRegistry hands out ids 0, 1, 2 and so on in the order keys are added. It also
 * checks that lookups match keys byte for byte, that a rejected add changes nothing, that the
 * registry holds at most 65535 stars, and that the digest depends on each record and on their
 * order. Each test builds its own registry, and error_message turns an expected exception into its
 * message so the exact text can be compared.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "rules/star_registry.hpp"

namespace vorlix::ziwei {
namespace {

// Runs the call and returns the what() text of an Error it throws. If nothing is thrown it returns
// "<no error>", so a missing throw shows up as a message mismatch. Exceptions of any other type
// pass through and fail the test.
template <typename Error, typename Call>
std::string error_message(Call&& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(StarRegistry, AssignsDenseIdsAndFindsKeysByteForByte) {
    StarRegistry registry;
    EXPECT_FALSE(registry.find("ziwei").has_value());
    // An empty registry's digest is the seed itself.
    EXPECT_EQ(registry.digest(), kRegistryDigestSeed);
    EXPECT_EQ(registry.add("ziwei", StarCategory::major, true), 0);
    // Differs from "ziwei" only in case, yet gets a new id, so keys are not folded.
    EXPECT_EQ(registry.add("Ziwei", StarCategory::other, false), 1);
    // The length argument keeps the embedded NUL, which the const char* constructor would stop at.
    EXPECT_EQ(registry.add(std::string("tian\0fu", 7), StarCategory::major, true), 2);
    EXPECT_EQ(registry.find("ziwei"), StarId{0});
    EXPECT_EQ(registry.find("Ziwei"), StarId{1});
    EXPECT_EQ(registry.find(std::string("tian\0fu", 7)), StarId{2});
    // A prefix of a stored key, here the part before the NUL, is not a match.
    EXPECT_FALSE(registry.find("tian").has_value());
    EXPECT_EQ(registry.at(1).key, "Ziwei");
    EXPECT_EQ(registry.at(1).category, StarCategory::other);
    EXPECT_FALSE(registry.at(1).is_natal);
    // Only ids 0 to 2 exist, so at() with id 3 throws instead of reading past the end.
    EXPECT_THROW(registry.at(3), std::out_of_range);
}

TEST(StarRegistry, RejectedRegistrationsLeaveTheRegistryUnchanged) {
    StarRegistry registry;
    registry.add("ziwei", StarCategory::major, true);
    const std::uint64_t digest = registry.digest();
    EXPECT_EQ(
        error_message<std::invalid_argument>([&] { registry.add("", StarCategory::major, true); }),
        "star key must not be empty");
    // A duplicate key is refused even with a different category, and the stored record keeps its
    // category, as the at(0) check below shows.
    EXPECT_EQ(error_message<std::invalid_argument>(
                  [&] { registry.add("ziwei", StarCategory::lucky, false); }),
              "duplicate star key: ziwei");
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_EQ(registry.digest(), digest);
    EXPECT_EQ(registry.at(0).category, StarCategory::major);
}

TEST(StarRegistry, HoldsAtMost65535Stars) {
    StarRegistry registry;
    // These adds take ids 0 to 65533, so "last" gets 65534 and fills the registry at size 65535.
    for (int i = 0; i < 65534; ++i)
        registry.add("s" + std::to_string(i), StarCategory::other, true);
    EXPECT_EQ(registry.add("last", StarCategory::other, true), 65534);
    const std::uint64_t digest = registry.digest();
    EXPECT_EQ(error_message<std::overflow_error>(
                  [&] { registry.add("one-too-many", StarCategory::other, true); }),
              "star registry exceeds the StarId range");
    // The empty-key check comes before the capacity check.
    EXPECT_EQ(
        error_message<std::invalid_argument>([&] { registry.add("", StarCategory::other, true); }),
        "star key must not be empty")
        << "an empty key is reported as empty even when the registry is full";
    EXPECT_EQ(registry.size(), 65535u);
    EXPECT_EQ(registry.digest(), digest);
    EXPECT_FALSE(registry.find("one-too-many").has_value());
}

TEST(StarRegistry, DigestFollowsRecordsAndOrder) {
    // Each flag changes one thing about the same two-star registry, so any digest difference comes
    // from that change alone.
    const auto build = [](bool swap_order, bool flip_scope, StarCategory category) {
        StarRegistry registry;
        const char* first = swap_order ? "tianfu" : "ziwei";
        const char* second = swap_order ? "ziwei" : "tianfu";
        registry.add(first, category, true);
        registry.add(second, StarCategory::major, !flip_scope);
        return registry.digest();
    };
    const std::uint64_t base = build(false, false, StarCategory::major);
    EXPECT_EQ(build(false, false, StarCategory::major), base);
    EXPECT_NE(build(true, false, StarCategory::major), base) << "order";
    EXPECT_NE(build(false, true, StarCategory::major), base) << "scope";
    EXPECT_NE(build(false, false, StarCategory::lucky), base) << "category";
    StarRegistry copy;
    copy.add("ziwei", StarCategory::major, true);
    // The copy is extended on its own and then matches the digest of the base registry, which was
    // built from the same records in the same order.
    StarRegistry extended = copy;
    extended.add("tianfu", StarCategory::major, true);
    EXPECT_EQ(copy.size(), 1u) << "a copy is independent of the registry it came from";
    EXPECT_EQ(extended.digest(), base);
}

}  // namespace
}  // namespace vorlix::ziwei
