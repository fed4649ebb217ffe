#include "calendar/event_search.hpp"

#include <cmath>
#include <stdexcept>

#include "calendar/delta_t.hpp"
#include "calendar/ephemeris.hpp"

namespace vorlix::chinese_calendar {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kTropicalYear = 365.2422;
constexpr double kSynodicMonth = 29.530588861;
// TT days from J2000.0 of the mean new moon of lunation 0 (Meeus, Astronomical Algorithms 49.1).
constexpr double kLunationZero = 5.09766;
constexpr double kTolerance = 1e-9;  // days
// How far a root may lie from the epoch of the local ephemeris it was found with (see
// LocalEphemeris): 0.1 day for the Sun alone, 0.5 day for the Moon-Sun difference.
constexpr double kSunLocalSpan = 0.1;
constexpr double kMoonLocalSpan = 0.5;
constexpr int kMaxRecentring = 4;

double wrap_pi(double angle) {
    angle = std::fmod(angle, kTwoPi);
    if (angle > kPi) angle -= kTwoPi;
    if (angle <= -kPi) angle += kTwoPi;
    return angle;
}

// Secant search for a zero of f (a wrapped longitude difference in radians that grows at
// about `rate` radians per day) from a guess near the root.
template <typename F>
double find_root(F f, double guess, double rate) {
    double t0 = guess;
    double f0 = f(t0);
    double t1 = t0 - f0 / rate;
    for (int i = 0; i < 40; ++i) {
        const double f1 = f(t1);
        const double slope = (f1 - f0) / (t1 - t0);
        const double usable = (slope > 0.2 * rate && slope < 5.0 * rate) ? slope : rate;
        const double step = -f1 / usable;
        t0 = t1;
        f0 = f1;
        t1 += step;
        if (std::fabs(step) < kTolerance) return t1;
    }
    throw std::runtime_error("solar term or new moon search did not converge");
}

// Refines a root with local ephemerides, re-centring one on the root until it lies within
// `span` days of its epoch.
template <typename Longitude>
double refine_root(Longitude longitude, double guess, double rate, double span) {
    double epoch = guess;
    for (int i = 0; i < kMaxRecentring; ++i) {
        const LocalEphemeris ephemeris(epoch);
        const double root =
            find_root([&](double t) { return longitude(ephemeris, t); }, epoch, rate);
        if (std::fabs(root - epoch) <= span) return root;
        epoch = root;
    }
    throw std::runtime_error("solar term or new moon search did not settle");
}

}  // namespace

double search_solar_term_ut(int year, int term_index) {
    // Degrees past the March equinox: xiaohan (285) is -75, dongzhi (270) is +270.
    const double from_equinox = 15.0 * (term_index - 5);
    const double target = (285.0 + 15.0 * term_index) * kPi / 180.0;
    const double rate = kTwoPi / kTropicalYear;
    // Mean date of that longitude (the March equinox of 2000 fell about 79 days after
    // J2000.0), then the low-precision Sun to within about 0.01 day, then the full ephemeris.
    const double mean = 79.0 + kTropicalYear * (year - 2000) + from_equinox / 360.0 * kTropicalYear;
    const double guess = find_root(
        [target](double t) { return wrap_pi(approximate_sun_longitude(t) - target); }, mean, rate);
    const double tt =
        refine_root([target](const LocalEphemeris& e,
                             double t) { return wrap_pi(e.sun_longitude(t) - target); },
                    guess, rate, kSunLocalSpan);
    return ut_from_tt(tt);
}

std::int64_t lunation_near(double ut_days) {
    return static_cast<std::int64_t>(std::floor((ut_days - kLunationZero) / kSynodicMonth + 0.5));
}

double search_new_moon_ut(std::int64_t lunation) {
    const double mean = kLunationZero + kSynodicMonth * static_cast<double>(lunation);
    const double tt =
        refine_root([](const LocalEphemeris& e, double t) { return e.moon_minus_sun(t); }, mean,
                    kTwoPi / kSynodicMonth, kMoonLocalSpan);
    return ut_from_tt(tt);
}

}  // namespace vorlix::chinese_calendar
