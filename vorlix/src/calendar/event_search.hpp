#pragma once
// Instants of the solar terms and of the new moons, found by root search on the apparent
// longitudes. The calendar asks for them through event_instants.hpp, which reads the instants
// of the years it supports from a table made at build time by these very functions.

#include <cstdint>

namespace vorlix::chinese_calendar {

/* search_solar_term_ut: the instant of a solar term, searched on the ephemeris.
 * Given: civil year (CST) and term index 0..23 counted from xiaohan (285 degrees) in steps of
 * 15 degrees; all 24 terms of a year fall inside that civil year.
 * Returns: UT as days from J2000.0, to about 1e-8 days of the ephemeris' own value. */
double search_solar_term_ut(int year, int term_index);

/* lunation_near: the Meeus lunation number (0 for the new moon of 2000-01-06) whose mean new
 * moon is nearest to a UT instant (days from J2000.0). */
std::int64_t lunation_near(double ut_days);

/* search_new_moon_ut: the instant of the new moon of a lunation (the Moon's and the Sun's
 * apparent longitudes equal), searched on the ephemeris. Returns: UT as days from J2000.0. */
double search_new_moon_ut(std::int64_t lunation);

}  // namespace vorlix::chinese_calendar
