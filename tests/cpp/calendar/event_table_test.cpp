// The build-time event table against the event searches: every entry equal to the bit, the
// arguments beside the table still searched, and every year a context computes covered.

#include "calendar/event_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "calendar/calendar_year.hpp"
#include "calendar/chinese_calendar_context.hpp"
#include "calendar/event_instants.hpp"
#include "calendar/event_search.hpp"

namespace vorlix::chinese_calendar {
namespace {

std::uint64_t bits(double value) {
    std::uint64_t out = 0;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// The exactness proof of the table: each of its 29,310 instants searched again.
TEST(EventTable, EveryEntryIsTheSearchedInstantToTheBit) {
    int mismatches = 0;
    for (int year = kFirstTabledTermYear; year <= kLastTabledTermYear; ++year) {
        for (int k = 0; k < kTabledTermsPerYear; ++k) {
            const double searched = search_solar_term_ut(year, k);
            if (bits(solar_term_ut(year, k)) != bits(searched) && ++mismatches <= 5) {
                ADD_FAILURE() << "year " << year << " term " << k;
            }
        }
    }
    for (std::int64_t n = kFirstTabledLunation; n <= kLastTabledLunation; ++n) {
        if (bits(new_moon_ut(n)) != bits(search_new_moon_ut(n)) && ++mismatches <= 10) {
            ADD_FAILURE() << "lunation " << n;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Arguments just outside the table are searched: the same value as the search, and in place
// beside their tabled neighbours.
TEST(EventTable, ArgumentsBesideTheTableAreSearched) {
    struct TermCase {
        int year, term;
        int neighbour_year, neighbour_term;  // a tabled term
        double min_gap, max_gap;             // days between the two
    };
    const TermCase terms[] = {
        {kFirstTabledTermYear - 1, 23, kFirstTabledTermYear, 0, 13.0, 17.0},
        {kLastTabledTermYear + 1, 0, kLastTabledTermYear, 23, 13.0, 17.0},
        // Indexes past either end name the same longitude a year on or back.
        {1900, 24, 1901, 0, 0.0, 1e-6},
        {1900, -1, 1899, 23, 0.0, 1e-6},
    };
    for (const TermCase& c : terms) {
        const double value = solar_term_ut(c.year, c.term);
        EXPECT_EQ(bits(value), bits(search_solar_term_ut(c.year, c.term)))
            << c.year << " " << c.term;
        const double gap = std::fabs(value - solar_term_ut(c.neighbour_year, c.neighbour_term));
        EXPECT_GE(gap, c.min_gap) << c.year << " " << c.term;
        EXPECT_LE(gap, c.max_gap) << c.year << " " << c.term;
    }
    const std::int64_t lunations[][2] = {{kFirstTabledLunation - 1, kFirstTabledLunation},
                                         {kLastTabledLunation + 1, kLastTabledLunation}};
    for (const auto& [n, neighbour] : lunations) {
        const double value = new_moon_ut(n);
        EXPECT_EQ(bits(value), bits(search_new_moon_ut(n))) << n;
        const double gap = std::fabs(value - new_moon_ut(neighbour));
        EXPECT_GT(gap, 29.2) << n;
        EXPECT_LT(gap, 29.9) << n;
    }
}

// compute_calendar_year reads the winter solstice of the year before, the new moon before that
// solstice's month and the new moons up to the first one after its own solstice's day.
TEST(EventTable, CoversEveryEventOfTheYearsAContextComputes) {
    EXPECT_GE(lunation_near(solar_term_ut(kFirstCachedYear - 1, 23)) - 1, kFirstTabledLunation);
    EXPECT_LE(lunation_near(solar_term_ut(kLastComputedYear, 23)) + 2, kLastTabledLunation);
    for (const int year : {kFirstCachedYear, kLastComputedYear}) {
        const CalendarYear computed = compute_calendar_year(year);
        const std::int64_t first = lunation_near(computed.months[0].new_moon);
        const std::int64_t after = lunation_near(computed.end_new_moon) + 1;
        EXPECT_GE(first - 1, kFirstTabledLunation) << year;
        EXPECT_LE(after, kLastTabledLunation) << year;
    }
}

}  // namespace
}  // namespace vorlix::chinese_calendar
