/*
 * Checks that status_info gives each status code a name, a numeric category and a message. Codes
 * with no named entry still get a category but come back as VORLIX_STATUS_UNKNOWN with the generic
 * message.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/status_table.hpp"

namespace vorlix::ziwei {
namespace {

TEST(StatusTable, NamedAndUnknownCodes) {
    struct Case {
        std::int32_t code;
        const char* name;
        int category;
        const char* message;
    };
    // The unknown rows pin the category status_info still assigns to unnamed codes. -1005 gives 10
    // and -2999 gives 20. 4500 and -4001 both give 40, 7 gives 1, and -7000 and INT_MIN give 999.
    const Case cases[] = {
        {-1, "VORLIX_ERROR_INVALID_ARGUMENT", 1, "invalid argument"},
        {-3, "VORLIX_ERROR_INTERNAL", 1, "internal error"},
        {-1004, "VORLIX_EPHEMERIS_ERROR_EVAL_FAILED", 10, "ephemeris block evaluation failed"},
        {-6003, "VORLIX_RUNTIME_ERROR_REGISTRY_FAILED", 60, "runtime registry operation failed"},
        {-1005, "VORLIX_STATUS_UNKNOWN", 10, "unknown Vorlix status"},
        {4500, "VORLIX_STATUS_UNKNOWN", 40, "unknown Vorlix status"},
        {-4001, "VORLIX_STATUS_UNKNOWN", 40, "unknown Vorlix status"},
        {7, "VORLIX_STATUS_UNKNOWN", 1, "unknown Vorlix status"},
        {-7000, "VORLIX_STATUS_UNKNOWN", 999, "unknown Vorlix status"},
        {INT_MIN, "VORLIX_STATUS_UNKNOWN", 999, "unknown Vorlix status"},
        {-2999, "VORLIX_STATUS_UNKNOWN", 20, "unknown Vorlix status"},
    };
    for (const Case& c : cases) {
        const StatusInfo info = status_info(c.code);
        EXPECT_STREQ(info.name, c.name) << c.code;
        EXPECT_EQ(info.category, c.category) << c.code;
        EXPECT_STREQ(info.message, c.message) << c.code;
    }
}

}  // namespace
}  // namespace vorlix::ziwei
