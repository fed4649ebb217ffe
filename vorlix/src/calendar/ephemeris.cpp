/*
 * Computes the apparent geocentric ecliptic longitudes of the Sun and the Moon, and the equation
 * of time, with ERFA. Each full computation takes the Earth's state from eraEpv00 and puts the Sun
 * at minus its heliocentric place. apparent_direction applies light time and aberration,
 * frame_of_date rotates GCRS to the true equator of date, and the direction is tilted by the true
 * obliquity to get a longitude. LocalEphemeris does the eraEpv00 and frame work once at its epoch.
 * Its later calls extrapolate the Earth's motion, so only eraMoon98 is called each time. Times are
 * TT days from J2000.0, passed to ERFA as (ERFA_DJ00, days).
 */
#include "calendar/ephemeris.hpp"

#include <erfa.h>
#include <erfam.h>

#include <cmath>

#include "calendar/delta_t.hpp"

namespace vorlix::chinese_calendar {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDegree = kPi / 180.0;
// Light time for one au, in days.
constexpr double kAuLightDays = ERFA_AULT / ERFA_DAYSEC;
// Square of the Gaussian gravitational constant: the Sun's GM in au^3/day^2.
constexpr double kSunGm = 0.01720209895 * 0.01720209895;
// General precession in longitude, radians per day (5028.8 arcsec per century).
constexpr double kPrecessionRate = 5028.796195 / 36525.0 * ERFA_DAS2R;

// std::fmod keeps the sign of its argument, so the two adjustments bring the angle into (-pi, pi]:
// 3pi/2 becomes -pi/2, and -pi becomes pi.
double wrap_pi(double angle) {
    angle = std::fmod(angle, kTwoPi);
    if (angle > kPi) angle -= kTwoPi;
    if (angle <= -kPi) angle += kTwoPi;
    return angle;
}

// GCRS -> true equator and equinox of date, and the true obliquity.
void frame_of_date(double tt_days, double rbpn[3][3], double* true_obliquity) {
    double dpsi = 0.0;
    double deps = 0.0;
    // The nutation found here is passed to eraPn06, so rbpn includes it, and deps also turns the
    // mean obliquity into the true one.
    eraNut00b(ERFA_DJ00, tt_days, &dpsi, &deps);
    double epsa = 0.0;
    double rb[3][3], rp[3][3], rbp[3][3], rn[3][3];
    eraPn06(ERFA_DJ00, tt_days, dpsi, deps, &epsa, rb, rp, rbp, rn, rbpn);
    *true_obliquity = epsa + deps;
}

// Apparent direction (unit vector, GCRS) of a body at geocentric place p with geocentric
// velocity v (au, au/day), seen from the geocentre moving with barycentric velocity vb: the
// body's place retarded by the light time, then stellar aberration.
void apparent_direction(const double p[3], const double v[3], const double vb[3], double out[3]) {
    double retarded[3];
    const double tau = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) * kAuLightDays;
    // The place is moved back by the light time tau, using the body's geocentric velocity plus the
    // observer's barycentric velocity.
    for (int i = 0; i < 3; ++i) retarded[i] = p[i] - tau * (v[i] + vb[i]);
    double distance = 0.0;
    double unit[3];
    eraPn(retarded, &distance, unit);
    double beta[3];
    // eraAb needs the velocity in units of c (au/day times light-days per au) and sqrt(1 -
    // beta^2).
    for (int i = 0; i < 3; ++i) beta[i] = vb[i] * kAuLightDays;
    const double bm1 = std::sqrt(1.0 - eraPdp(beta, beta));
    eraAb(unit, beta, distance, bm1, out);
}

// The Sun's apparent direction from the Earth's heliocentric position and velocity: the Sun
// sits at minus the Earth's heliocentric place and moves with minus its heliocentric velocity.
void sun_direction(const double ph[3], const double vh[3], const double vb[3], double out[3]) {
    const double p[3] = {-ph[0], -ph[1], -ph[2]};
    const double v[3] = {-vh[0], -vh[1], -vh[2]};
    apparent_direction(p, v, vb, out);
}

void moon_direction(double tt_days, const double vb[3], double out[3]) {
    double moon[2][3];
    eraMoon98(ERFA_DJ00, tt_days, moon);
    apparent_direction(moon[0], moon[1], vb, out);
}

double ecliptic_longitude(double rbpn[3][3], double obliquity, const double gcrs[3]) {
    double q[3];
    // The rotation about the x axis by the obliquity takes equatorial y and z to ecliptic y, so
    // atan2 gives the longitude in (-pi, pi].
    eraRxp(rbpn, const_cast<double*>(gcrs), q);
    return std::atan2(q[1] * std::cos(obliquity) + q[2] * std::sin(obliquity), q[0]);
}

}  // namespace

double sun_apparent_longitude(double tt_days) {
    double pvh[2][3], pvb[2][3];
    eraEpv00(ERFA_DJ00, tt_days, pvh, pvb);
    double sun[3];
    sun_direction(pvh[0], pvh[1], pvb[1], sun);
    double rbpn[3][3];
    double obliquity = 0.0;
    frame_of_date(tt_days, rbpn, &obliquity);
    return ecliptic_longitude(rbpn, obliquity, sun);
}

double moon_minus_sun_longitude(double tt_days) {
    double pvh[2][3], pvb[2][3];
    eraEpv00(ERFA_DJ00, tt_days, pvh, pvb);
    double sun[3], moon[3];
    sun_direction(pvh[0], pvh[1], pvb[1], sun);
    moon_direction(tt_days, pvb[1], moon);
    double rbpn[3][3];
    double obliquity = 0.0;
    frame_of_date(tt_days, rbpn, &obliquity);
    // The difference of two values in (-pi, pi] can reach nearly 2pi in size, so it is wrapped
    // again.
    return wrap_pi(ecliptic_longitude(rbpn, obliquity, moon) -
                   ecliptic_longitude(rbpn, obliquity, sun));
}

