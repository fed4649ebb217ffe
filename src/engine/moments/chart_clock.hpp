#pragma once
// The chart clock: turning an instant into the chart's local time and back under standard
// (zone) time, local mean solar time or local apparent solar time.

#include <cstdint>

#include "base/engine_status.hpp"
#include "engine/moments/calendar_link.hpp"

namespace vorlix::ziwei {

inline constexpr std::int32_t kClockNone = -1;          // local time given directly
inline constexpr std::int32_t kClockStandard = 0;       // the calendar context's zone time
inline constexpr std::int32_t kClockMeanSolar = 1;      // local mean solar time at a longitude
inline constexpr std::int32_t kClockApparentSolar = 2;  // local apparent solar time

// A chart clock: mode, and for the solar modes the longitude in radians, east positive.
struct ClockSpec {
    std::int32_t mode = kClockNone;
    double value = 0.0;
};

/* clock_is_valid: whether a clock can convert times.
 * Returns: true for mode 0 (value ignored) and for modes 1 and 2 with a finite longitude of
 * absolute value at most pi; false for mode -1 (no clock) and any other mode. */
bool clock_is_valid(const ClockSpec& clock);

/* clock_offset_days: local time minus universal time, in days, before any equation of time.
 * Given: a valid clock; for mode 0 a link whose context is set.
 * Returns: zone offset minutes / 1440 in mode 0, longitude / 2 pi in modes 1 and 2. */
double clock_offset_days(const CalendarLink& link, const ClockSpec& clock);

/* local_time_of_instant: the chart's local time of an instant.
 * Given: the calendar; a clock; the instant.
 * Returns: 0 with the normalized local time in *out; -1 for an unset link, a null out, an
 * invalid clock, an instant the calendar does not support or a local time it cannot read;
 * the status of apparent_from_instant (mode 2) or normalize_civil. *out is written only on
 * success. */
EngineStatus local_time_of_instant(const CalendarLink& link, const ClockSpec& clock,
                                   const vorlix::SplitJulianDate& instant,
                                   vorlix::CalendarDateTime* out) noexcept;

/* instant_of_local_time: the earliest instant whose local time is not before a given one.
 * Given: the calendar; a clock; a local time (normalized first, so fields may overflow).
 * Returns: 0 with the instant in *out; -1 for an unset link, a null out, an invalid clock, a
 * local time the calendar cannot take or an instant it does not support; the status of
 * normalize_civil or instant_from_apparent; -3 when a forward reading cannot be turned back
 * into an instant and -1004 when the forward conversion misses the requested time by more than
 * 4e-11 days or does not reach it in eight refinement steps.
 * Method: the zone or longitude offset (in mode 2 after the calendar's apparent-time inverse)
 * gives a first candidate, which is moved forward (at most eight times) until its forward
 * reading is not before the request, then narrowed by up to twenty bisection steps against the
 * last candidate found too early. In every mode the result therefore reads back as the
 * requested local time or later (a whole hour never reads as the hour before).
 * *out is written only on success. */
EngineStatus instant_of_local_time(const CalendarLink& link, const ClockSpec& clock,
                                   const vorlix::CalendarDateTime& local_time,
                                   vorlix::SplitJulianDate* out) noexcept;

/* add_hours: a local time moved by whole hours, the date carried through the calendar.
 * Given: the table; a local time with hour 0..23 and a valid date; the hours n.
 * Returns: 0 with the moved time (minute and second kept) in *out; -1 for a null out, an hour
 * outside 0..23 or a date the calendar cannot move. *out is written only on success. */
EngineStatus add_hours(const vorlix::CalendarApi& api, const vorlix::CalendarDateTime& local_time,
                       std::int32_t hours, vorlix::CalendarDateTime* out) noexcept;

}  // namespace vorlix::ziwei
