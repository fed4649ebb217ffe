/*
 * Gives TT minus UT as a piecewise polynomial in the decimal year, each interval with its own
 * shifted, sometimes century-scaled argument, and uses it to move day counts between UT and TT.
 * tt_from_ut adds Delta T directly. ut_from_tt has to iterate, because Delta T is looked up at the
 * UT being solved for.
 */
#include "calendar/delta_t.hpp"

namespace vorlix::chinese_calendar {
namespace {

// Horner evaluation of c[0] + c[1] t + c[2] t^2 + ...
template <int N>
double poly(const double (&c)[N], double t) {
    double value = 0.0;
    // Horner's scheme starts from the highest coefficient and multiplies by t before adding the
    // next lower one: c = {1, 2, 3} at t = 2 gives 3, then 8, then 17 = 1 + 4 + 12.
    for (int i = N - 1; i >= 0; --i) value = value * t + c[i];
    return value;
}

// Mean Gregorian years from J2000.0: 365.2425 days later gives 2001.0.
double decimal_year(double days_from_j2000) { return 2000.0 + days_from_j2000 / 365.2425; }

}  // namespace

double delta_t_seconds(double y) {
    // Below -500, and again from 2150 on, a parabola in centuries from 1820 is used: y = 2200
    // gives u = 3.8 and -20 + 32 x 14.44 = 442.08 s.
    if (y < -500.0) {
        const double u = (y - 1820.0) / 100.0;
        return -20.0 + 32.0 * u * u;
    }
    if (y < 500.0) {
        static constexpr double c[] = {10583.6,    -1014.41,    33.78311,    -5.952053,
                                       -0.1798452, 0.022174192, 0.0090316521};
        return poly(c, y / 100.0);
    }
    if (y < 1600.0) {
        static constexpr double c[] = {1574.2,     -556.01,      71.23472,    0.319781,
                                       -0.8503463, -0.005050998, 0.0083572073};
        return poly(c, (y - 1000.0) / 100.0);
    }
    if (y < 1700.0) {
        static constexpr double c[] = {120.0, -0.9808, -0.01532, 1.0 / 7129.0};
        return poly(c, y - 1600.0);
    }
    if (y < 1800.0) {
        static constexpr double c[] = {8.83, 0.1603, -0.0059285, 0.00013336, -1.0 / 1174000.0};
        return poly(c, y - 1700.0);
    }
    if (y < 1860.0) {
        static constexpr double c[] = {13.72,       -0.332447,    0.0068612,     0.0041116,
                                       -0.00037436, 0.0000121272, -0.0000001699, 0.000000000875};
        return poly(c, y - 1800.0);
    }
    if (y < 1900.0) {
        static constexpr double c[] = {7.62,       0.5737,        -0.251754,
                                       0.01680668, -0.0004473624, 1.0 / 233174.0};
        return poly(c, y - 1860.0);
    }
    if (y < 1920.0) {
        static constexpr double c[] = {-2.79, 1.494119, -0.0598939, 0.0061966, -0.000197};
        return poly(c, y - 1900.0);
    }
    if (y < 1941.0) {
        static constexpr double c[] = {21.20, 0.84493, -0.076100, 0.0020936};
        return poly(c, y - 1920.0);
    }
    if (y < 1961.0) {
        static constexpr double c[] = {29.07, 0.407, -1.0 / 233.0, 1.0 / 2547.0};
        return poly(c, y - 1950.0);
    }
    if (y < 1986.0) {
        static constexpr double c[] = {45.45, 1.067, -1.0 / 260.0, -1.0 / 718.0};
        return poly(c, y - 1975.0);
    }
    if (y < 2005.0) {
        static constexpr double c[] = {63.86,     0.3345,      -0.060374,
                                       0.0017275, 0.000651814, 0.00002373599};
        return poly(c, y - 2000.0);
    }
    if (y < 2050.0) {
        static constexpr double c[] = {62.92, 0.32217, 0.005589};
        return poly(c, y - 2000.0);
    }
    const double u = (y - 1820.0) / 100.0;
    // The extra term vanishes at 2150, so the value meets the parabola there: y = 2100 gives
    // 230.88 - 0.5628 x 50 = 202.74 s.
    if (y < 2150.0) return -20.0 + 32.0 * u * u - 0.5628 * (2150.0 - y);
    return -20.0 + 32.0 * u * u;
}

double tt_from_ut(double ut_days) {
    return ut_days + delta_t_seconds(decimal_year(ut_days)) / 86400.0;
}

double ut_from_tt(double tt_days) {
    double ut = tt_days - delta_t_seconds(decimal_year(tt_days)) / 86400.0;
    // The first guess evaluates Delta T at the TT date. Each of the two further passes evaluates
    // it again at the latest UT estimate.
    for (int i = 0; i < 2; ++i) ut = tt_days - delta_t_seconds(decimal_year(ut)) / 86400.0;
    return ut;
}

}  // namespace vorlix::chinese_calendar
