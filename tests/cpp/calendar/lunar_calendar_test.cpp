// Lunar dates, month tables and solar-term lookups, over the whole supported range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "calendar/civil_time.hpp"
#include "calendar/solar_term_operations.hpp"
#include "calendar_test_support.hpp"

namespace vorlix::chinese_calendar::testing {
namespace {

// Converts a civil date through the shared context; a status other than kCalendarOk fails the
// test, yet the record is still returned.
LunarDateRecord lunar_of(int year, int month, int day) {
    CivilRequest request{year, month, day};
    LunarDateRecord lunar;
    api().init_lunar_date(&lunar);
    EXPECT_EQ(api().lunar_date_of(&shared_context(), &request, &lunar), kCalendarOk)
        << year << "-" << month << "-" << day;
    return lunar;
}

// Every calendar year 1600..2400: 12 months, or 13 with exactly one leap month; months of 29 or
// 30 days in unbroken sequence; month 1 starting between 20 January and 21 February (the
// second new moon after the winter solstice, or the third after a leap month 11 or 12).
TEST(LunarCalendar, WholeSupportedRangeIsConsistent) {
    int leap_years = 0;
    int earliest_new_year = 99;
    int latest_new_year = 0;
    for (int year = kFirstCivilYear; year <= kLastCivilYear; ++year) {
        // Each computed year starts with month 11, the month of the winter solstice before it, and
        // runs to end_jdn.
        const CalendarYear& computed = shared_context().year(year);
        int leaps = 0;
        for (int i = 0; i < computed.month_count; ++i) {
            const LunarMonth& m = computed.months[i];
            ASSERT_TRUE(m.days == 29 || m.days == 30) << year << " month " << i;
            // The last month is checked against end_jdn, so no day is lost or doubled at the end
            // of the year.
            const std::int64_t next =
                i + 1 < computed.month_count ? computed.months[i + 1].first_jdn : computed.end_jdn;
            ASSERT_EQ(m.first_jdn + m.days, next) << year << " month " << i;
            leaps += m.is_leap ? 1 : 0;
            if (m.number == 1 && !m.is_leap) {
                const CivilDate first = civil_from_jdn(m.first_jdn);
                // Day of the civil year, for January and February only: 20 January is 20 and 21
                // February is 31 + 21 = 52.
                const int day_of_year = first.month == 1 ? first.day : 31 + first.day;
                EXPECT_TRUE(day_of_year >= 20 && day_of_year <= 52)
                    << "new year " << first.year << "-" << first.month << "-" << first.day;
                earliest_new_year = std::min(earliest_new_year, day_of_year);
                latest_new_year = std::max(latest_new_year, day_of_year);
            }
        }
        // A 13-month year has exactly one leap month and a 12-month year none.
        ASSERT_EQ(leaps, computed.month_count == 13 ? 1 : 0) << year;
        leap_years += leaps;
        ASSERT_EQ(computed.months[0].number, 11) << year;
    }
    std::printf(
        "calendar years 1600-2400: %d leap months in 801 years; new year between day "
        "%d and day %d of the civil year\n",
        leap_years, earliest_new_year, latest_new_year);
    // 801 × 7 / 19 is 5607 / 19, which integer division makes 295, with three leap months allowed
    // either way.
    EXPECT_NEAR(leap_years, 801 * 7 / 19, 3) << "seven leap months in nineteen years";
}

TEST(LunarCalendar, CivilDatesRoundTripThroughLunarDates) {
    // Every seventh year and every third day spread the samples over the whole range while keeping
    // the run short.
    for (int year = kFirstCivilYear; year <= kLastCivilYear; year += 7) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= days_in_month(year, month); day += 3) {
                const LunarDateRecord lunar = lunar_of(year, month, day);
                // For each sampled date the two year numbers must agree and month_name must carry
                // the same value as is_leap.
                EXPECT_EQ(lunar.second_year_number, lunar.lunar_year);
                EXPECT_EQ(lunar.month_name, lunar.is_leap);
                CivilRequest back;
                // The record is fed back unchanged, so lunar_date_of and civil_date_of_lunar must
                // be inverses on every sampled day.
                ASSERT_EQ(api().civil_date_of_lunar(&shared_context(), &lunar, &back), kCalendarOk);
                ASSERT_TRUE(back.year == year && back.month == month && back.day == day)
                    << year << "-" << month << "-" << day;
            }
        }
    }
}

