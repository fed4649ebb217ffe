// Instants and civil readings: validity, conversions, arithmetic signs and normalize_civil.

#include <gtest/gtest.h>

#include <cmath>

#include "calendar_test_support.hpp"

namespace vorlix::chinese_calendar::testing {
namespace {

// Every field is compared exactly except the second, a double that may move slightly through the
// Julian date.
bool same_time(const CalendarDateTime& a, const CalendarDateTime& b, double second_tolerance) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && std::fabs(a.second - b.second) <= second_tolerance;
}

TEST(InstantOperations, CivilReadingsRoundTrip) {
    struct Case {
        CalendarDateTime civil;
        const char* label;
    };
    // The cases cover both ends of the range, a leap day and fractions down to a microsecond; 1752
    // is converted as proleptic Gregorian like every other year.
    const Case cases[] = {
        {civil(1600, 1, 1), "first supported instant"},
        {civil(2400, 12, 31, 23, 59, 59.999), "last supported second"},
        {civil(2000, 2, 29, 12, 34, 56.789), "leap day"},
        {civil(1900, 3, 1, 0, 0, 0.000001), "a microsecond after midnight"},
        {civil(2024, 12, 31, 23, 59, 59.9999999), "just before a new year"},
        {civil(1752, 9, 14, 6, 0, 30.5), "proleptic Gregorian through 1752"},
    };
    for (const Case& c : cases) {
        SplitJulianDate instant{};
        ASSERT_TRUE(api().civil_to_instant(c.civil, &instant)) << c.label;
        CalendarDateTime back;
        ASSERT_TRUE(api().instant_to_civil(instant, &back)) << c.label;
        // A tolerance of 1e-6 seconds is what the split Julian date has to keep across the round
        // trip.
        EXPECT_TRUE(same_time(back, c.civil, 1e-6)) << c.label;
    }
    SplitJulianDate j2000{};
    ASSERT_TRUE(api().civil_to_instant(civil(2000, 1, 1, 12), &j2000));
    // Exact equality: the conversion of 2000-01-01 12:00 must add up to 2451545.0 with no rounding
    // left.
    EXPECT_EQ(j2000.jd1 + j2000.jd2, 2451545.0) << "2000-01-01 12:00 is JD 2451545.0";
}

TEST(InstantOperations, SupportedRange) {
    struct Case {
        SplitJulianDate instant;
        bool valid;
        const char* label;
    };
    // The range is half-open: JD 2305447.5 (1600-01-01 00:00) is in and JD 2598007.5 (2401-01-01
    // 00:00) is out, and 1e-9 day, about 86 microseconds, on either side flips the result.
    const Case cases[] = {
        {SplitJulianDate{2305447.5, 0.0}, true, "1600-01-01 00:00"},
        {SplitJulianDate{2305447.5, -1e-9}, false, "just before 1600"},
        {SplitJulianDate{2598007.5, -1e-9}, true, "just before 2401"},
        {SplitJulianDate{2598007.5, 0.0}, false, "2401-01-01 00:00"},
        {SplitJulianDate{2400000.5, 51544.5}, true, "MJD split"},
        {SplitJulianDate{std::nan(""), 0.0}, false, "NaN"},
        {SplitJulianDate{INFINITY, 0.0}, false, "infinity"},
    };
    for (const Case& c : cases) EXPECT_EQ(api().instant_is_valid(c.instant), c.valid) << c.label;

    // Marker values; each failing call below must leave them as they are.
    SplitJulianDate out{1.0, 2.0};
    // 2598006.5 + 0.5 + 1.0 is 2598008.0, past the end of the range, so the checked add fails.
    EXPECT_FALSE(api().add_days_checked(SplitJulianDate{2598006.5, 0.5}, 1.0, &out));
    EXPECT_FALSE(api().add_seconds_checked(SplitJulianDate{2451545.0, 0.0}, NAN, &out));
    EXPECT_FALSE(api().civil_to_instant(civil(1599, 12, 31, 23, 59), &out));
    // civil_to_instant refuses hour 24, although normalize_civil carries it into the next day.
    EXPECT_FALSE(api().civil_to_instant(civil(2000, 1, 1, 24), &out));
    EXPECT_EQ(out.jd1, 1.0) << "failed operations leave the output alone";
    CalendarDateTime untouched = civil(1, 1, 1);
    EXPECT_FALSE(api().instant_to_civil(SplitJulianDate{2598007.5, 0.0}, &untouched));
    EXPECT_EQ(untouched.year, 1);
}

TEST(InstantOperations, ArithmeticSignsAndOrder) {
    // JD 2451544.5 is midnight at the start of 2000-01-01, and the added quarter day makes 06:00.
    const SplitJulianDate a{2451544.5, 0.25};  // 2000-01-01 06:00
    const SplitJulianDate b = api().add_days(a, 1.5);
    // days_between(b, a) is b - a, here 1.5, so the later instant goes first.
    EXPECT_DOUBLE_EQ(api().days_between(b, a), 1.5) << "days_between(a, b) is a minus b";
    EXPECT_DOUBLE_EQ(api().instant_span(a, b), 1.5) << "instant_span(from, to) is to minus from";
    // order_a is strict less-than and order_b strict greater-than, so both are false for equal
    // instants.
    EXPECT_TRUE(api().instant_order_a(a, b)) << "order_a: a strictly before b";
    EXPECT_FALSE(api().instant_order_a(a, a));
    EXPECT_TRUE(api().instant_order_b(b, a)) << "order_b: a strictly after b";
    EXPECT_FALSE(api().instant_order_b(a, a));
    // 2451544.5 + 0.25 and 2451545.0 - 0.25 are the same instant, so equality compares instants
    // and not fields.
    EXPECT_TRUE(api().instants_equal(a, SplitJulianDate{2451545.0, -0.25})) << "another split";
    EXPECT_TRUE(api().instants_equal(api().subtract_days(b, 1.5), a));

    SplitJulianDate later{};
    ASSERT_TRUE(api().add_seconds_checked(a, 3600.0, &later));
    // 3600 seconds is 1/24 day, which must convert back to 3600 seconds within a microsecond.
    EXPECT_NEAR(api().days_between(later, a) * 86400.0, 3600.0, 1e-6);
    // Tiny steps survive: the fraction stays in jd2.
    const SplitJulianDate nudged = api().add_days(a, 1e-12);
    // Near 2.45e6 a double has a spacing of about 4.7e-10, so a step of 1e-12 day would vanish if
    // it were added to the whole date; the order check and the 1e-16 tolerance prove it was kept.
    EXPECT_TRUE(api().instant_order_a(a, nudged));
    EXPECT_NEAR(api().days_between(nudged, a), 1e-12, 1e-16);
}

TEST(InstantOperations, NormalizeCivilCarries) {
    struct Case {
        CalendarDateTime in;
        CalendarDateTime expected;
        const char* label;
    };
    // Carries ripple: 60.5 seconds adds a minute, that minute reaches hour 24, and that day rolls
    // into 2001; 1900 is divisible by 100 but not by 400, so its February has 28 days.
    const Case cases[] = {
        {civil(2000, 12, 31, 23, 59, 60.5), civil(2001, 1, 1, 0, 0, 0.5), "second into the year"},
        {civil(2000, 2, 28, 24), civil(2000, 2, 29), "hour 24 into a leap day"},
        {civil(1900, 2, 28, 24), civil(1900, 3, 1), "1900 is no leap year"},
        {civil(2000, 1, 1, 0, 0, -1.0), civil(1999, 12, 31, 23, 59, 59.0), "negative second"},
        {civil(2000, 1, 1, 0, 125), civil(2000, 1, 1, 2, 5), "minutes into hours"},
        {civil(2000, 1, 31, 49, 0, 30.0), civil(2000, 2, 2, 1, 0, 30.0), "hours into days"},
        {civil(2000, 3, 1, -1), civil(2000, 2, 29, 23), "negative hour"},
        {civil(2000, 5, 5, 5, 5, 5.5), civil(2000, 5, 5, 5, 5, 5.5), "already normal"},
        {civil(2400, 12, 31, 23, 59, 59.999999), civil(2400, 12, 31, 23, 59, 59.999999),
         "normal, just below the next day"},
        {civil(2000, 5, 5, 5, 5, 60.0), civil(2000, 5, 5, 5, 6, 0.0), "second 60 carries"},
    };
    for (const Case& c : cases) {
        CalendarDateTime out;
        ASSERT_EQ(api().normalize_civil(c.in, &out), kCalendarOk) << c.label;
        EXPECT_TRUE(same_time(out, c.expected, 1e-9))
            << c.label << ": " << out.year << "-" << out.month << "-" << out.day << " " << out.hour
            << ":" << out.minute << ":" << out.second;
    }
}

TEST(InstantOperations, NormalizeCivilGivesASecondOfMinusZeroAsZero) {
    // -0.0 == 0.0 is true, so only signbit tells them apart; the second case also carries 60
    // minutes into the hour with a second of -0.0.
    for (const CalendarDateTime& in :
         {civil(2000, 5, 5, 5, 5, -0.0), civil(2000, 5, 5, 5, 60, -0.0)}) {
        CalendarDateTime out;
        ASSERT_EQ(api().normalize_civil(in, &out), kCalendarOk);
        EXPECT_EQ(out.second, 0.0);
        EXPECT_FALSE(std::signbit(out.second));
    }
}

TEST(InstantOperations, NormalizeCivilRejectsImpossibleDates) {
    struct Case {
        CalendarDateTime in;
        const char* label;
    };
    // Only the time fields carry: a day or month out of range for its month is refused, not rolled
    // over; 9999-12-31 at hour 24 would carry into 10000.
    const Case cases[] = {
        {civil(2001, 2, 29), "2001-02-29"},
        {civil(2000, 13, 1), "month 13"},
        {civil(2000, 0, 1), "month 0"},
        {civil(2000, 4, 31), "April 31"},
        {civil(2000, 1, 0), "day 0"},
        {civil(2000, 1, 1, 0, 0, NAN), "NaN second"},
        {civil(9999, 12, 31, 24), "beyond the year 9999"},
    };
    for (const Case& c : cases) {
        // Marker year 1, which must survive each refusal.
        CalendarDateTime out = civil(1, 1, 1);
        EXPECT_EQ(api().normalize_civil(c.in, &out), kCalendarInvalidArgument) << c.label;
        EXPECT_EQ(out.year, 1) << c.label;
    }
}

}  // namespace
}  // namespace vorlix::chinese_calendar::testing
