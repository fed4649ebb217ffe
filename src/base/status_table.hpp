#pragma once
// The status codes shared with the base package: name, category and message of each.

#include <cstdint>

namespace vorlix::ziwei {

struct StatusInfo {
    std::int32_t code = 0;
    const char* name = "";
    int category =
        0;  // 1 usage, 10 ephemeris, 20 file, 30 time, 40 other, 50 event, 60 runtime, 999
    const char* message = "";
};

/* status_info: the row of a non-zero status. A code without a row is "VORLIX_STATUS_UNKNOWN",
 * "unknown Vorlix status", with the category of its magnitude (1..999 -> 1, 1000..1999 -> 10,
 * ..., 6000..6999 -> 60, 7000 and above -> 999; positive codes like negative ones). */
StatusInfo status_info(std::int32_t code);

}  // namespace vorlix::ziwei
