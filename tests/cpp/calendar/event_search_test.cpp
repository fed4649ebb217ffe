// The fast searches (one eraEpv00 call per event) against the full ephemeris at every step.

#include "calendar/event_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "calendar/delta_t.hpp"
#include "calendar/ephemeris.hpp"

namespace vorlix::chinese_calendar {
namespace {

constexpr double kPi = 3.14159265358979323846;
// One arcsecond in radians: a half turn, pi radians, is 648,000 arcseconds.
constexpr double kArcsecond = kPi / 648000.0;

TEST(EventSearch, SolarTermsHitTheirLongitudeOnTheFullEphemeris) {
    constexpr double kToleranceArcsec = 0.01;  // a quarter of a second of time
    double largest = 0.0;
    // Every 40th year from 1600 to 2400 (21 years), each with terms 0, 5, 10, 15 and 20.
    for (int year = 1600; year <= 2400; year += 40) {
        for (int k = 0; k < 24; k += 5) {
            // The search gives UT, and tt_from_ut converts it to TT, the time scale the longitude
            // function is called with here.
            const double tt = tt_from_ut(search_solar_term_ut(year, k));
            // Term k lies at 285 + 15k degrees, so k = 0 is 285° and k = 5 is 360°, that is 0°;
            // std::remainder folds the target into [-pi, pi].
            const double target = std::remainder((285.0 + 15.0 * k) * kPi / 180.0, 2 * kPi);
            // The remainder of the difference keeps a wrap across 0° from reading as an error of
            // nearly a full turn.
            const double error =
                std::fabs(std::remainder(sun_apparent_longitude(tt) - target, 2 * kPi)) /
                kArcsecond;
            largest = std::max(largest, error);
            EXPECT_LE(error, kToleranceArcsec) << year << " term " << k;
        }
    }
    // The largest error is printed so the log shows the margin under the tolerance, not only a
    // pass.
    std::printf("solar terms on the full ephemeris: tolerance %.2f\", largest %.4f\"\n",
                kToleranceArcsec, largest);
}

TEST(EventSearch, NewMoonsHitConjunctionOnTheFullEphemeris) {
    constexpr double kToleranceArcsec = 0.2;  // under half a second of time
    double largest = 0.0;
    // Lunations -5000 to 5000 in steps of 97 make 104 samples on both sides of zero.
    for (std::int64_t n = -5000; n <= 5000; n += 97) {
        const double tt = tt_from_ut(search_new_moon_ut(n));
        // At conjunction the Moon-minus-Sun longitude is zero, so its absolute value is the error.
        const double error = std::fabs(moon_minus_sun_longitude(tt)) / kArcsecond;
        largest = std::max(largest, error);
        EXPECT_LE(error, kToleranceArcsec) << "lunation " << n;
    }
    std::printf("new moons on the full ephemeris: tolerance %.1f\", largest %.4f\"\n",
                kToleranceArcsec, largest);
}

}  // namespace
}  // namespace vorlix::chinese_calendar
