/*
 * Gives the name, category and message of a status code from a fixed table. A code the table lacks
 * gets an unknown row whose category is derived from the code's magnitude. The lookup is a linear
 * scan in table order, matching the exact signed code.
 */
#include "base/status_table.hpp"

#include <cstdlib>

namespace vorlix::ziwei {
namespace {

// The categories here agree with category_of_magnitude for each code: -1..-4 give 1, -1001..-1012
// give 10, and so on. kStatusStopped (-5) has no row, so status_info(-5) returns the unknown row
// with category 1.
constexpr StatusInfo kStatusTable[] = {
    {-1, "VORLIX_ERROR_INVALID_ARGUMENT", 1, "invalid argument"},
    {-2, "VORLIX_ERROR_OUT_OF_MEMORY", 1, "out of memory"},
    {-3, "VORLIX_ERROR_INTERNAL", 1, "internal error"},
    {-4, "VORLIX_ERROR_UNSUPPORTED", 1, "unsupported operation"},
    {-1001, "VORLIX_EPHEMERIS_ERROR_NO_ROUTE", 10, "no ephemeris route matches the request"},
    {-1002, "VORLIX_EPHEMERIS_ERROR_COVERAGE_GAP", 10,
     "ephemeris route exists but does not cover the requested time"},
    {-1003, "VORLIX_EPHEMERIS_ERROR_LOAD_FAILED", 10, "ephemeris block load failed"},
    {-1004, "VORLIX_EPHEMERIS_ERROR_EVAL_FAILED", 10, "ephemeris block evaluation failed"},
    {-1010, "VORLIX_EPHEMERIS_ERROR_COMPOSITE_MISSING_COMPONENT", 10,
     "composite ephemeris component is missing"},
    {-1011, "VORLIX_EPHEMERIS_ERROR_COMPOSITE_COVERAGE_GAP", 10,
     "composite ephemeris component does not cover the requested time"},
    {-1012, "VORLIX_EPHEMERIS_ERROR_COMPOSITE_METHOD_MISMATCH", 10,
     "composite ephemeris components use incompatible methods"},
    {-2001, "VORLIX_FILE_ERROR_NOT_FOUND", 20, "file not found"},
    {-2002, "VORLIX_FILE_ERROR_BAD_FORMAT", 20, "bad file format"},
    {-2003, "VORLIX_FILE_ERROR_UNSUPPORTED_FORMAT", 20, "unsupported file format"},
    {-2004, "VORLIX_FILE_ERROR_DISCOVERY_FAILED", 20, "file discovery failed"},
    {-3001, "VORLIX_TIME_ERROR_EOP_OUT_OF_RANGE", 30,
     "earth orientation data does not cover the requested time"},
    {-3002, "VORLIX_TIME_ERROR_LEAP_SECOND_UNAVAILABLE", 30,
     "leap second data is unavailable for the requested time"},
    {-5001, "VORLIX_EVENT_ERROR_NOT_FOUND", 50, "event was not found within the search bounds"},
    {-6001, "VORLIX_RUNTIME_ERROR_NOT_INITIALIZED", 60, "runtime service is not initialized"},
    {-6002, "VORLIX_RUNTIME_ERROR_CACHE_INSERT_FAILED", 60, "runtime cache insert failed"},
    {-6003, "VORLIX_RUNTIME_ERROR_REGISTRY_FAILED", 60, "runtime registry operation failed"},
};

int category_of_magnitude(std::int32_t code) {
    // The absolute value is taken in long long so that INT32_MIN, whose magnitude 2147483648 does
    // not fit in int32, lands in the 999 case.
    const long long magnitude = std::llabs(static_cast<long long>(code));
    if (magnitude >= 7000) return 999;
    if (magnitude < 1000) return 1;
    // For example, -4500 gives 4500 / 1000 = 4 and so category 40. A magnitude of 999 gives 1, 0
    // gives 1, and -7000 gives 999.
    const int thousands = static_cast<int>(magnitude / 1000);  // 1..6
    return (10 * thousands) & 0x3FF;
}

}  // namespace

StatusInfo status_info(std::int32_t code) {
    for (const StatusInfo& row : kStatusTable) {
        if (row.code == code) return row;
    }
    // Only exact codes hit rows. Positive 1001 has the same magnitude as -1001, so it gets
    // category 10, but it still gets the unknown name and message.
    return StatusInfo{code, "VORLIX_STATUS_UNKNOWN", category_of_magnitude(code),
                      "unknown Vorlix status"};
}

}  // namespace vorlix::ziwei