double approximate_sun_longitude(double tt_days) {
    const double t = tt_days / 36525.0;
    const double mean_longitude = 280.46646 + t * (36000.76983 + t * 0.0003032);
    const double anomaly = (357.52911 + t * (35999.05029 - t * 0.0001537)) * kDegree;
    const double centre = (1.914602 - t * (0.004817 + t * 0.000014)) * std::sin(anomaly) +
                          (0.019993 - 0.000101 * t) * std::sin(2.0 * anomaly) +
                          0.000289 * std::sin(3.0 * anomaly);
    const double node = (125.04 - 1934.136 * t) * kDegree;
    // The -0.00569 and -0.00478 sin(node) degree terms are Meeus' aberration and nutation terms.
    // The mean longitude grows by thousands of degrees per century, and wrap_pi reduces it.
    const double apparent = mean_longitude + centre - 0.00569 - 0.00478 * std::sin(node);
    return wrap_pi(apparent * kDegree);
}

LocalEphemeris::LocalEphemeris(double tt_epoch) : epoch_(tt_epoch) {
    double pvh[2][3], pvb[2][3];
    eraEpv00(ERFA_DJ00, tt_epoch, pvh, pvb);
    const double r = std::sqrt(eraPdp(pvh[0], pvh[0]));
    for (int i = 0; i < 3; ++i) {
        position_[i] = pvh[0][i];
        velocity_[i] = pvh[1][i];
        barycentric_velocity_[i] = pvb[1][i];
        // Inverse-square attraction toward the Sun, -GM r/|r|^3, held constant over the expansion.
        acceleration_[i] = -kSunGm * pvh[0][i] / (r * r * r);
    }
    double obliquity = 0.0;
    frame_of_date(tt_epoch, rbpn_, &obliquity);
    cos_obliquity_ = std::cos(obliquity);
    sin_obliquity_ = std::sin(obliquity);
}

LocalEphemeris::EarthMotion LocalEphemeris::earth_at(double tt_days) const {
    const double h = tt_days - epoch_;
    EarthMotion motion{};
    for (int i = 0; i < 3; ++i) {
        // Second-order expansion about the epoch: p0 + h v0 + h^2 a / 2.
        motion.heliocentric_position[i] =
            position_[i] + h * (velocity_[i] + 0.5 * h * acceleration_[i]);
        motion.heliocentric_velocity[i] = velocity_[i] + h * acceleration_[i];
        motion.barycentric_velocity[i] = barycentric_velocity_[i] + h * acceleration_[i];
    }
    return motion;
}

double LocalEphemeris::longitude_of(const double gcrs[3], double tt_days) const {
    double q[3];
    eraRxp(const_cast<double(*)[3]>(rbpn_), const_cast<double*>(gcrs), q);
    const double longitude = std::atan2(q[1] * cos_obliquity_ + q[2] * sin_obliquity_, q[0]);
    // The frame stays fixed at the epoch, so precession is added linearly: about 0.1377 arcsecond
    // per day from the epoch.
    return longitude + kPrecessionRate * (tt_days - epoch_);
}

double LocalEphemeris::sun_longitude(double tt_days) const {
    const EarthMotion earth = earth_at(tt_days);
    double sun[3];
    sun_direction(earth.heliocentric_position, earth.heliocentric_velocity,
                  earth.barycentric_velocity, sun);
    // The precession term can push the result past pi, hence the wrap.
    return wrap_pi(longitude_of(sun, tt_days));
}

double LocalEphemeris::moon_minus_sun(double tt_days) const {
    const EarthMotion earth = earth_at(tt_days);
    double sun[3], moon[3];
    sun_direction(earth.heliocentric_position, earth.heliocentric_velocity,
                  earth.barycentric_velocity, sun);
    moon_direction(tt_days, earth.barycentric_velocity, moon);
    // Both longitudes receive the same precession term, so it cancels in the difference.
    return wrap_pi(longitude_of(moon, tt_days) - longitude_of(sun, tt_days));
}

double equation_of_time(double ut_jd1, double ut_jd2) {
    const double tt = tt_from_ut((ut_jd1 - ERFA_DJ00) + ut_jd2);
    double pvh[2][3], pvb[2][3];
    eraEpv00(ERFA_DJ00, tt, pvh, pvb);
    double sun[3];
    sun_direction(pvh[0], pvh[1], pvb[1], sun);
    double rbpn[3][3];
    double obliquity = 0.0;
    frame_of_date(tt, rbpn, &obliquity);
    double q[3];
    eraRxp(rbpn, sun, q);
    const double right_ascension = std::atan2(q[1], q[0]);
    // UT1 is the split input, and TT is passed as (ERFA_DJ00, tt).
    const double gast = eraGst06(ut_jd1, ut_jd2, ERFA_DJ00, tt, rbpn);
    // Mean solar time angle at Greenwich: 2 pi x the fraction of the UT day since 0h.
    const double day_part = (ut_jd1 - 0.5) - std::floor(ut_jd1 - 0.5);
    const double mean_angle = kTwoPi * (day_part + ut_jd2);
    // The Sun's hour angle is GAST minus its right ascension. Adding pi makes the Sun's transit 12
    // h. J2000.0 (jd1 2451545.0, jd2 0) gives day_part 0.5 and a mean angle of pi.
    const double apparent_angle = gast - right_ascension + kPi;
    // The result lies in (-0.5, 0.5] days: for example, 16 minutes is about 0.0111.
    return wrap_pi(apparent_angle - mean_angle) / kTwoPi;
}

}  // namespace vorlix::chinese_calendar
