#pragma once
// Delta T = TT - UT from the polynomial expressions of Espenak and Meeus (NASA, "Five
// Millennium Canon of Solar Eclipses", 2006), used to move between UT and Terrestrial Time.

namespace vorlix::chinese_calendar {

/* delta_t_seconds: TT - UT in seconds at a decimal year.
 * Given: year as a decimal (y = 2000.0 at the start of 2000). Valid -1999..3000; the
 * expressions are those of Espenak and Meeus without the lunar secular acceleration
 * correction. Beyond 2005 they are a prediction: about +2 s against the observed value in
 * 2020 and growing uncertain after 2050. */
double delta_t_seconds(double year);

/* tt_from_ut: days from J2000.0 on the TT scale for days from J2000.0 on the UT scale. */
double tt_from_ut(double ut_days);

/* ut_from_tt: inverse of tt_from_ut (to far below a microsecond). */
double ut_from_tt(double tt_days);

}  // namespace vorlix::chinese_calendar
