// Local apparent solar time against known values of the equation of time, and its inverse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calendar_test_support.hpp"

namespace vorlix::chinese_calendar::testing {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Apparent minus mean time in seconds at a UT reading, at longitude 0.
double equation_of_time_seconds(const CalendarDateTime& ut) {
    SplitJulianDate mean{};
    EXPECT_TRUE(api().civil_to_instant(ut, &mean));
    SplitJulianDate apparent{};
    EXPECT_EQ(api().apparent_from_instant(&shared_context(), mean, 0.0, &apparent), kCalendarOk);
    return api().days_between(apparent, mean) * 86400.0;
}

TEST(ApparentSolarTime, EquationOfTimeAgainstKnownValues) {
    constexpr double kToleranceSeconds = 3.0;
    // Meeus, Astronomical Algorithms, example 28.b: 1992-10-13 0h TD, E = +13 m 42.6 s
    // (0h TD is 0h UT minus 59 s, which moves E by under 0.01 s).
    const double meeus = equation_of_time_seconds(civil(1992, 10, 13));
    std::printf("equation of time 1992-10-13: %.2f s, Meeus 822.6 s, tolerance %.0f s\n", meeus,
                kToleranceSeconds);
    EXPECT_NEAR(meeus, 13 * 60 + 42.6, kToleranceSeconds);

    // The yearly extremes: about -14 m 13 s near 11-12 February and +16 m 26..33 s near
    // 3 November (daily values at 12h UT in 2020).
    double minimum = 1e9;
    double maximum = -1e9;
    for (int day = 1; day <= 29; ++day) {
        minimum = std::min(minimum, equation_of_time_seconds(civil(2020, 2, day, 12)));
    }
    for (int day = 1; day <= 10; ++day) {
        maximum = std::max(maximum, equation_of_time_seconds(civil(2020, 11, day, 12)));
    }
    std::printf("equation of time 2020: February minimum %.1f s, November maximum %.1f s\n",
                minimum, maximum);
    EXPECT_NEAR(minimum, -(14 * 60 + 13.0), 10.0);
    EXPECT_NEAR(maximum, 16 * 60 + 29.0, 10.0);
}

TEST(ApparentSolarTime, ApparentTimeUsesTheInstantAtTheLongitude) {
    // The same local mean reading at longitude 90 E and 90 W lies 12 hours of UT apart; the
    // equation of time moves by about 10 s per day in mid-November, so the two must differ.
    SplitJulianDate mean{};
    ASSERT_TRUE(api().civil_to_instant(civil(2020, 12, 20, 12), &mean));
    SplitJulianDate east{}, west{};
    ASSERT_EQ(api().apparent_from_instant(&shared_context(), mean, kPi / 2, &east), kCalendarOk);
    ASSERT_EQ(api().apparent_from_instant(&shared_context(), mean, -kPi / 2, &west), kCalendarOk);
    const double east_eot = api().days_between(east, mean) * 86400.0;
    const double west_eot = api().days_between(west, mean) * 86400.0;
    EXPECT_NEAR(west_eot - east_eot, -15.0, 5.0);  // about -30 s per day near the solstice
}

TEST(ApparentSolarTime, InverseAgreesWithForward) {
    constexpr double kToleranceDays = 1e-11;
    double largest = 0.0;
    for (int year = 1601; year <= 2399; year += 17) {
        for (int month = 1; month <= 12; month += 5) {
            for (const double longitude : {-kPi, -1.9, 0.0, 0.7, 2.03, kPi}) {
                SplitJulianDate apparent{};
                ASSERT_TRUE(api().civil_to_instant(civil(year, month, 9, 7, 21, 13.25), &apparent));
                SplitJulianDate mean{};
                ASSERT_EQ(
                    api().instant_from_apparent(&shared_context(), apparent, longitude, &mean),
                    kCalendarOk);
                SplitJulianDate forward{};
                ASSERT_EQ(api().apparent_from_instant(&shared_context(), mean, longitude, &forward),
                          kCalendarOk);
                const double error = std::fabs(api().days_between(forward, apparent));
                largest = std::max(largest, error);
                EXPECT_LE(error, kToleranceDays) << year << "-" << month << " at " << longitude;
            }
        }
    }
    std::printf("apparent time inverse: tolerance %.0e days, largest disagreement %.1e days\n",
                kToleranceDays, largest);
}

TEST(ApparentSolarTime, RejectsBadLongitudesAndInstants) {
    SplitJulianDate mean{};
    ASSERT_TRUE(api().civil_to_instant(civil(2000, 6, 1, 12), &mean));
    struct Case {
        SplitJulianDate instant;
        double longitude;
        const char* label;
    };
    const Case cases[] = {
        {mean, 3.2, "longitude above pi"},
        {mean, -3.2, "longitude below -pi"},
        {mean, std::nan(""), "NaN longitude"},
        {SplitJulianDate{2305446.5, 0.0}, 0.0, "instant before 1600"},
    };
    for (const Case& c : cases) {
        SplitJulianDate out{1.0, 2.0};
        EXPECT_EQ(api().apparent_from_instant(&shared_context(), c.instant, c.longitude, &out),
                  kCalendarInvalidArgument)
            << c.label;
        EXPECT_EQ(api().instant_from_apparent(&shared_context(), c.instant, c.longitude, &out),
                  kCalendarInvalidArgument)
            << c.label;
        EXPECT_EQ(out.jd1, 1.0) << c.label;
    }
}

}  // namespace
}  // namespace vorlix::chinese_calendar::testing
