// The computed calendar against the public tables of 1900-2100 (China Standard Time).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calendar/solar_term_operations.hpp"
#include "calendar_test_support.hpp"

namespace vorlix::chinese_calendar::testing {
namespace {

TEST(ReferenceTables, EverySolarTermWithinSixtySeconds) {
    constexpr double kToleranceSeconds = 60.0;
    const auto rows = read_tsv("calendar/solar_terms_1900_2100.tsv");
    ASSERT_EQ(rows.size(), 201u * 24u);
    double largest = 0.0;
    std::string largest_label;
    for (const auto& row : rows) {
        const int index = std::stoi(row[0]);
        const CalendarDateTime reference = parse_civil(row[2]);
        SolarTermRecord terms[24];
        ASSERT_EQ(solar_terms_of_year(&shared_context(), reference.year, terms), kCalendarOk)
            << row[2];
        const SolarTermRecord& term = terms[index];
        EXPECT_EQ(term.term_index, index) << row[2];
        EXPECT_EQ(term.is_jie, std::stoi(row[1])) << row[2];
        const double error = api().days_between(term.instant, cst_instant(reference)) * 86400.0;
        EXPECT_LE(std::fabs(error), kToleranceSeconds) << "term " << index << " at " << row[2];
        if (std::fabs(error) > std::fabs(largest)) {
            largest = error;
            largest_label = "term " + row[0] + " at " + row[2];
        }
    }
    std::printf("solar terms 1900-2100: tolerance %.0f s, largest error %+.1f s (%s)\n",
                kToleranceSeconds, largest, largest_label.c_str());
}

// Months whose first day differs from the tables, each with the tables' first day and the
// computed new moon. Only new moons within 60 s of CST midnight are accepted, where the
// ephemerides' differences decide the day. (The tables of 1912-1928 follow that era's official
// calendars, reckoned in Beijing local mean time, UTC+7:45:40; so does this calendar.)
// The month before a listed one differs in length only.
struct MonthStartException {
    int lunar_year, month, is_leap;
    const char* table_first_day;
    const char* computed_new_moon_cst;
    const char* label;
};
constexpr MonthStartException kMonthStartExceptions[] = {
    {2057, 9, 0, "2057-09-29", "2057-09-28 23:59:58.6", "1.4 s before CST midnight"},
};

bool listed_exception(int lunar_year, int month, int is_leap) {
    for (const MonthStartException& e : kMonthStartExceptions) {
        if (e.lunar_year == lunar_year && e.month == month && e.is_leap == is_leap) return true;
    }
    return false;
}

TEST(ReferenceTables, EveryLunarMonthStartLengthNumberAndLeapFlag) {
    const auto rows = read_tsv("calendar/lunar_months_1900_2100.tsv");
    ASSERT_GT(rows.size(), 2480u);
    int mismatches = 0;
    std::vector<bool> row_differs(rows.size(), false);
    std::vector<bool> row_listed(rows.size(), false);
    double closest_to_midnight = 1e9;  // seconds between a new moon and a CST midnight
    std::string closest_label;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        const int lunar_year = std::stoi(row[0]);
        const int month = std::stoi(row[1]);
        const int is_leap = std::stoi(row[2]);
        row_listed[r] = listed_exception(lunar_year, month, is_leap);
        const int days = std::stoi(row[3]);
        const CalendarDateTime first = parse_civil(row[4]);
        const std::string label = row[0] + "-" + row[1] + (is_leap ? " leap" : "") + " " + row[4];

        // The table's first day read as a lunar date.
        CivilRequest request{first.year, first.month, first.day};
        LunarDateRecord lunar;
        ASSERT_EQ(api().lunar_date_of(&shared_context(), &request, &lunar), kCalendarOk) << label;
        const bool same = lunar.lunar_year == lunar_year && lunar.month == month &&
                          lunar.is_leap == is_leap && lunar.day == 1 && lunar.month_days == days;
        // And the lunar date's first day read back as a civil date.
        LunarDateRecord wanted;
        api().init_lunar_date(&wanted);
        wanted.lunar_year = lunar_year;
        wanted.month = month;
        wanted.day = 1;
        wanted.is_leap = is_leap;
        CivilRequest back;
        const bool found =
            api().civil_date_of_lunar(&shared_context(), &wanted, &back) == kCalendarOk;
        const bool same_back =
            found && back.year == first.year && back.month == first.month && back.day == first.day;
        if (!same || !same_back) {
            ++mismatches;
            row_differs[r] = true;
            std::printf("  differs: %s: computed %d-%d%s day %d of %d\n", label.c_str(),
                        lunar.lunar_year, lunar.month, lunar.is_leap ? " leap" : "", lunar.day,
                        lunar.month_days);
        }

        // Distance of the computed new moon from a CST midnight.
        SplitJulianDate noon{};
        api().civil_to_instant(civil(first.year, first.month, first.day, 12), &noon);
        MonthTable table;
        ASSERT_EQ(api().lunar_months_near(&shared_context(), noon, &table), kCalendarOk);
        const LunarMonthEntry& entry = table.entries[table.current];
        const double after_start = api().days_between(entry.new_moon, entry.start) * 86400.0;
        const double to_midnight = std::min(after_start, 86400.0 - after_start);
        if (to_midnight < closest_to_midnight) {
            closest_to_midnight = to_midnight;
            closest_label = label;
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const bool accepted = row_listed[r] || (r + 1 < rows.size() && row_listed[r + 1]);
        EXPECT_TRUE(!row_differs[r] || accepted) << "month " << rows[r][0] << "-" << rows[r][1]
                                                 << " starting " << rows[r][4] << " differs";
        EXPECT_TRUE(!row_listed[r] || row_differs[r])
            << "listed month " << rows[r][0] << "-" << rows[r][1] << " now agrees";
    }
    std::printf(
        "lunar months 1900-2100: %zu months, tolerance 0 days, %d differ from the "
        "table; closest new moon to a CST midnight: %.0f s (%s)\n",
        rows.size(), mismatches, closest_to_midnight, closest_label.c_str());
}

// The months of 1912-1928 start on the Beijing mean time date of their new moon, those of other
// years on the CST date, even when the two dates differ.
TEST(ReferenceTables, MonthsOfTheBeijingMeanTimeEra) {
    struct Case {
        CivilRequest first_day;  // the table's first day of the month
        int lunar_year, month, is_leap, days;
        const char* label;
    };
    const Case cases[] = {
        {{1914, 11, 17}, 1914, 10, 0, 30, "new moon 1914-11-17 23:47:30 Beijing mean time"},
        {{1916, 2, 3}, 1916, 1, 0, 30, "new moon 1916-02-03 23:50:54 Beijing mean time"},
        {{1920, 11, 10}, 1920, 10, 0, 30, "new moon 1920-11-10 23:50:29 Beijing mean time"},
        {{1906, 4, 24}, 1906, 4, 0, 29, "new moon 6 min after CST midnight, before the era"},
    };
    for (const Case& c : cases) {
        CivilRequest request = c.first_day;
        LunarDateRecord lunar;
        ASSERT_EQ(api().lunar_date_of(&shared_context(), &request, &lunar), kCalendarOk) << c.label;
        EXPECT_EQ(lunar.lunar_year, c.lunar_year) << c.label;
        EXPECT_EQ(lunar.month, c.month) << c.label;
        EXPECT_EQ(lunar.is_leap, c.is_leap) << c.label;
        EXPECT_EQ(lunar.day, 1) << c.label;
        EXPECT_EQ(lunar.month_days, c.days) << c.label;
    }
}

}  // namespace
}  // namespace vorlix::chinese_calendar::testing