TEST(LunarCalendar, KnownLunarDates) {
    struct Case {
        int year, month, day;
        int lunar_year, lunar_month, lunar_day, is_leap, month_days;
        const char* label;
    };
    // In 2033 a leap eleventh month makes that lunar year longer, so 2034-02-18 is still day 30 of
    // month 12 of lunar year 2033.
    const Case cases[] = {
        {2024, 2, 10, 2024, 1, 1, 0, 29, "2024 new year"},
        {2023, 3, 22, 2023, 2, 1, 1, 29, "2023 leap second month"},
        {2033, 12, 22, 2033, 11, 1, 1, 29, "2033 leap eleventh month"},
        {2034, 2, 18, 2033, 12, 30, 0, 30, "2034 new year's eve after the leap eleventh"},
        {2034, 2, 19, 2034, 1, 1, 0, 29, "2034 new year"},
    };
    for (const Case& c : cases) {
        const LunarDateRecord lunar = lunar_of(c.year, c.month, c.day);
        EXPECT_EQ(lunar.lunar_year, c.lunar_year) << c.label;
        EXPECT_EQ(lunar.month, c.lunar_month) << c.label;
        EXPECT_EQ(lunar.day, c.lunar_day) << c.label;
        EXPECT_EQ(lunar.is_leap, c.is_leap) << c.label;
        EXPECT_EQ(lunar.month_days, c.month_days) << c.label;
    }
}

TEST(LunarCalendar, RefusesDatesThatDoNotExist) {
    struct CivilCase {
        int year, month, day;
        const char* label;
    };
    const CivilCase civil_cases[] = {{1599, 12, 31, "before 1600"},
                                     {2401, 1, 1, "after 2400"},
                                     {2023, 2, 29, "no 29 February"},
                                     {2023, 13, 1, "month 13"}};
    for (const CivilCase& c : civil_cases) {
        CivilRequest request{c.year, c.month, c.day};
        LunarDateRecord lunar{};
        // Marker lunar year 7, which must survive each refusal.
        lunar.lunar_year = 7;
        EXPECT_EQ(api().lunar_date_of(&shared_context(), &request, &lunar),
                  kCalendarInvalidArgument)
            << c.label;
        EXPECT_EQ(lunar.lunar_year, 7) << c.label;
    }
    struct LunarCase {
        int year, month, day, is_leap;
        const char* label;
    };
    // 2024 month 1 has 29 days, as KnownLunarDates shows, so day 30 is refused; lunar 1599 month
    // 11 day 1 is a civil date in 1599, before the range.
    const LunarCase lunar_cases[] = {
        {2024, 4, 1, 1, "2024 has no leap month"},
        {2024, 1, 30, 0, "2024 month 1 has 29 days"},
        {2023, 13, 1, 0, "month 13"},
        {2023, 2, 0, 1, "day 0"},
        {1599, 11, 1, 0, "falls in 1599"},
    };
    for (const LunarCase& c : lunar_cases) {
        LunarDateRecord lunar;
        api().init_lunar_date(&lunar);
        lunar.lunar_year = c.year;
        lunar.month = c.month;
        lunar.day = c.day;
        lunar.is_leap = c.is_leap;
        CivilRequest out{1, 1, 1};
        EXPECT_EQ(api().civil_date_of_lunar(&shared_context(), &lunar, &out),
                  kCalendarInvalidArgument)
            << c.label;
        EXPECT_EQ(out.year, 1) << c.label;
    }
}

