// Year, month, day and hour pillars, and the three rat-hour modes.

#include <gtest/gtest.h>

#include <cmath>

#include "calendar_test_support.hpp"

namespace vorlix::chinese_calendar::testing {
namespace {

// Packs the stem into the high four bits and the branch into the low four, the form the pillar
// fields are compared in; pillar(4, 6) is 70.
constexpr std::uint8_t pillar(int stem, int branch) {
    return static_cast<std::uint8_t>(16 * stem + branch);
}

// Pillars of a China Standard Time reading (instant and local time agree).
PillarsRecord pillars_at(const CalendarDateTime& cst, int rat_hour_mode) {
    PillarsRecord out;
    // The record goes through init_pillars before four_pillars_of fills it, in the same order as
    // in the other lookups.
    api().init_pillars(&out);
    // The same CST reading serves as the instant and as local time, so the solar terms and the
    // clock hour are taken from one moment.
    EXPECT_EQ(api().four_pillars_of(&shared_context(), cst_instant(cst), cst, rat_hour_mode, &out),
              kCalendarOk);
    return out;
}

TEST(FourPillars, DayPillarsOfKnownDates) {
    struct Case {
        CalendarDateTime date;
        std::uint8_t day;
        const char* label;
    };
    // Days step one place a day through the 60-day cycle, so 2000-01-01 at index 54 (stem 54 mod
    // 10 = 4, branch 54 mod 12 = 6) fixes the rest: 1600 gives index -3, that is 57, stem 7 and
    // branch 9, and 2400 gives 111 mod 60 = 51, stem 1 and branch 3.
    const Case cases[] = {
        {civil(2000, 1, 1, 12), pillar(4, 6), "2000-01-01 is wu-wu, cycle index 54"},
        {civil(2000, 1, 2, 12), pillar(5, 7), "the next day is ji-wei"},
        {civil(1949, 10, 1, 12), pillar(0, 0), "1949-10-01 is jia-zi"},
        {civil(2024, 2, 10, 12), pillar(0, 4), "2024-02-10 is jia-chen"},
        // 400 Gregorian years are 146097 days, 57 mod 60.
        {civil(1600, 1, 1, 12), pillar(7, 9), "1600-01-01: index 54 - 57, xin-you"},
        {civil(2400, 1, 1, 12), pillar(1, 3), "2400-01-01: index 54 + 57, yi-mao"},
    };
    // Noon with mode 0; in the cases below the rat-hour modes differ only near 23:00.
    for (const Case& c : cases) EXPECT_EQ(pillars_at(c.date, 0).day, c.day) << c.label;
}

TEST(FourPillars, YearAndMonthChangeAtTheJie) {
    // The tables give lichun 2024 at 2024-02-04 16:26:53 CST and xiaohan 2024 at
    // 2024-01-06 04:49:09 CST; the calendar agrees within a minute, so five minutes either side
    // lie safely on each side.
    struct Case {
        CalendarDateTime cst;
        std::uint8_t year, month;
        const char* label;
    };
    // The year pillar turns at lichun and the month pillar at each jie, not at the civil or the
    // lunar new year; the 1 January case still reads the gui-mao year.
    const Case cases[] = {
        {civil(2024, 2, 4, 16, 21, 53), pillar(9, 3), pillar(1, 1),
         "before lichun: gui-mao, yi-chou"},
        {civil(2024, 2, 4, 16, 31, 53), pillar(0, 4), pillar(2, 2),
         "after lichun: jia-chen, bing-yin"},
        {civil(2024, 1, 6, 4, 44, 9), pillar(9, 3), pillar(0, 0), "before xiaohan: jia-zi month"},
        {civil(2024, 1, 6, 4, 54, 9), pillar(9, 3), pillar(1, 1), "after xiaohan: yi-chou month"},
        {civil(2024, 1, 1, 0, 0, 0), pillar(9, 3), pillar(0, 0),
         "civil new year keeps the solar year"},
        {civil(1984, 2, 5, 12), pillar(0, 0), pillar(2, 2),
         "1984 is jia-zi, its yin month bing-yin"},
        {civil(2025, 8, 15, 12), pillar(1, 5), pillar(0, 8), "yi-si year, after liqiu: jia-shen"},
    };
    for (const Case& c : cases) {
        const PillarsRecord p = pillars_at(c.cst, 0);
        EXPECT_EQ(p.year, c.year) << c.label;
        EXPECT_EQ(p.month, c.month) << c.label;
    }
}

TEST(FourPillars, HourPillarsAndRatHourModes) {
    // 2000-01-01 is wu-wu (zi hour ren-zi); 2000-01-02 is ji-wei (zi hour jia-zi).
    struct Case {
        CalendarDateTime local;
        int mode;
        std::uint8_t day, hour;
        const char* label;
    };
    // Hour stems follow from the day: wu-wu's zi hour is ren-zi (8, 0), and each two-hour branch
    // adds one to stem and branch, so 12:59 is (8 + 6) mod 10 = 4 with branch 6, and 22:30 is (9,
    // 11).
    const Case cases[] = {
        {civil(2000, 1, 1, 0, 30), 0, pillar(4, 6), pillar(8, 0), "00:30 mode 0: own zi hour"},
        {civil(2000, 1, 1, 0, 30), 1, pillar(4, 6), pillar(8, 0), "00:30 mode 1: own zi hour"},
        {civil(2000, 1, 1, 0, 30), 2, pillar(4, 6), pillar(8, 0), "00:30 mode 2: own zi hour"},
        {civil(2000, 1, 1, 1, 0), 0, pillar(4, 6), pillar(9, 1), "01:00 starts gui-chou"},
        {civil(2000, 1, 1, 12, 59, 59.9), 0, pillar(4, 6), pillar(4, 6), "12:59 is wu-wu hour"},
        {civil(2000, 1, 1, 22, 30), 0, pillar(4, 6), pillar(9, 11), "22:30 is gui-hai"},
        {civil(2000, 1, 1, 23, 0), 0, pillar(5, 7), pillar(0, 0), "23:00 mode 0: next day, its zi"},
        {civil(2000, 1, 1, 23, 30), 1, pillar(4, 6), pillar(0, 0),
         "23:30 mode 1: day stays, next zi"},
        {civil(2000, 1, 1, 23, 30), 2, pillar(4, 6), pillar(8, 0),
         "23:30 mode 2: day stays, own zi"},
        {civil(2000, 1, 2, 0, 10), 2, pillar(5, 7), pillar(0, 0),
         "after midnight every mode agrees"},
    };
    for (const Case& c : cases) {
        const PillarsRecord p = pillars_at(c.local, c.mode);
        EXPECT_EQ(p.day, c.day) << c.label;
        EXPECT_EQ(p.hour, c.hour) << c.label;
    }
}

TEST(FourPillars, RejectsBadArgumentsAndLeavesTheOutputAlone) {
    const CalendarDateTime noon = civil(2000, 1, 1, 12);
    const SplitJulianDate instant = cst_instant(noon);
    struct Case {
        SplitJulianDate instant;
        CalendarDateTime local;
        int mode;
        const char* label;
    };
    // The modes 3 and -1, an unnormalized hour, an impossible date, an instant one day before
    // 1600-01-01 00:00 and a NaN instant must each be refused.
    const Case cases[] = {
        {instant, noon, 3, "rat-hour mode 3"},
        {instant, noon, -1, "rat-hour mode -1"},
        {instant, civil(2000, 1, 1, 24), 0, "hour 24 is not normalized"},
        {instant, civil(2000, 2, 30, 1), 0, "impossible date"},
        {SplitJulianDate{2305446.5, 0.0}, noon, 0, "instant before 1600"},
        {SplitJulianDate{std::nan(""), 0.0}, noon, 0, "NaN instant"},
    };
    for (const Case& c : cases) {
        // Nonzero markers: any write to the record before the refusal would change year from 1 or
        // hour from 4.
        PillarsRecord out{1, 2, 3, 4};
        EXPECT_EQ(api().four_pillars_of(&shared_context(), c.instant, c.local, c.mode, &out),
                  kCalendarInvalidArgument)
            << c.label;
        EXPECT_EQ(out.year, 1) << c.label;
        EXPECT_EQ(out.hour, 4) << c.label;
    }
}

}  // namespace
}  // namespace vorlix::chinese_calendar::testing
