/*
 * Converts between instants and the chart's local time under zone, mean solar or apparent solar
 * time. clock_offset_days gives a fixed offset in days. local_time_of_instant adds that offset,
 * applies the calendar's apparent-time correction in mode 2, and normalizes the result.
 * instant_of_local_time runs the inverse: it undoes the apparent correction, subtracts the offset,
 * and then checks candidates through forward_difference, which calls local_time_of_instant. This
 * stepping and bisection make the result read back at or after the request. add_hours moves a
 * civil time by whole hours and lets the calendar carry the date.
 */
#include "engine/moments/chart_clock.hpp"

#include <cmath>

namespace vorlix::ziwei {
namespace {

// Longitudes run from -kPi to kPi radians, and dividing by kTwoPi turns one into a fraction of a
// day: pi/2 (east) gives 0.25 day, six hours ahead.
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// A zone offset of 480 minutes becomes 480 / 1440 = 0.333... day.
constexpr double kMinutesPerDay = 1440.0;

// Limits of the apparent-time refinement, in days and steps.
constexpr double kForwardTolerance = 4e-11;
// Each forward step adds this margin, about 0.86 microseconds, beyond the measured shortfall, so
// the next candidate overshoots rather than landing just short again.
constexpr double kForwardNudge = 1e-11;
constexpr int kRefinementSteps = 8;
constexpr int kBisectionSteps = 20;

// The forward check of the apparent-time inverse: the local time of a candidate read back as an
// instant, minus the requested local time as an instant, in *difference.
EngineStatus forward_difference(const CalendarLink& link, const ClockSpec& clock,
                                const vorlix::SplitJulianDate& candidate,
                                const vorlix::SplitJulianDate& requested, double* difference) {
    vorlix::CalendarDateTime reading;
    const EngineStatus status = local_time_of_instant(link, clock, candidate, &reading);
    if (status != kStatusOk) return status;
    vorlix::SplitJulianDate reading_instant;
    // The reading was produced by the engine's own conversion, so failing to turn it back is an
    // internal error.
    if (!link.api->civil_to_instant(reading, &reading_instant)) return kStatusInternalError;
    const double d = link.api->days_between(reading_instant, requested);
    // The negated comparison also rejects a NaN difference. A miss larger than the 4e-11-day
    // tolerance (about 3.5 microseconds) means the inverse itself failed, not rounding, so
    // refinement is abandoned.
    if (!(std::fabs(d) <= kForwardTolerance)) return kStatusClockNotConverged;
    *difference = d;
    return kStatusOk;
}

}  // namespace

bool clock_is_valid(const ClockSpec& clock) {
    // Mode -1 (kClockNone) falls into the default branch and is invalid, so callers must handle
    // "no clock" before converting.
    switch (clock.mode) {
        case kClockStandard:
            return true;
        case kClockMeanSolar:
        case kClockApparentSolar:
            // isfinite runs first, so NaN and infinite longitudes are rejected before the
            // magnitude test.
            return std::isfinite(clock.value) && std::fabs(clock.value) <= kPi;
        default:
            return false;
    }
}

double clock_offset_days(const CalendarLink& link, const ClockSpec& clock) {
    if (clock.mode == kClockStandard) {
        return vorlix::context_zone_offset_minutes(link.context) / kMinutesPerDay;
    }
    return clock.value / kTwoPi;
}

EngineStatus local_time_of_instant(const CalendarLink& link, const ClockSpec& clock,
                                   const vorlix::SplitJulianDate& instant,
                                   vorlix::CalendarDateTime* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!calendar_link_is_set(link) || out == nullptr || !clock_is_valid(clock) ||
            !link.api->instant_is_valid(instant)) {
            return kStatusInvalidArgument;
        }
        const vorlix::CalendarApi& api = *link.api;
        // The fixed offset is applied first; in mode 2 the calendar then turns that mean local
        // time into apparent time using the longitude.
        vorlix::SplitJulianDate t = api.add_days(instant, clock_offset_days(link, clock));
        if (clock.mode == kClockApparentSolar) {
            vorlix::SplitJulianDate apparent;
            const EngineStatus status =
                api.apparent_from_instant(link.context, t, clock.value, &apparent);
            if (status != kStatusOk) return status;
            t = apparent;
        }
        vorlix::CalendarDateTime reading;
        if (!api.instant_to_civil(t, &reading)) return kStatusInvalidArgument;
        vorlix::CalendarDateTime normalized;
        const EngineStatus status = api.normalize_civil(reading, &normalized);
        if (status != kStatusOk) return status;
        *out = normalized;
        return kStatusOk;
    });
}