TEST(LunarCalendar, MonthsNearAnInstantAreConsecutive) {
    for (const CalendarDateTime& date : {civil(2023, 6, 1, 12), civil(2033, 12, 25),
                                         civil(1600, 1, 1, 9), civil(2400, 12, 31, 15)}) {
        MonthTable table;
        api().init_month_table(&table);
        ASSERT_EQ(api().lunar_months_near(&shared_context(), cst_instant(date), &table),
                  kCalendarOk);
        // Fifteen months with the current one at index 7: seven before it and seven after.
        ASSERT_EQ(table.count, 15);
        ASSERT_EQ(table.current, 7);
        const LunarDateRecord lunar = lunar_of(date.year, date.month, date.day);
        const LunarMonthEntry& current = table.entries[table.current];
        EXPECT_EQ(current.lunar_year, lunar.lunar_year);
        EXPECT_EQ(current.month, lunar.month);
        EXPECT_EQ(current.is_leap, lunar.is_leap);
        for (int i = 0; i < table.count; ++i) {
            const LunarMonthEntry& e = table.entries[i];
            // building_branch is (month + 1) mod 12, so month 1 has branch 2 and month 11 has
            // branch 0, and a leap month keeps the branch of its base month.
            EXPECT_EQ(e.building_branch, (e.month + 1) % 12) << "leap months keep the base's";
            EXPECT_EQ(e.month_name, e.is_leap);
            if (i + 1 < table.count) {
                const LunarMonthEntry& next = table.entries[i + 1];
                EXPECT_NEAR(api().days_between(next.start, e.start), e.month_days, 1e-9);
                // The next month has the next number, with 12 wrapping to 1, unless it is the leap
                // month that repeats this number.
                EXPECT_TRUE(next.month == e.month % 12 + 1 ||
                            (next.is_leap && next.month == e.month));
            }
            // A month starts no later than its new moon and less than a day before it, so the new
            // moon falls within the first day.
            const double new_moon_after_start = api().days_between(e.new_moon, e.start);
            EXPECT_TRUE(new_moon_after_start >= 0.0 && new_moon_after_start < 1.0);
        }
    }
}

TEST(LunarCalendar, TermLookupsAtAndAroundTerms) {
    SolarTermRecord terms[24];
    // terms[k] holds term k of 2024, the indexes that the lookups below return.
    ASSERT_EQ(solar_terms_of_year(&shared_context(), 2024, terms), kCalendarOk);
    for (int k = 0; k < 24; ++k) {
        SolarTermRecord found;
        ASSERT_EQ(api().solar_term_lookup(&shared_context(), terms[k].instant, &found),
                  kCalendarOk);
        // At the exact instant of term k the lookup returns term k + 1, wrapping 23 to 0, so it
        // looks strictly after its argument.
        EXPECT_EQ(found.term_index, (k + 1) % 24) << "strictly after term " << k;
        ASSERT_EQ(api().previous_jie(&shared_context(), terms[k].instant, &found), kCalendarOk);
        // The jie have even indexes, and k - k % 2 rounds down to one, so previous_jie counts the
        // instant itself.
        EXPECT_EQ(found.term_index, k - k % 2) << "at or before term " << k;
        EXPECT_TRUE(found.is_jie == 1);
        // 1e-8 day, under a millisecond, before term k the lookup must land on term k itself.
        const SplitJulianDate just_before = api().add_days(terms[k].instant, -1e-8);
        ASSERT_EQ(api().solar_term_lookup(&shared_context(), just_before, &found), kCalendarOk);
        EXPECT_TRUE(api().instants_equal(found.instant, terms[k].instant)) << "term " << k;
    }
    SolarTermRecord found;
    // 2 January comes before xiaohan 2024 (6 January), so the last jie is daxue, index 22, of
    // 2023.
    ASSERT_EQ(api().previous_jie(&shared_context(), cst_instant(civil(2024, 1, 2)), &found),
              kCalendarOk);
    EXPECT_EQ(found.term_index, 22) << "daxue of the year before";
    // 25 December 2023 falls after the winter solstice, so the next term is xiaohan of 2024, the
    // same instant as terms[0].
    ASSERT_EQ(api().solar_term_lookup(&shared_context(), cst_instant(civil(2023, 12, 25)), &found),
              kCalendarOk);
    EXPECT_EQ(found.term_index, 0) << "xiaohan of the next year";
    EXPECT_TRUE(api().instants_equal(found.instant, terms[0].instant));
}

}  // namespace
}  // namespace vorlix::chinese_calendar::testing
