/*
 * Steps a moment backward or forward by a double hour or by a day. Both public steps take the same
 * path: current_local_time gets the local time to move from (the clock's reading, or the given
 * time), and move_moment shifts that time with add_hours and then recomputes the instant. Without
 * a clock the instant moves by the same number of seconds; with one it is read back from the new
 * local time through instant_of_local_time. Each step then tags the result with its rat-hour
 * segment.
 */
#include "engine/moments/clock_navigation.hpp"

namespace vorlix::ziwei {
namespace {

// The local time to step from: read under the clock, or the given one, normalized either way.
EngineStatus current_local_time(const CalendarLink& link, const vorlix::SplitJulianDate& instant,
                                const vorlix::CalendarDateTime& local_time, const ClockSpec& clock,
                                vorlix::CalendarDateTime* out) {
    vorlix::CalendarDateTime current = local_time;
    // With kClockNone the caller's local time is used as given and the instant is not read.
    if (clock.mode != kClockNone) {
        const EngineStatus status = local_time_of_instant(link, clock, instant, &current);
        if (status != kStatusOk) return status;
    }
    // Normalizing in both cases keeps the hour within 0..23, which add_hours requires.
    return link.api->normalize_civil(current, out);
}

// The new moment after moving the local time by `hours`: the instant moves by the same hours
// without a clock, and is read back from the new local time with one.
EngineStatus move_moment(const CalendarLink& link, const vorlix::SplitJulianDate& instant,
                         const vorlix::CalendarDateTime& current, const ClockSpec& clock,
                         std::int32_t hours, ClockMoment* out) {
    ClockMoment moment;
    // The local time moves first; with a clock the instant is derived from it, so the two agree
    // under that clock.
    EngineStatus status = add_hours(*link.api, current, hours, &moment.local_time);
    if (status != kStatusOk) return status;
    if (clock.mode == kClockNone) {
        // For example, hours = -2 moves the instant back by 7200 seconds; past the calendar's
        // range the call fails with kStatusInvalidArgument.
        if (!link.api->add_seconds_checked(instant, hours * 3600.0, &moment.instant)) {
            return kStatusInvalidArgument;
        }
    } else {
        status = instant_of_local_time(link, clock, moment.local_time, &moment.instant);
        if (status != kStatusOk) return status;
    }
    *out = moment;
    return kStatusOk;
}

}  // namespace

std::uint8_t rat_hour_segment(std::int32_t hour, std::int32_t rat_hour_mode) {
    // Only hours 23 and 0 form the rat hour. Mode 0 treats them as one segment, while the other
    // modes split them into late night (23) and early day (0).
    if (hour != 23 && hour != 0) return kOutsideRatHour;
    if (rat_hour_mode == 0) return kRatHourWhole;
    return hour == 23 ? kRatHourLateNight : kRatHourEarlyDay;
}

EngineStatus step_by_double_hour(const CalendarLink& link, const vorlix::SplitJulianDate& instant,
                                 const vorlix::CalendarDateTime& local_time, const ClockSpec& clock,
                                 std::int32_t rat_hour_mode, std::int32_t direction,
                                 ClockMoment* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!calendar_link_is_set(link) || out == nullptr || (direction != 1 && direction != -1) ||
            rat_hour_mode < 0 || rat_hour_mode > 2) {
            return kStatusInvalidArgument;
        }
        vorlix::CalendarDateTime current;
        EngineStatus status = current_local_time(link, instant, local_time, clock, &current);
        if (status != kStatusOk) return status;
        // Mode 0 always steps two hours. The other modes step one hour whenever the move starts in
        // or lands in the split rat hour, so forward steps run 21 -> 23 -> 0 -> 1 -> 3.
        int step = 2;
        if (rat_hour_mode != 0) {
            const int hour = current.hour;
            const bool whole =
                direction > 0 ? (hour >= 1 && hour <= 21) : (hour >= 2 && hour <= 22);
            step = whole ? 2 : 1;
        }
        ClockMoment moment;
        status = move_moment(link, instant, current, clock, direction * step, &moment);
        if (status != kStatusOk) return status;
        // The segment is taken from the new local hour, not from the starting one.
        moment.segment = rat_hour_segment(moment.local_time.hour, rat_hour_mode);
        *out = moment;
        return kStatusOk;
    });
}

EngineStatus step_by_day(const CalendarLink& link, const vorlix::SplitJulianDate& instant,
                         const vorlix::CalendarDateTime& local_time, const ClockSpec& clock,
                         std::int32_t direction, ClockMoment* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!calendar_link_is_set(link) || out == nullptr || (direction != 1 && direction != -1) ||
            !link.api->instant_is_valid(instant)) {
            return kStatusInvalidArgument;
        }
        vorlix::CalendarDateTime current;
        EngineStatus status = current_local_time(link, instant, local_time, clock, &current);
        if (status != kStatusOk) return status;
        ClockMoment moment;
        // A day step is 24 hours of local time; with a clock the instant is then derived from that
        // new local time.
        status = move_moment(link, instant, current, clock, 24 * direction, &moment);
        if (status != kStatusOk) return status;
        // Day steps always report kOutsideRatHour, whatever the resulting hour is.
        moment.segment = kOutsideRatHour;
        *out = moment;
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
