#pragma once
// Apparent geocentric places of the Sun and the Moon built on ERFA, and the equation of time.
//
// Method (all positions GCRS-aligned, au and days): the Earth's heliocentric and barycentric
// position and velocity from eraEpv00; the Moon's geocentric position and velocity from
// eraMoon98 (Meeus' ELP-2000/82 series; against ELP/MPP02 2.9 arcsec rms and 18 arcsec worst in
// 1950-2100). Each body's place is retarded by its light time and corrected for stellar
// aberration with the Earth's barycentric velocity (eraAb). The frame of date is IAU 2006
// precession with IAU 2000B nutation (eraPn06, eraNut00b, 1 mas); longitudes are on the true
// ecliptic and equinox of date (mean obliquity plus nutation in obliquity).

namespace vorlix::chinese_calendar {

/* sun_apparent_longitude: the Sun's apparent geocentric ecliptic longitude.
 * Given: TT as days from J2000.0. Returns: radians in (-pi, pi].
 * Accuracy: about 0.01 arcsecond (eraEpv00) plus 1 mas (nutation). */
double sun_apparent_longitude(double tt_days);

/* moon_minus_sun_longitude: the Moon's apparent longitude minus the Sun's.
 * Given: TT as days from J2000.0. Returns: radians in (-pi, pi].
 * Accuracy: that of eraMoon98, about 6 s rms and 35 s worst in a new moon's time. */
double moon_minus_sun_longitude(double tt_days);

/* approximate_sun_longitude: the Sun's apparent longitude from the low-precision expressions
 * of Meeus (Astronomical Algorithms, ch. 25): within about 0.01 degree. Used to start
 * searches. Given: TT as days from J2000.0. Returns: radians in (-pi, pi]. */
double approximate_sun_longitude(double tt_days);

/* LocalEphemeris: the two longitudes above near one epoch at the cost of one eraEpv00 call.
 * The Earth's heliocentric motion is expanded to second order about the epoch (velocity and
 * the Sun's attraction); the frame of date is taken at the epoch and moved by the general
 * precession in longitude. Within 0.1 day of the epoch the Sun's longitude agrees with
 * sun_apparent_longitude to about 0.01 arcsecond; within 0.5 day the difference of the two
 * longitudes agrees with moon_minus_sun_longitude to about 0.1 arcsecond. */
class LocalEphemeris {
  public:
    explicit LocalEphemeris(double tt_epoch);
    double epoch() const { return epoch_; }
    double sun_longitude(double tt_days) const;
    double moon_minus_sun(double tt_days) const;

  private:
    struct EarthMotion {
        double heliocentric_position[3];
        double heliocentric_velocity[3];
        double barycentric_velocity[3];
    };
    EarthMotion earth_at(double tt_days) const;
    double longitude_of(const double gcrs_direction[3], double tt_days) const;

    double epoch_;
    double position_[3];
    double velocity_[3];
    double barycentric_velocity_[3];
    double acceleration_[3];
    double rbpn_[3][3];
    double cos_obliquity_;
    double sin_obliquity_;
};

/* equation_of_time: apparent minus mean solar time, in days.
 * Given: UT (taken as UT1) as a Julian date split in two parts (ut_jd1 + ut_jd2).
 * Method: Greenwich apparent sidereal time (eraGst06 with the IAU 2006/2000B
 * bias-precession-nutation matrix) minus the Sun's apparent right ascension on the true
 * equator of date gives the Sun's Greenwich hour angle; apparent solar time is that + 12 h,
 * mean solar time is UT. */
double equation_of_time(double ut_jd1, double ut_jd2);

}  // namespace vorlix::chinese_calendar
