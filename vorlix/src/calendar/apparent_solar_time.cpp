/*
 * Converts local mean solar time to local apparent solar time at a longitude, and back again. The
 * forward direction adds the equation of time. The reverse direction solves for the mean time
 * whose forward result equals the given apparent time, then checks that result. Both entry points
 * validate their arguments before any work and run the computation inside run_guarded.
 */
#include "calendar/apparent_solar_time.hpp"

#include <cmath>

#include "calendar/chinese_calendar_context.hpp"
#include "calendar/civil_time.hpp"
#include "calendar/ephemeris.hpp"
#include "calendar/operation_guard.hpp"

namespace vorlix::chinese_calendar {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The inverse iterates mean = apparent - E(mean); E changes by at most ~3.5e-4 day per day, so
// each step shrinks the error some 3000 times.
constexpr int kMaxIterations = 12;
constexpr double kStepTolerance = 1e-15;       // days
constexpr double kAgreementTolerance = 1e-12;  // days

bool arguments_valid(void* handle, SplitJulianDate local, double longitude,
                     const SplitJulianDate* out) {
    // The context is only checked to be a live handle and is not otherwise used. The longitude
    // must be finite and within plus or minus pi radians, and both halves of the split date must
    // be finite.
    return ChineseCalendarContext::from_handle(handle) != nullptr && out != nullptr &&
           std::isfinite(longitude) && std::fabs(longitude) <= kPi && std::isfinite(local.jd1) &&
           std::isfinite(local.jd2);
}

// Equation of time (days) for a local mean time reading at a longitude, or NaN when its UT
// instant is outside the supported range.
double equation_of_time_at(SplitJulianDate mean_local, double longitude) {
    // Longitude over 2 pi is the day fraction the meridian sits east of Greenwich. For example,
    // pi/2 (90 deg E) gives 0.25 day, so a local mean reading of 12:00 maps to 06:00 UT.
    const SplitJulianDate ut = split_add(mean_local, -longitude / (2.0 * kPi));
    // NaN stands for an out-of-range instant, and both callers turn it into
    // kCalendarInvalidArgument.
    if (!instant_in_range(ut)) return std::nan("");
    return equation_of_time(ut.jd1, ut.jd2);
}

}  // namespace

std::int32_t apparent_from_instant(void* handle, SplitJulianDate mean_local, double longitude,
                                   SplitJulianDate* out) {
    if (!arguments_valid(handle, mean_local, longitude, out)) return kCalendarInvalidArgument;
    return run_guarded([&] {
        const double eot = equation_of_time_at(mean_local, longitude);
        if (std::isnan(eot)) return kCalendarInvalidArgument;
        *out = split_add(mean_local, eot);
        return kCalendarOk;
    });
}

std::int32_t instant_from_apparent(void* handle, SplitJulianDate apparent_local, double longitude,
                                   SplitJulianDate* out) {
    if (!arguments_valid(handle, apparent_local, longitude, out)) return kCalendarInvalidArgument;
    return run_guarded([&] {
        SplitJulianDate mean = apparent_local;
        // Fixed-point iteration starting from the apparent time itself. It stops once a step is at
        // most 1e-15 day, or after 12 passes if it never gets there.
        for (int i = 0; i < kMaxIterations; ++i) {
            const double eot = equation_of_time_at(mean, longitude);
            if (std::isnan(eot)) return kCalendarInvalidArgument;
            const SplitJulianDate next = split_add(apparent_local, -eot);
            const double step = split_difference(next, mean);
            mean = next;
            if (std::fabs(step) <= kStepTolerance) break;
        }
        const double eot = equation_of_time_at(mean, longitude);
        if (std::isnan(eot)) return kCalendarInvalidArgument;
        // The loop can end at the iteration cap without converging. Feeding the result back
        // through the forward mapping must land within 1e-12 day of the input, otherwise the call
        // reports an internal error rather than a wrong instant.
        const double disagreement = split_difference(split_add(mean, eot), apparent_local);
        if (std::fabs(disagreement) > kAgreementTolerance) {
            return kCalendarInternalError;
        }
        *out = mean;
        return kCalendarOk;
    });
}

}  // namespace vorlix::chinese_calendar