EngineStatus instant_of_local_time(const CalendarLink& link, const ClockSpec& clock,
                                   const vorlix::CalendarDateTime& local_time,
                                   vorlix::SplitJulianDate* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!calendar_link_is_set(link) || out == nullptr || !clock_is_valid(clock)) {
            return kStatusInvalidArgument;
        }
        const vorlix::CalendarApi& api = *link.api;
        vorlix::CalendarDateTime normalized;
        // Normalizing first lets the caller pass overflowing fields; the comparisons below use
        // only the normalized reading.
        EngineStatus status = api.normalize_civil(local_time, &normalized);
        if (status != kStatusOk) return status;
        vorlix::SplitJulianDate requested;
        if (!api.civil_to_instant(normalized, &requested)) return kStatusInvalidArgument;

        // In modes 0 and 1 the requested reading already is mean local time; only mode 2 must undo
        // the apparent correction first.
        vorlix::SplitJulianDate mean_local = requested;
        if (clock.mode == kClockApparentSolar) {
            status = api.instant_from_apparent(link.context, requested, clock.value, &mean_local);
            if (status != kStatusOk) return status;
        }
        vorlix::SplitJulianDate candidate =
            api.subtract_days(mean_local, clock_offset_days(link, clock));
        if (!api.instant_is_valid(candidate)) return kStatusInvalidArgument;

        {
            // The inverse may land a hair before the requested reading (rounding in the offset
            // arithmetic does so for zone and mean time too, and a whole hour would then read
            // as the hour before); step forward until the reading is reached, then bisect back
            // towards the earliest such instant.
            vorlix::SplitJulianDate lower = candidate;
            bool moved = false;
            bool reached = false;
            // A negative d means the candidate reads too early. The candidate then advances by the
            // shortfall plus the nudge, while lower keeps the last too-early instant; for example,
            // d = -2e-11 moves it 3e-11 days.
            for (int step = 0; step < kRefinementSteps && !reached; ++step) {
                double d = 0.0;
                status = forward_difference(link, clock, candidate, requested, &d);
                if (status != kStatusOk) return status;
                if (d >= 0.0) {
                    reached = true;
                } else {
                    lower = candidate;
                    candidate = api.add_days(candidate, kForwardNudge - d);
                    moved = true;
                }
            }
            // Eight forward steps without reaching the reading count as not converged rather than
            // returning a time that reads as earlier.
            if (!reached) return kStatusClockNotConverged;
            // Bisection runs only after a forward move, keeping lower too early and candidate at
            // or after the request. It stops when the midpoint equals an endpoint, since no
            // representable instant then lies between them.
            for (int step = 0; moved && step < kBisectionSteps; ++step) {
                const vorlix::SplitJulianDate mid =
                    api.add_days(lower, api.days_between(candidate, lower) / 2.0);
                if (api.instants_equal(mid, lower) || api.instants_equal(mid, candidate)) break;
                double d = 0.0;
                status = forward_difference(link, clock, mid, requested, &d);
                if (status != kStatusOk) return status;
                (d >= 0.0 ? candidate : lower) = mid;
            }
        }
        *out = candidate;
        return kStatusOk;
    });
}

EngineStatus add_hours(const vorlix::CalendarApi& api, const vorlix::CalendarDateTime& local_time,
                       std::int32_t hours, vorlix::CalendarDateTime* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        // The hour must already be normalized, because only whole days are carried through the
        // calendar below.
        if (out == nullptr || local_time.hour < 0 || local_time.hour > 23) {
            return kStatusInvalidArgument;
        }
        const std::int64_t total = static_cast<std::int64_t>(local_time.hour) + hours;
        // This is floor division by 24 for negative totals. Hour 0 with -1 gives days =
        // -((1+23)/24) = -1 and hour -1 + 24 = 23; hour 20 with +5 gives total 25, one day, hour
        // 1.
        const std::int64_t days = total >= 0 ? total / 24 : -((-total + 23) / 24);
        // The date is moved from midnight, so only whole days pass through the calendar; the hour
        // is then rebuilt from the remainder.
        vorlix::CalendarDateTime midnight = local_time;
        midnight.hour = 0;
        midnight.minute = 0;
        midnight.second = 0.0;
        vorlix::SplitJulianDate day_start;
        vorlix::SplitJulianDate moved;
        vorlix::CalendarDateTime moved_date;
        if (!api.civil_to_instant(midnight, &day_start) ||
            !api.add_days_checked(day_start, static_cast<double>(days), &moved) ||
            !api.instant_to_civil(moved, &moved_date)) {
            return kStatusInvalidArgument;
        }
        vorlix::CalendarDateTime result = moved_date;
        result.hour = static_cast<std::int32_t>(total - 24 * days);
        result.minute = local_time.minute;
        result.second = local_time.second;
        *out = result;
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
