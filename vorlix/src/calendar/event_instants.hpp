#pragma once
// The instants of the solar terms and new moons as the calendar reads them: from the table made
// at build time where it covers the argument, searched on the ephemeris otherwise. Either way
// the value is the same to the bit.

#include <cstdint>

namespace vorlix::chinese_calendar {

/* solar_term_ut: the instant of a solar term.
 * Given: civil year (CST) and term index 0..23 counted from xiaohan (285 degrees) in steps of
 * 15 degrees; all 24 terms of a year fall inside that civil year.
 * Returns: UT as days from J2000.0, equal to search_solar_term_ut(year, term_index); read
 * from the table for years 1598..2403. Throws std::runtime_error if a search fails. */
double solar_term_ut(int year, int term_index);

/* new_moon_ut: the instant of the new moon of a lunation (Meeus' numbering, see
 * lunation_near).
 * Returns: UT as days from J2000.0, equal to search_new_moon_ut(lunation); read from the table
 * for lunations -4976..4990. Throws std::runtime_error if a search fails. */
double new_moon_ut(std::int64_t lunation);

}  // namespace vorlix::chinese_calendar
