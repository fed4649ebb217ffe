/*
 * Exercises the chart clock and the navigation steps built on it against the calendar fixture,
 * whose context zone the cases show to be UTC+8. A ClockSpec pairs a mode (0 zone time, 1 mean
 * solar time, 2 apparent solar time) with a longitude in radians that mode 0 ignores; the step
 * functions also accept mode -1 for no clock. local_time_of_instant turns a UTC instant into a
 * local reading and instant_of_local_time inverts it, and the round-trip tests pin how far the two
 * may disagree. The remaining tests cover add_hours, rat_hour_segment and the double-hour and day
 * steps, which fill a ClockMoment of instant, local reading and zi segment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calendar_link_fixture.hpp"
#include "engine/moments/chart_clock.hpp"
#include "engine/moments/clock_navigation.hpp"

namespace vorlix::ziwei {
namespace {

using testing::calendar_api;
using testing::calendar_link;
using testing::civil;
using testing::same_reading;
using testing::utc;

// Longitudes are radians, so kPi is 180 degrees and kPi / 2 is 90 degrees east, which mean time
// puts six hours ahead of UTC.
constexpr double kPi = 3.141592653589793;
// Used both to show that mode 0 ignores its value and that the other modes, and the instants
// themselves, reject NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Local reading minus UTC reading of an instant under a clock, in days.
double local_minus_utc(const ClockSpec& clock, const vorlix::SplitJulianDate& instant) {
    vorlix::CalendarDateTime local;
    // EXPECT rather than ASSERT because a fatal assertion cannot return a double; a failure still
    // marks the test. utc(local) reads the local fields as if they were UTC, so the difference is
    // the clock's offset: mode 1 at kPi / 2 gives 0.25 days.
    EXPECT_EQ(local_time_of_instant(calendar_link(), clock, instant, &local), kStatusOk);
    return calendar_api().days_between(utc(local), instant);
}

// Mode 0 accepts any value, NaN included; modes 1 and 2 need a finite longitude in the closed
// range [-pi, pi], so both ends pass and 3.2 fails; modes below 0 or above 2 fail.
TEST(ChartClock, AcceptsOnlyKnownModesAndLongitudesWithinPi) {
    struct Case {
        ClockSpec clock;
        bool valid;
        const char* label;
    } cases[] = {
        {{0, 0.0}, true, "standard time"},
        {{0, kNaN}, true, "standard time ignores its value"},
        {{0, 3.2}, true, "standard time ignores a longitude beyond pi"},
        {{1, kPi}, true, "mean time at pi"},
        {{2, -kPi}, true, "apparent time at -pi"},
        {{1, 3.2}, false, "mean time beyond pi"},
        {{1, kNaN}, false, "mean time at NaN"},
        {{2, -3.2}, false, "apparent time beyond -pi"},
        {{2, std::numeric_limits<double>::infinity()}, false, "apparent time at infinity"},
        {{-1, 0.0}, false, "no clock"},
        {{3, 0.0}, false, "mode 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(clock_is_valid(c.clock), c.valid) << c.label;
}

// Mean time shifts by longitude / (2 pi) days: kPi / 2 adds 6 hours (21:00 on 31 December becomes
// 03:00 on 1 January), -kPi takes 12 off (06:00 on 1 March 2000 becomes 18:00 on the leap day).
TEST(ChartClock, LocalTimeOfInstant) {
    struct Case {
        ClockSpec clock;
        vorlix::CalendarDateTime utc_reading;
        vorlix::CalendarDateTime local;
        const char* label;
    } cases[] = {
        {{0, 0.0}, civil(2000, 1, 1), civil(2000, 1, 1, 8), "the context's zone, UTC+8"},
        {{0, kNaN}, civil(2000, 1, 1), civil(2000, 1, 1, 8), "mode 0 ignores its value"},
        {{1, kPi / 2}, civil(2023, 12, 31, 21), civil(2024, 1, 1, 3), "90 degrees east, new year"},
        {{1, -kPi}, civil(2000, 3, 1, 6), civil(2000, 2, 29, 18), "180 degrees west, leap day"},
        {{1, 0.0}, civil(1950, 6, 1, 12, 30), civil(1950, 6, 1, 12, 30), "Greenwich"},
    };
    for (const Case& c : cases) {
        vorlix::CalendarDateTime local;
        ASSERT_EQ(local_time_of_instant(calendar_link(), c.clock, utc(c.utc_reading), &local),
                  kStatusOk)
            << c.label;
        EXPECT_TRUE(same_reading(local, c.local)) << c.label;
    }
}

// Samples 200 instants from 1901 roughly a year apart; the k / 7.0 term slides the time of day on
// each step so fractional-day rounding is met at many phases.
TEST(ChartClock, MeanTimeNinetyDegreesEastIsSixHoursAhead) {
    double largest = 0.0;
    for (int k = 0; k < 200; ++k) {
        const auto instant =
            calendar_api().add_days(utc(civil(1901, 1, 1)), k * 365.2425 + k / 7.0);
        largest = std::fmax(largest, std::fabs(local_minus_utc({1, kPi / 2}, instant) - 0.25));
    }
    // largest is in days; times 86400 gives seconds, so the offset must hold 0.25 days to within a
    // microsecond at every sample.
    EXPECT_LT(largest * 86400.0, 1e-6) << "largest error " << largest * 86400.0 << " s";
}

TEST(ChartClock, ApparentTimeAddsTheEquationOfTime) {
    // The equation of time is near +16.4 minutes early in November and -14.2 in mid February.
    const double november = local_minus_utc({2, 0.0}, utc(civil(2000, 11, 3, 12))) * 1440.0;
    // Multiplying a day difference by 1440 gives minutes; at Greenwich apparent time differs from
    // UTC by the equation of time alone.
    const double february = local_minus_utc({2, 0.0}, utc(civil(2000, 2, 11, 12))) * 1440.0;
    EXPECT_GT(november, 16.0);
    EXPECT_LT(november, 16.8);
    EXPECT_GT(february, -14.6);
    EXPECT_LT(february, -13.9);
    // East of Greenwich the longitude's hours come on top.
    const double east = local_minus_utc({2, kPi / 2}, utc(civil(2000, 11, 3, 6))) * 1440.0;
    EXPECT_NEAR(east - 360.0, november, 0.05);
}

// Each rejection must leave the output exactly as it was, which the 1999-09-09 sentinel checks.
TEST(ChartClock, LocalTimeOfInstantRejectsBadInput) {
    struct Case {
        ClockSpec clock;
        vorlix::SplitJulianDate instant;
        const char* label;
    } cases[] = {
        {{1, 3.2}, utc(civil(2000, 1, 1)), "longitude beyond pi"},
        {{1, kNaN}, utc(civil(2000, 1, 1)), "longitude NaN"},
        {{-1, 0.0}, utc(civil(2000, 1, 1)), "no clock"},
        {{3, 0.0}, utc(civil(2000, 1, 1)), "mode 3"},
        {{0, 0.0}, {2305000.5, 0.0}, "before 1600"},
        {{0, 0.0}, {kNaN, 0.0}, "NaN instant"},
    };
    for (const Case& c : cases) {
        vorlix::CalendarDateTime local = civil(1999, 9, 9);
        EXPECT_EQ(local_time_of_instant(calendar_link(), c.clock, c.instant, &local),
                  kStatusInvalidArgument)
            << c.label;
        EXPECT_TRUE(same_reading(local, civil(1999, 9, 9))) << c.label;
    }
    vorlix::CalendarDateTime local;
    // A default CalendarLink with no table or context is rejected before any conversion.
    EXPECT_EQ(local_time_of_instant(CalendarLink{}, {0, 0.0}, utc(civil(2000, 1, 1)), &local),
              kStatusInvalidArgument);
}

// The forward reading of the inverse is never before the requested one and at most 4e-11 days
// after it, and the inverse lands on the instant the reading came from.
TEST(ChartClock, InverseOfLocalTimeRoundTrips) {
    // Covers zone time, mean time east and west, and apparent time up to the pi boundary.
    const ClockSpec clocks[] = {{0, 0.0}, {1, 2.0}, {1, -1.3}, {2, 2.0}, {2, -3.0}, {2, kPi}};
    double largest_gap = 0.0;
    for (const ClockSpec& clock : clocks) {
        for (int k = 0; k < 40; ++k) {
            // A start with fractional seconds, stepped 1830.77 days 40 times, spreads the samples
            // over about two centuries at varied times of day.
            const auto instant =
                calendar_api().add_days(utc(civil(1900, 1, 3, 5, 17, 41.25)), k * 1830.77);
            vorlix::CalendarDateTime local;
            ASSERT_EQ(local_time_of_instant(calendar_link(), clock, instant, &local), kStatusOk);
            vorlix::SplitJulianDate back;
            ASSERT_EQ(instant_of_local_time(calendar_link(), clock, local, &back), kStatusOk)
                << "mode " << clock.mode << " step " << k;
            vorlix::CalendarDateTime again;
            ASSERT_EQ(local_time_of_instant(calendar_link(), clock, back, &again), kStatusOk);
            // again is the reading of the recovered instant; it may sit at most 4e-11 days after
            // the requested reading and never before it, so the inverse returns the earliest
            // instant that reaches the reading.
            const double ahead = calendar_api().days_between(utc(again), utc(local));
            EXPECT_GE(ahead, 0.0) << "mode " << clock.mode << " step " << k;
            EXPECT_LE(ahead, 4e-11) << "mode " << clock.mode << " step " << k;
            largest_gap =
                std::fmax(largest_gap, std::fabs(calendar_api().days_between(back, instant)));
        }
    }
    // 1e-9 days is about 86 microseconds; the message converts the gap to seconds.
    EXPECT_LT(largest_gap, 1e-9) << "largest gap " << largest_gap * 86400.0 << " s";
}

// Rounding in the offset arithmetic must not make a whole hour read back as a hair before it
// (the hour before, for a chart): every hour of a month on zone and mean time.
TEST(ChartClock, WholeHoursReadBackAsThemselves) {
    // Apparent time is left out here; only zone and mean time are held to exact whole hours.
    const ClockSpec clocks[] = {{0, 0.0}, {1, 2.0}, {1, -1.3}};
    for (const ClockSpec& clock : clocks) {
        int early = 0;
        for (int day = 1; day <= 28; ++day) {
            for (int hour = 0; hour < 24; ++hour) {
                const vorlix::CalendarDateTime local = civil(1984, 10, day, hour);
                vorlix::SplitJulianDate instant;
                ASSERT_EQ(instant_of_local_time(calendar_link(), clock, local, &instant),
                          kStatusOk);
                vorlix::CalendarDateTime back;
                ASSERT_EQ(local_time_of_instant(calendar_link(), clock, instant, &back),
                          kStatusOk);
                // A reading of 09:59:59.999 for 10:00 shows up as the wrong hour, and one of 23:59
                // for midnight as the wrong day; both count as early.
                early += back.hour != hour || back.day != day;
            }
        }
        EXPECT_EQ(early, 0) << "mode " << clock.mode << " longitude " << clock.value;
    }
}

// Hour 47 on 28 February 2020 carries a day and 23 hours, landing on the leap day at 23:30.
TEST(ChartClock, InverseNormalizesTheReading) {
    vorlix::SplitJulianDate a;
    vorlix::SplitJulianDate b;
    ASSERT_EQ(instant_of_local_time(calendar_link(), {0, 0.0}, civil(2020, 2, 28, 47, 30), &a),
              kStatusOk);
    ASSERT_EQ(instant_of_local_time(calendar_link(), {0, 0.0}, civil(2020, 2, 29, 23, 30), &b),
              kStatusOk);
    // The unnormalized and normalized readings must give the very same instant, not merely a close
    // one.
    EXPECT_EQ(calendar_api().days_between(a, b), 0.0);
    // Under the UTC+8 zone 23:30 local is 15:30 UTC.
    EXPECT_NEAR(calendar_api().days_between(b, utc(civil(2020, 2, 29, 15, 30))), 0.0, 1e-12);
}

// A calendar whose apparent-time operations are replaced, to drive the inverse's refinement.
struct FakeApparent {
    static inline double inverse_error = 0.0;  // added to the true inverse
    static inline bool frozen = false;         // forward conversion returns frozen_value
    static inline vorlix::SplitJulianDate frozen_value{};

    // When frozen, ignores its input and reports the fixed value with status 0, so the forward
    // reading can be held short of any request.
    static std::int32_t forward(void* context, vorlix::SplitJulianDate mean, double longitude,
                                vorlix::SplitJulianDate* out) {
        if (frozen) {
            *out = frozen_value;
            return 0;
        }
        return calendar_api().apparent_from_instant(context, mean, longitude, out);
    }
    // Keeps the real status but shifts the result by inverse_error days, handing the refinement a
    // first guess that is early (negative) or late (positive).
    static std::int32_t inverse(void* context, vorlix::SplitJulianDate apparent, double longitude,
                                vorlix::SplitJulianDate* out) {
        const std::int32_t status =
            calendar_api().instant_from_apparent(context, apparent, longitude, out);
        *out = calendar_api().add_days(*out, inverse_error);
        return status;
    }
    // The table is a function-local static copied from calendar_api once, on the first call, and
    // kept alive for the returned link's pointer. Every call rewrites the shared static state, so
    // each call reconfigures all links handed out earlier; tests use one at a time.
    static CalendarLink link(double error, bool freeze = false,
                             vorlix::SplitJulianDate frozen_at = {}) {
        static vorlix::CalendarApi table = calendar_api();
        table.apparent_from_instant = &forward;
        table.instant_from_apparent = &inverse;
        inverse_error = error;
        frozen = freeze;
        frozen_value = frozen_at;
        // The fixture's context is reused so the replaced functions delegate to the same calendar.
        return CalendarLink{&table, calendar_link().context};
    }
};

// exact comes from an error-free inverse; refined starts from a guess 3e-11 days early, which the
// refinement must carry forward to the earliest instant whose reading reaches the request.
TEST(ChartClock, ApparentInverseMovesAnEarlyGuessToTheEarliestInstant) {
    const ClockSpec clock{2, 1.9};
    const vorlix::CalendarDateTime requested = civil(1987, 7, 14, 10, 35, 12.5);
    vorlix::SplitJulianDate exact;
    ASSERT_EQ(instant_of_local_time(FakeApparent::link(0.0), clock, requested, &exact), kStatusOk);
    vorlix::SplitJulianDate refined;
    ASSERT_EQ(instant_of_local_time(FakeApparent::link(-3e-11), clock, requested, &refined),
              kStatusOk);
    vorlix::CalendarDateTime reading;
    // The reading is taken with the unmodified link, so the result is checked against the real
    // apparent-time conversion.
    ASSERT_EQ(local_time_of_instant(calendar_link(), clock, refined, &reading), kStatusOk);
    const double ahead = calendar_api().days_between(utc(reading), utc(requested));
    EXPECT_GE(ahead, 0.0);
    EXPECT_LT(ahead, 1e-14) << "bisection should end next to the reading";
    // The refined instant must agree with the error-free one to within 2e-12 days.
    EXPECT_LT(std::fabs(calendar_api().days_between(refined, exact)), 2e-12);
}

// A first guess 1e-9 days off either way lies beyond what the refinement accepts, and a forward
// reading frozen 2e-11 days short can never reach the request; all three report
// kStatusClockNotConverged.
TEST(ChartClock, ApparentInverseReportsNonConvergence) {
    const ClockSpec clock{2, -0.7};
    const vorlix::CalendarDateTime requested = civil(2010, 3, 3, 3, 3, 3.0);
    vorlix::SplitJulianDate out{1.0, 2.0};
    EXPECT_EQ(instant_of_local_time(FakeApparent::link(-1e-9), clock, requested, &out),
              kStatusClockNotConverged)
        << "a first guess far off";
    EXPECT_EQ(instant_of_local_time(FakeApparent::link(1e-9), clock, requested, &out),
              kStatusClockNotConverged)
        << "a first guess far late";
    const auto stuck = calendar_api().add_days(utc(requested), -2e-11);
    EXPECT_EQ(instant_of_local_time(FakeApparent::link(0.0, true, stuck), clock, requested, &out),
              kStatusClockNotConverged)
        << "a reading that never reaches the request";
    // The {1.0, 2.0} preset shows that a failed inverse writes nothing.
    EXPECT_EQ(out.jd1, 1.0);
    EXPECT_EQ(out.jd2, 2.0);
}

// Moves through day, month and year boundaries with the Gregorian leap rules (2024 is a leap year,
// 2100 is not) and keeps minutes and fractional seconds.
TEST(AddHours, CarriesTheDateThroughTheCalendar) {
    struct Case {
        vorlix::CalendarDateTime from;
        int hours;
        vorlix::CalendarDateTime to;
        const char* label;
    } cases[] = {
        {civil(2023, 12, 31, 23, 30, 15.5), 1, civil(2024, 1, 1, 0, 30, 15.5), "into a new year"},
        {civil(2024, 3, 1, 0, 15), -1, civil(2024, 2, 29, 23, 15), "back into a leap day"},
        {civil(2100, 2, 28, 5), 24, civil(2100, 3, 1, 5), "2100 is no leap year"},
        {civil(2000, 1, 2, 1), -49, civil(1999, 12, 31, 0), "two days and an hour back"},
        {civil(2000, 1, 1, 22), 2, civil(2000, 1, 2, 0), "to midnight"},
        {civil(2000, 1, 1, 0), 0, civil(2000, 1, 1, 0), "no move"},
    };
    for (const Case& c : cases) {
        vorlix::CalendarDateTime to;
        ASSERT_EQ(add_hours(calendar_api(), c.from, c.hours, &to), kStatusOk) << c.label;
        EXPECT_TRUE(same_reading(to, c.to)) << c.label;
    }
    // Hours 24 and -1 in the source reading are rejected rather than normalized, and so is a
    // result past the last day of the calendar's range; the output keeps its sentinel.
    vorlix::CalendarDateTime untouched = civil(1999, 9, 9);
    EXPECT_EQ(add_hours(calendar_api(), civil(2000, 1, 1, 24), 1, &untouched),
              kStatusInvalidArgument);
    EXPECT_EQ(add_hours(calendar_api(), civil(2000, 1, 1, -1), 1, &untouched),
              kStatusInvalidArgument);
    EXPECT_EQ(add_hours(calendar_api(), civil(2400, 12, 31, 23), 1, &untouched),
              kStatusInvalidArgument)
        << "beyond the calendar's range";
    EXPECT_TRUE(same_reading(untouched, civil(1999, 9, 9)));
}

// In these cases mode 0 gives hours 23 and 0 the same segment 1; modes 1 and 2 split them into 3
// for 23:00 and 2 for 00:00; other hours give 0.
TEST(RatHourSegment, ByHourAndMode) {
    struct Case {
        int hour;
        int mode;
        int segment;
        const char* label;
    } cases[] = {
        {23, 0, 1, "late zi, mode 0"}, {0, 0, 1, "early zi, mode 0"}, {1, 0, 0, "chou, mode 0"},
        {23, 1, 3, "late zi, mode 1"}, {0, 1, 2, "early zi, mode 1"}, {23, 2, 3, "late zi, mode 2"},
        {0, 2, 2, "early zi, mode 2"}, {22, 2, 0, "hai, mode 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(rat_hour_segment(c.hour, c.mode), c.segment) << c.label;
}

// Without a clock (mode -1) the step starts from the given local reading. In modes 1 and 2
// midnight is a boundary, so 23:00 steps to 00:00 and 22:00 to 23:00; in mode 0 the zi hour runs
// 23:00 to 01:00 as one unit. Minutes are kept, as 02:40 back to 00:40 shows.
TEST(StepByDoubleHour, SplitsTheZiHourAtMidnightOutsideMode0) {
    struct Case {
        int mode;
        int direction;
        vorlix::CalendarDateTime from;
        vorlix::CalendarDateTime to;
        int segment;
        const char* label;
    } cases[] = {
        {1, 1, civil(2024, 2, 9, 23), civil(2024, 2, 10, 0), 2, "mode 1 from 23:00 one hour"},
        {1, 1, civil(2024, 2, 10, 0), civil(2024, 2, 10, 1), 0, "mode 1 from 00:00 one hour"},
        {1, 1, civil(2024, 2, 9, 22), civil(2024, 2, 9, 23), 3, "mode 1 from 22:00 one hour"},
        {1, 1, civil(2024, 2, 9, 21), civil(2024, 2, 9, 23), 3, "mode 1 from 21:00 two hours"},
        {2, -1, civil(2024, 2, 10, 1), civil(2024, 2, 10, 0), 2, "mode 2 back from 01:00"},
        {2, -1, civil(2024, 2, 10, 0), civil(2024, 2, 9, 23), 3, "mode 2 back from 00:00"},
        {2, -1, civil(2024, 2, 9, 23), civil(2024, 2, 9, 22), 0, "mode 2 back from 23:00"},
        {2, -1, civil(2024, 2, 10, 2, 40), civil(2024, 2, 10, 0, 40), 2, "mode 2 back from 02:40"},
        {0, 1, civil(2024, 2, 9, 23), civil(2024, 2, 10, 1), 0, "mode 0 from 23:00 two hours"},
        {0, 1, civil(2024, 2, 9, 21, 30), civil(2024, 2, 9, 23, 30), 1, "mode 0 into zi"},
        {0, -1, civil(2024, 2, 10, 0), civil(2024, 2, 9, 22), 0, "mode 0 back from 00:00"},
    };
    for (const Case& c : cases) {
        // The instant paired with the local reading comes from the fixture's cst helper.
        const auto instant = testing::cst(c.from);
        ClockMoment moment;
        ASSERT_EQ(step_by_double_hour(calendar_link(), instant, c.from, {-1, 0.0}, c.mode,
                                      c.direction, &moment),
                  kStatusOk)
            << c.label;
        EXPECT_TRUE(same_reading(moment.local_time, c.to)) << c.label;
        EXPECT_EQ(moment.segment, c.segment) << c.label;
        // With no clock the instant must move by exactly as many hours as the local reading did.
        EXPECT_NEAR(calendar_api().days_between(moment.instant, instant),
                    calendar_api().days_between(utc(c.to), utc(c.from)), 1e-12)
            << c.label << ": the instant moves by the same hours";
    }
}

// With a clock set, the local reading is derived from the instant and the local argument is
// ignored.
TEST(StepByDoubleHour, WithAClockReadsTheLocalTimeFromTheInstant) {
    // 15:00 UTC is 23:00 in the context's zone; the local time argument is not used.
    const auto instant = utc(civil(2024, 2, 9, 15));
    ClockMoment moment;
    ASSERT_EQ(step_by_double_hour(calendar_link(), instant, civil(1999, 1, 1, 5), {0, 0.0}, 1, 1,
                                  &moment),
              kStatusOk);
    // Mode 1 forward from 23:00 stops at midnight, early zi, segment 2, one hour later at 16:00
    // UTC.
    EXPECT_TRUE(same_reading(moment.local_time, civil(2024, 2, 10, 0)));
    EXPECT_EQ(moment.segment, 2);
    EXPECT_NEAR(calendar_api().days_between(moment.instant, utc(civil(2024, 2, 9, 16))), 0.0,
                1e-12);

    // Apparent time: the new instant is the earliest whose reading reaches the new local time.
    const ClockSpec apparent{2, 2.1};
    // Mode 0 stepping back under apparent time; the resulting instant is checked with the same [0,
    // 4e-11] day window as the inverse.
    ASSERT_EQ(step_by_double_hour(calendar_link(), instant, {}, apparent, 0, -1, &moment),
              kStatusOk);
    vorlix::CalendarDateTime reading;
    ASSERT_EQ(local_time_of_instant(calendar_link(), apparent, moment.instant, &reading),
              kStatusOk);
    const double ahead = calendar_api().days_between(utc(reading), utc(moment.local_time));
    EXPECT_GE(ahead, 0.0);
    EXPECT_LE(ahead, 4e-11);
}

// Direction must be 1 or -1, the rat-hour mode 0 to 2, and the clock either -1 or valid; segment 9
// checks that a rejection leaves the moment unwritten.
TEST(StepByDoubleHour, RejectsBadArguments) {
    const auto instant = utc(civil(2024, 2, 9, 15));
    const auto local = civil(2024, 2, 9, 23);
    struct Case {
        ClockSpec clock;
        int mode;
        int direction;
        const char* label;
    } cases[] = {
        {{-1, 0.0}, 0, 0, "direction 0"},     {{-1, 0.0}, 0, 2, "direction 2"},
        {{-1, 0.0}, 3, 1, "rat-hour mode 3"}, {{-1, 0.0}, -1, 1, "rat-hour mode -1"},
        {{1, kNaN}, 0, 1, "clock at NaN"},    {{5, 0.0}, 0, 1, "clock mode 5"},
    };
    for (const Case& c : cases) {
        ClockMoment moment;
        moment.segment = 9;
        EXPECT_EQ(step_by_double_hour(calendar_link(), instant, local, c.clock, c.mode, c.direction,
                                      &moment),
                  kStatusInvalidArgument)
            << c.label;
        EXPECT_EQ(moment.segment, 9) << c.label;
    }
}

// 16:45 UTC on 28 February 2024 is 00:45 on the leap day in UTC+8. Without a clock or in zone time
// a day forward gives 1 March; in mean time at 90 degrees east the instant reads 22:45 on 28
// February, so a day back gives 22:45 on 27 February.
TEST(StepByDay, MovesOneDayEitherWay) {
    const auto instant = utc(civil(2024, 2, 28, 16, 45));
    const auto local = civil(2024, 2, 29, 0, 45);
    struct Case {
        ClockSpec clock;
        int direction;
        vorlix::CalendarDateTime to;
        const char* label;
    } cases[] = {
        {{-1, 0.0}, 1, civil(2024, 3, 1, 0, 45), "forward without a clock"},
        {{-1, 0.0}, -1, civil(2024, 2, 28, 0, 45), "back without a clock"},
        {{0, 0.0}, 1, civil(2024, 3, 1, 0, 45), "forward in zone time"},
        {{1, kPi / 2}, -1, civil(2024, 2, 27, 22, 45), "back in mean time"},
    };
    for (const Case& c : cases) {
        ClockMoment moment;
        ASSERT_EQ(step_by_day(calendar_link(), instant, local, c.clock, c.direction, &moment),
                  kStatusOk)
            << c.label;
        EXPECT_TRUE(same_reading(moment.local_time, c.to)) << c.label;
        EXPECT_EQ(moment.segment, 0) << c.label;
        // The instant always moves by exactly one day in the given direction, whichever clock
        // reads it.
        EXPECT_NEAR(calendar_api().days_between(moment.instant, instant), c.direction, 1e-12)
            << c.label;
    }
    ClockMoment moment;
    // Rejects direction 0, a NaN instant, and a step past 31 December 2400, the calendar's last
    // day.
    EXPECT_EQ(step_by_day(calendar_link(), instant, local, {-1, 0.0}, 0, &moment),
              kStatusInvalidArgument);
    EXPECT_EQ(step_by_day(calendar_link(), {kNaN, 0.0}, local, {-1, 0.0}, 1, &moment),
              kStatusInvalidArgument);
    EXPECT_EQ(step_by_day(calendar_link(), utc(civil(2400, 12, 31, 12)), civil(2400, 12, 31, 12),
                          {-1, 0.0}, 1, &moment),
              kStatusInvalidArgument)
        << "past the calendar's last day";
}

}  // namespace
}  // namespace vorlix::ziwei
