#pragma once
// The calendar dates of a birth: its lunar date under the rat-hour rule, its four pillars and
// its day count since the most recent jie.

#include <cstdint>

#include "base/engine_status.hpp"
#include "base/sexagenary.hpp"
#include "engine/moments/calendar_link.hpp"
#include "engine/moments/chart_clock.hpp"

namespace vorlix::ziwei {

/* lunar_date_of_local_time: the lunar date of a local time.
 * Given: the calendar; a local time (hour 0..23); rat_hour_mode 0..2. In mode 0 the hour
 * 23:00-24:00 belongs to the next civil day.
 * Returns: 0 with the calendar's record in *out; -1 for an unset link, a null out or a mode
 * above 2; -3 when the hour shift cannot be made; otherwise the status of lunar_date_of.
 * *out is written only on success. */
EngineStatus lunar_date_of_local_time(const CalendarLink& link,
                                      const vorlix::CalendarDateTime& local_time,
                                      std::int32_t rat_hour_mode,
                                      vorlix::LunarDateRecord* out) noexcept;

/* four_pillars_of_moment: the calendar's year, month, day and hour pillars of a moment.
 * Given: the calendar, the instant, its local time and rat_hour_mode (passed to the calendar).
 * Returns: 0 with the pillars in *out; -1 for an unset link or a null out; -3 when the calendar
 * delivers a pillar that is not valid; otherwise the status of four_pillars_of.
 * *out is written only on success. */
EngineStatus four_pillars_of_moment(const CalendarLink& link,
                                    const vorlix::SplitJulianDate& instant,
                                    const vorlix::CalendarDateTime& local_time,
                                    std::int32_t rat_hour_mode, FourPillars* out) noexcept;

/* day_count_from_previous_jie: the 1-based count of local days since the most recent jie.
 * Given: the calendar; the birth instant and its local time; rat_hour_mode 0..2 (in mode 0 a
 * local time in the hour 23 counts as the next day, for the birth and for the jie alike); a
 * clock, or one of mode -1 to read the jie's local time with the birth's own offset between
 * instant and local time.
 * Returns: 0 with the count in *out (1 on the jie's own local day); -1 for an unset link, a null
 * out, a mode above 2 or a local time the calendar cannot take; -3 when the count falls
 * outside 1..65535; otherwise the status of previous_jie or local_time_of_instant.
 * *out is written only on success. */
EngineStatus day_count_from_previous_jie(const CalendarLink& link,
                                         const vorlix::SplitJulianDate& instant,
                                         const vorlix::CalendarDateTime& local_time,
                                         std::int32_t rat_hour_mode, const ClockSpec& clock,
                                         std::uint16_t* out) noexcept;

}  // namespace vorlix::ziwei
