/*
 * Exercises the step from a birth instant to chart facts. leap_adjustment maps a lunar date to the
 * month a chart uses. facts_from_instant turns an instant and its civil reading into lunar date,
 * effective month, solar and lunar pillars and anchors. day_count_from_previous_jie counts days
 * since the last jie. Most cases call the real calendar through calendar_link(), while
 * FakeCalendar swaps single functions of a copied CalendarApi table to force answers the real
 * calendar never gives. Failing calls are checked to leave their outputs alone by presetting
 * sentinel values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "calendar_link_fixture.hpp"
#include "engine/moments/birth_from_instant.hpp"
#include "engine/moments/calendar_dates.hpp"
#include "engine/moments/leap_adjustment.hpp"
#include "engine/natal/anchors.hpp"

namespace vorlix::ziwei {
namespace {

using testing::calendar_api;
using testing::calendar_link;
using testing::civil;
using testing::cst;

// The tables below pass this for a reading without a clock; cases passing {0, 0.0} instead read
// through the zone clock, as the "zone clock" row of the day-count table names it.
constexpr ClockSpec kNoClock{-1, 0.0};

// Strategy 2 keeps a leap month on days 1 to 15 and moves it one month on from day 16, strategy 1
// always moves it and strategy 0 never does. Moving out of month 12 wraps to month 1 of the next
// year, and name code 2 adds one more year: leap month 12 of 1984, day 20, strategy 1 goes to 1985
// month 1 and then to 1986.
TEST(LeapAdjustment, MovesLeapMonthsByStrategy) {
    struct Case {
        int year, month, day, leap, name, strategy;
        int effective_year, effective_month;
        const char* label;
    } cases[] = {
        {2020, 4, 15, 1, 1, 2, 2020, 4, "strategy 2 keeps a leap month up to day 15"},
        {2020, 4, 16, 1, 1, 2, 2020, 5, "strategy 2 moves a leap month from day 16"},
        {2020, 4, 1, 1, 1, 1, 2020, 5, "strategy 1 always moves"},
        {2020, 4, 30, 1, 1, 0, 2020, 4, "strategy 0 never moves"},
        {2020, 4, 20, 0, 0, 1, 2020, 4, "a regular month never moves"},
        {1984, 12, 16, 1, 1, 2, 1985, 1, "a leap twelfth month becomes month 1 of the next year"},
        {1984, 12, 15, 1, 1, 2, 1984, 12, "a leap twelfth month's day 15 stays"},
        {1984, 13, 3, 0, 0, 2, 1984, 12, "month 13 counts as 12"},
        {1984, 5, 20, 1, 2, 2, 1985, 6, "month-name code 2 advances the year once more"},
        {1984, 12, 20, 1, 2, 1, 1986, 1, "code 2 in a twelfth month: two years on"},
        {2147483646, 12, 1, 1, 0, 1, 2147483647, 1, "the last year"},
    };
    for (const Case& c : cases) {
        EffectiveLunarMonth out;
        ASSERT_EQ(leap_adjustment(c.year, c.month, c.day, c.leap, c.name, c.strategy, &out),
                  kStatusOk)
            << c.label;
        EXPECT_EQ(out.year, c.effective_year) << c.label;
        EXPECT_EQ(out.month, c.effective_month) << c.label;
    }
}

// Valid ranges are month 1 to 13, day 1 to 30, leap flag 0 or 1, name code not negative and
// strategy 0 to 2. A move out of month 12 in year 2147483647 would pass the largest int, so it
// must fail rather than wrap.
TEST(LeapAdjustment, RejectsArgumentsOutOfRange) {
    struct Case {
        int year, month, day, leap, name, strategy;
        const char* label;
    } cases[] = {
        {2000, 0, 1, 0, 0, 0, "month 0"},
        {2000, 14, 1, 0, 0, 0, "month 14"},
        {2000, 1, 0, 0, 0, 0, "day 0"},
        {2000, 1, 31, 0, 0, 0, "day 31"},
        {2000, 1, 1, 2, 0, 0, "leap flag 2"},
        {2000, 1, 1, 0, -1, 0, "month name -1"},
        {2000, 1, 1, 0, 0, 3, "strategy 3"},
        {2147483647, 12, 20, 1, 0, 1, "a year beyond 2147483647"},
    };
    for (const Case& c : cases) {
        // Preset {7, 7} shows that a rejected call does not write into out.
        EffectiveLunarMonth out{7, 7};
        EXPECT_EQ(leap_adjustment(c.year, c.month, c.day, c.leap, c.name, c.strategy, &out),
                  kStatusInvalidArgument)
            << c.label;
        EXPECT_EQ(out.year, 7) << c.label;
    }
}

// Plain casts with no range check, so tables can write p(0, 4) for jia-chen.
Pillar p(int stem, int branch) {
    return Pillar{static_cast<Stem>(stem), static_cast<Branch>(branch)};
}

// Every other field keeps its BirthOptions default, which lets the reject test make exactly one
// field bad.
BirthOptions options_with(int rat_hour_mode, int leap_month_strategy) {
    BirthOptions options;
    options.rat_hour_mode = rat_hour_mode;
    options.leap_month_strategy = static_cast<std::uint8_t>(leap_month_strategy);
    return options;
}

// Moments in China Standard Time, read without a clock, with their facts worked out from the
// published tables (new year 2024-02-10, lichun 2024-02-04 16:27, xiaohan 2024-01-06, leap
// fourth month of 2020 from 2020-05-23) and the day cycle (2000-01-01 is wu-wu).
TEST(FactsFromInstant, MomentsWithKnownFacts) {
    // clang-format off
    struct Case {
        vorlix::CalendarDateTime local;
        // At 2024-02-09 23:30, mode 0 moves the whole date to the next day, giving lunar 1/1 and
        // day jia-chen. Modes 1 and 2 keep lunar 12/30 and day gui-mao, mode 1 taking the next
        // day's zi hour jia-zi p(0, 0) and mode 2 its own ren-zi p(8, 0). With lichun on 02-04 as
        // day 1, 02-10 counts 7 and 02-09 counts 6.
        int rat_hour_mode, strategy;
        int lunar_year, lunar_month, lunar_day, leap;
        int effective_year, effective_month, day_count;
        // In every row day and hour agree between the two sets; year and month differ where the
        // jie-based ones differ from the effective lunar ones. On the evening of lichun 2024 the
        // solar year is already jia-chen p(0, 4) while the lunar year is still gui-mao p(9, 3).
        FourPillars solar, lunar;
        const char* label;
    } cases[] = {
        {civil(2024, 2, 10, 12), 0, 2, 2024, 1, 1, 0, 2024, 1, 7,
         {p(0, 4), p(2, 2), p(0, 4), p(6, 6)}, {p(0, 4), p(2, 2), p(0, 4), p(6, 6)},
         "new year's day 2024 at noon"},
        {civil(2024, 2, 4, 20), 0, 2, 2023, 12, 25, 0, 2023, 12, 1,
         {p(0, 4), p(2, 2), p(4, 10), p(8, 10)}, {p(9, 3), p(1, 1), p(4, 10), p(8, 10)},
         "the evening of lichun: its own day counts 1"},
        {civil(2024, 2, 4, 10), 0, 2, 2023, 12, 25, 0, 2023, 12, 30,
         {p(9, 3), p(1, 1), p(4, 10), p(3, 5)}, {p(9, 3), p(1, 1), p(4, 10), p(3, 5)},
         "the morning of lichun, still under xiaohan"},
        {civil(2024, 2, 9, 23, 30), 0, 2, 2024, 1, 1, 0, 2024, 1, 7,
         {p(0, 4), p(2, 2), p(0, 4), p(0, 0)}, {p(0, 4), p(2, 2), p(0, 4), p(0, 0)},
         "23:30 in rat-hour mode 0 belongs to the next day"},
        {civil(2024, 2, 9, 23, 30), 1, 2, 2023, 12, 30, 0, 2023, 12, 6,
         {p(0, 4), p(2, 2), p(9, 3), p(0, 0)}, {p(9, 3), p(1, 1), p(9, 3), p(0, 0)},
         "23:30 in mode 1 keeps its day, next day's zi hour"},
        {civil(2024, 2, 9, 23, 30), 2, 2, 2023, 12, 30, 0, 2023, 12, 6,
         {p(0, 4), p(2, 2), p(9, 3), p(8, 0)}, {p(9, 3), p(1, 1), p(9, 3), p(8, 0)},
         "23:30 in mode 2 keeps its day and its own zi hour"},
        {civil(2020, 6, 6, 12), 0, 2, 2020, 4, 15, 1, 2020, 4, 0,
         {p(6, 0), p(8, 6), p(6, 4), p(8, 6)}, {p(6, 0), p(7, 5), p(6, 4), p(8, 6)},
         "leap fourth month, day 15, strategy 2"},
        {civil(2020, 6, 7, 12), 0, 2, 2020, 4, 16, 1, 2020, 5, 0,
         {p(6, 0), p(8, 6), p(7, 5), p(0, 6)}, {p(6, 0), p(8, 6), p(7, 5), p(0, 6)},
         "leap fourth month, day 16, strategy 2"},
        {civil(2020, 6, 6, 12), 0, 1, 2020, 4, 15, 1, 2020, 5, 0,
         {p(6, 0), p(8, 6), p(6, 4), p(8, 6)}, {p(6, 0), p(8, 6), p(6, 4), p(8, 6)},
         "leap fourth month under strategy 1: the fifth month's pillar"},
        {civil(2020, 6, 7, 12), 0, 0, 2020, 4, 16, 1, 2020, 4, 0,
         {p(6, 0), p(8, 6), p(7, 5), p(0, 6)}, {p(6, 0), p(7, 5), p(7, 5), p(0, 6)},
         "leap fourth month under strategy 0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        BirthRecord record;
        // cst() reads the civil time as China Standard Time to get the instant, and the same civil
        // value is passed as the local reading.
        ASSERT_EQ(facts_from_instant(calendar_link(), cst(c.local), c.local, 1,
                                     options_with(c.rat_hour_mode, c.strategy), kNoClock, &record),
                  kStatusOk)
            << c.label;
        const BirthFacts& f = record.facts;
        EXPECT_EQ(f.lunar.lunar_year, c.lunar_year) << c.label;
        EXPECT_EQ(f.lunar.second_year_number, c.lunar_year) << c.label;
        EXPECT_EQ(f.lunar.lunar_month, c.lunar_month) << c.label;
        EXPECT_EQ(f.lunar.lunar_day, c.lunar_day) << c.label;
        EXPECT_EQ(f.lunar.lunar_is_leap, c.leap) << c.label;
        EXPECT_EQ(f.lunar.lunar_month_name, c.leap) << c.label;
        EXPECT_EQ(f.effective_lunar_year, c.effective_year) << c.label;
        EXPECT_EQ(f.effective_lunar_month, c.effective_month) << c.label;
        // A day_count of 0 in a row skips this check.
        if (c.day_count != 0) {
            EXPECT_EQ(f.solar_day_from_previous_jie, c.day_count) << c.label;
        }
        EXPECT_EQ(f.solar_pillars, c.solar) << c.label;
        EXPECT_EQ(f.lunar_pillars, c.lunar) << c.label;
        EXPECT_EQ(f.gender, 1) << c.label;
        EXPECT_EQ(record.leap_month_strategy, c.strategy) << c.label;
        // Anchors are recomputed from the returned facts, so the record's input and body must
        // agree with the facts it reports.
        ChartInput input;
        Branch body = 0;
        ASSERT_EQ(compute_anchors(f, 1, 1, 1, 0, &input, &body), kStatusOk) << c.label;
        EXPECT_EQ(record.input, input) << c.label;
        EXPECT_EQ(record.body, body) << c.label;
    }
}

// Births a few seconds either side of a jie, and of local midnight, take the calendar's pillars
// for their exact instant; the jie's own day counts 1.
TEST(FactsFromInstant, BoundariesFollowTheCalendarsPillars) {
    const vorlix::CalendarApi& api = calendar_api();
    // The 0.01-second pair puts births within a hundredth of a second of each boundary.
    const double offsets_seconds[] = {-30.0, -0.01, 0.01, 30.0};
    // Every seventh year from 1901 to 2099 gives 29 years, and the probe month runs through 5 to
    // 11 as year % 7 changes, so different jie are hit.
    for (int year = 1901; year <= 2099; year += 7) {
        for (int rat_hour_mode = 0; rat_hour_mode <= 2; ++rat_hour_mode) {
            vorlix::SolarTermRecord jie;
            ASSERT_EQ(
                api.previous_jie(calendar_link().context, cst(civil(year, 5 + year % 7, 3)), &jie),
                kStatusOk);
            vorlix::CalendarDateTime jie_local;
            // The jie's local day and hour, read through the zone clock, decide below whether a
            // birth shares the jie's day.
            ASSERT_EQ(local_time_of_instant(calendar_link(), {0, 0.0}, jie.instant, &jie_local),
                      kStatusOk);
            // Midnight at the start of the jie's local day, turned back into an instant by cst(),
            // is the second anchor.
            vorlix::CalendarDateTime midnight = jie_local;
            midnight.hour = midnight.minute = 0;
            midnight.second = 0.0;
            const vorlix::SplitJulianDate anchors[] = {jie.instant, cst(midnight)};
            for (const auto& anchor : anchors) {
                for (double offset : offsets_seconds) {
                    // add_days takes days, so 0.01 seconds becomes about 1.16e-7 of a day.
                    const auto instant = api.add_days(anchor, offset / 86400.0);
                    vorlix::CalendarDateTime local;
                    ASSERT_EQ(local_time_of_instant(calendar_link(), {0, 0.0}, instant, &local),
                              kStatusOk);
                    BirthRecord record;
                    ASSERT_EQ(facts_from_instant(calendar_link(), instant, local, 0,
                                                 options_with(rat_hour_mode, 2), {0, 0.0}, &record),
                              kStatusOk);
                    vorlix::PillarsRecord packed;
                    ASSERT_EQ(api.four_pillars_of(calendar_link().context, instant, local,
                                                  rat_hour_mode, &packed),
                              kStatusOk);
                    // Each packed byte holds the stem in its high nibble and the branch in its low
                    // nibble.
                    const std::uint8_t bytes[4] = {packed.year, packed.month, packed.day,
                                                   packed.hour};
                    for (int i = 0; i < 4; ++i) {
                        EXPECT_EQ(record.facts.solar_pillars[i], p(bytes[i] >> 4, bytes[i] & 0x0F))
                            << year << " pillar " << i << " offset " << offset;
                    }
                    // A non-negative days_between(instant, jie.instant) is read as a birth at or
                    // after the jie.
                    const bool after_jie = api.days_between(instant, jie.instant) >= 0.0;
                    // Mode 0 moves hour 23 to the next day, so a mode-0 jie at 23:xx is left out
                    // of the day-1 check.
                    const bool same_day =
                        local.day == jie_local.day && !(rat_hour_mode == 0 && jie_local.hour == 23);
                    // Day 1 is expected only around the jie anchor itself, at or after the jie and
                    // on its day; midnight anchors are not checked for it.
                    if (anchor.jd1 == jie.instant.jd1 && anchor.jd2 == jie.instant.jd2 &&
                        after_jie && same_day) {
                        EXPECT_EQ(record.facts.solar_day_from_previous_jie, 1)
                            << year << " offset " << offset;
                    }
                    // A birth just before the jie still counts from the jie before, so its count
                    // is near a whole solar month.
                    if (!after_jie) {
                        EXPECT_GE(record.facts.solar_day_from_previous_jie, 29)
                            << year << " offset " << offset << ": counted from the jie before";
                    }
                }
            }
        }
    }
}

// Lichun at 16:27 is day 1, so these rows fix how hour 23 shifts across the day line: 23:30 on the
// jie's day is day 2 in mode 0 but day 1 in mode 1.
TEST(DayCountFromPreviousJie, HourTwentyThreeCountsAsTheNextDayInMode0) {
    // Lichun 2024 falls at 16:27 CST on 2024-02-04.
    struct Case {
        vorlix::CalendarDateTime local;
        int rat_hour_mode;
        ClockSpec clock;
        int count;
        const char* label;
    } cases[] = {
        {civil(2024, 2, 4, 16, 30), 0, kNoClock, 1, "minutes after the jie"},
        {civil(2024, 2, 4, 23, 30), 0, kNoClock, 2, "23:30 of the jie's day, mode 0"},
        {civil(2024, 2, 4, 23, 30), 1, kNoClock, 1, "23:30 of the jie's day, mode 1"},
        {civil(2024, 2, 5, 0, 30), 2, kNoClock, 2, "the next morning"},
        {civil(2024, 2, 5, 0, 30), 2, {0, 0.0}, 2, "the next morning, zone clock"},
        {civil(2024, 3, 5, 10, 20), 0, kNoClock, 31, "two minutes before jingzhe"},
    };
    // The last row is still counted from lichun: 02-04 is day 1, 02-29 is day 26 in the leap year
    // 2024, and 03-05 is day 31.
    for (const Case& c : cases) {
        std::uint16_t count = 0;
        ASSERT_EQ(day_count_from_previous_jie(calendar_link(), cst(c.local), c.local,
                                              c.rat_hour_mode, c.clock, &count),
                  kStatusOk)
            << c.label;
        EXPECT_EQ(count, c.count) << c.label;
    }
}

// A calendar whose lunar date or pillars are replaced by fixed answers.
struct FakeCalendar {
    // Answers handed back by the fakes; a test sets them before calling through a faked link.
    static inline vorlix::LunarDateRecord lunar{};
    static inline vorlix::PillarsRecord pillars{};

    static std::int32_t lunar_date_of(void*, const vorlix::CivilRequest*,
                                      vorlix::LunarDateRecord* out) {
        *out = lunar;
        return 0;
    }
    static std::int32_t four_pillars_of(void*, vorlix::SplitJulianDate, vorlix::CalendarDateTime,
                                        std::int32_t, vorlix::PillarsRecord* out) {
        *out = pillars;
        return 0;
    }
    // Copies the real function table into one function-local static and swaps in the chosen fakes,
    // keeping the real context. Every returned link points at that same table, so a later call
    // with other flags changes what earlier links reach.
    static CalendarLink link(bool fake_lunar, bool fake_pillars) {
        static vorlix::CalendarApi table;
        table = calendar_api();
        if (fake_lunar) table.lunar_date_of = &lunar_date_of;
        if (fake_pillars) table.four_pillars_of = &four_pillars_of;
        return CalendarLink{&table, calendar_link().context};
    }
};

TEST(FactsFromInstant, LeapTwelfthMonthMovesIntoTheNextYear) {
    // Only the lunar date is faked, reported as a leap twelfth month of 2033; instant and pillars
    // still come from the real calendar, and strategy 2 moves the date into month 1 of 2034.
    FakeCalendar::lunar = vorlix::LunarDateRecord{2033, 2033, 12, 20, 1, 1, 29};
    const auto local = civil(2034, 2, 8, 9);
    BirthRecord record;
    ASSERT_EQ(facts_from_instant(FakeCalendar::link(true, false), cst(local), local, 0,
                                 options_with(0, 2), kNoClock, &record),
              kStatusOk);
    // The effective year and month must carry into the lunar year and month pillars checked below,
    // not the reported 2033 twelfth month.
    EXPECT_EQ(record.facts.effective_lunar_year, 2034);
    EXPECT_EQ(record.facts.effective_lunar_month, 1);
    // Jia-yin year (2034), first month bing-yin.
    EXPECT_EQ(record.facts.lunar_pillars[kYearPillar], p(0, 2));
    EXPECT_EQ(record.facts.lunar_pillars[kMonthPillar], p(2, 2));
}

TEST(FactsFromInstant, RejectsBadArgumentsAndBadCalendarAnswers) {
    const auto local = civil(2024, 2, 10, 12);
    const auto instant = cst(local);
    struct Case {
        CalendarLink link;
        std::uint8_t gender;
        BirthOptions options;
        vorlix::PillarsRecord pillars;
        EngineStatus status;
        const char* label;
    };
    BirthOptions bad_boundary;
    bad_boundary.sihua_boundary = 2;
    BirthOptions bad_chart_mode;
    bad_chart_mode.chart_mode = 3;
    // Year and day jia-chen, month bing-yin, hour geng-wu: the pillars of the new-year row of the
    // first table, so only the bad byte differs in each faked case.
    const vorlix::PillarsRecord good{0x04, 0x22, 0x04, 0x66};
    const Case cases[] = {
        {calendar_link(), 2, options_with(0, 2), good, kStatusInvalidArgument, "gender 2"},
        {calendar_link(), 0, options_with(3, 2), good, kStatusInvalidArgument, "rat-hour mode 3"},
        {calendar_link(), 0, options_with(0, 3), good, kStatusInvalidArgument, "strategy 3"},
        {calendar_link(), 0, bad_boundary, good, kStatusInvalidArgument, "boundary 2"},
        {calendar_link(), 0, bad_chart_mode, good, kStatusInvalidArgument, "chart mode 3"},
        {CalendarLink{}, 0, options_with(0, 2), good, kStatusInvalidArgument, "no calendar"},
        {FakeCalendar::link(false, true),
         0,
         options_with(0, 2),
         {0x04, 0x22, 0x04, 0xFF},
         kStatusInternalError,
         "a missing hour pillar"},
        {FakeCalendar::link(false, true),
         0,
         options_with(0, 2),
         {0x04, 0x21, 0x04, 0x66},
         kStatusInternalError,
         "a month pillar of unequal parity"},
        {FakeCalendar::link(false, true),
         0,
         options_with(0, 2),
         {0xA0, 0x22, 0x04, 0x66},
         kStatusInternalError,
         "a year stem of 10"},
    };
    for (const Case& c : cases) {
        FakeCalendar::pillars = c.pillars;
        BirthRecord record;
        // Preset body 77 shows a failing call leaves the record alone.
        record.body = 77;
        EXPECT_EQ(
            facts_from_instant(c.link, instant, local, c.gender, c.options, kNoClock, &record),
            c.status)
            << c.label;
        EXPECT_EQ(record.body, 77) << c.label;
    }
}

}  // namespace
}  // namespace vorlix::ziwei
