/*
 * Thin adapters over the civil_time helpers for the instant slots. The checked forms reject a null
 * output, a non-normal civil reading, a non-finite amount or an out-of-range input or result by
 * returning false, and write *out only after every check has passed. The unchecked forms
 * (add_days, subtract_days, days_between and the comparisons) pass their arguments straight to
 * split_add or split_difference with no range checks.
 */
#include "calendar/instant_operations.hpp"

#include <cmath>

#include "calendar/civil_time.hpp"

namespace vorlix::chinese_calendar {

bool instant_is_valid(SplitJulianDate instant) { return instant_in_range(instant); }

// The reading must be normal before conversion, and the converted instant must still be in range.
bool civil_to_instant(CalendarDateTime civil, SplitJulianDate* out) {
    if (out == nullptr || !civil_time_is_normal(civil)) return false;
    const SplitJulianDate instant = instant_from_civil_time(civil);
    if (!instant_in_range(instant)) return false;
    *out = instant;
    return true;
}

bool instant_to_civil(SplitJulianDate instant, CalendarDateTime* out) {
    if (out == nullptr || !instant_in_range(instant)) return false;
    *out = civil_time_from_instant(instant);
    return true;
}

bool add_days_checked(SplitJulianDate instant, double days, SplitJulianDate* out) {
    if (out == nullptr || !std::isfinite(days) || !instant_in_range(instant)) return false;
    const SplitJulianDate result = split_add(instant, days);
    if (!instant_in_range(result)) return false;
    *out = result;
    return true;
}

// Seconds are scaled to days (86400 per day), so every check of add_days_checked applies to the
// result.
bool add_seconds_checked(SplitJulianDate instant, double seconds, SplitJulianDate* out) {
    return add_days_checked(instant, seconds / 86400.0, out);
}

// The arguments go to split_difference in the opposite order from days_between, so instant_span(x,
// y) computes split_difference(y, x).
double instant_span(SplitJulianDate from, SplitJulianDate to) { return split_difference(to, from); }

SplitJulianDate add_days(SplitJulianDate instant, double days) { return split_add(instant, days); }

SplitJulianDate subtract_days(SplitJulianDate instant, double days) {
    return split_add(instant, -days);
}

double days_between(SplitJulianDate a, SplitJulianDate b) { return split_difference(a, b); }

bool instants_equal(SplitJulianDate a, SplitJulianDate b) { return split_difference(a, b) == 0.0; }

// True when split_difference(a, b) is negative; instant_order_b is its counterpart for a positive
// difference, and instants_equal for exactly zero.
bool instant_order_a(SplitJulianDate a, SplitJulianDate b) { return split_difference(a, b) < 0.0; }

bool instant_order_b(SplitJulianDate a, SplitJulianDate b) { return split_difference(a, b) > 0.0; }

std::int32_t normalize_civil(CalendarDateTime in, CalendarDateTime* out) {
    return normalize_civil_time(in, out);
}

}  // namespace vorlix::chinese_calendar
