#pragma once
// The instants of the solar terms and new moons the calendar asks for, made at build time by
// the event searches themselves (vorlix/tools/make_event_table.cpp writes the source that
// defines the two arrays), so that a calendar year needs no ephemeris at run time.
//
// Coverage: the terms of civil years 1598..2403 and lunations -4976..4990, that is every
// event a calendar year of 1599..2402 (the years a context computes) reads, with a year and a
// few lunations to spare. Each entry is bit for bit what event_search.hpp returns for its
// argument in the same build, written as a hexadecimal floating literal.

#include <cstdint>

namespace vorlix::chinese_calendar {

inline constexpr int kFirstTabledTermYear = 1598;
inline constexpr int kLastTabledTermYear = 2403;
inline constexpr int kTabledTermYears = kLastTabledTermYear - kFirstTabledTermYear + 1;
inline constexpr int kTabledTermsPerYear = 24;
inline constexpr std::int64_t kFirstTabledLunation = -4976;
inline constexpr std::int64_t kLastTabledLunation = 4990;
inline constexpr int kTabledLunations =
    static_cast<int>(kLastTabledLunation - kFirstTabledLunation + 1);

/* kTabledSolarTerms[y - kFirstTabledTermYear][k]: search_solar_term_ut(y, k), UT days from
 * J2000.0. */
extern const double kTabledSolarTerms[kTabledTermYears][kTabledTermsPerYear];

/* kTabledNewMoons[n - kFirstTabledLunation]: search_new_moon_ut(n), UT days from J2000.0. */
extern const double kTabledNewMoons[kTabledLunations];

}  // namespace vorlix::chinese_calendar
