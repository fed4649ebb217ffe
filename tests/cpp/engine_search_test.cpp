/*
 * Tests civil-day arithmetic and ChartSearch, which scans a span against a prebuilt SearchCalendar
 * and reports runs of time over which the search criteria hold. default_context shares one
 * context, and default_ruleset uses the aliasing shared_ptr constructor so that holding the
 * ruleset keeps the whole context alive. search_calendar builds zone-time calendar facts for whole
 * years, and all_runs creates a search and calls next until it reports finished. The tests compare
 * runs with reverse_lookup matches, check hour boundaries against instant_of_local_time, and check
 * that bad requests are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "calendar_link_fixture.hpp"
#include "catalog/data_catalog.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/moments/chart_clock.hpp"
#include "engine/search/chart_search.hpp"
#include "engine/search/civil_days.hpp"
#include "engine/search/reverse_lookup.hpp"

namespace vorlix::ziwei {
namespace {

using testing::calendar_api;
using testing::calendar_link;
using testing::civil;
using testing::cst;

constexpr ClockSpec kZoneClock{0, 0.0};

std::shared_ptr<const ZiweiContext> default_context() {
    static const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    static const auto context = std::make_shared<const ZiweiContext>(catalog);
    return context;
}

std::shared_ptr<const CompiledRuleset> default_ruleset() {
    const auto context = default_context();
    // Shares ownership of the context while pointing at its ruleset, so the ruleset stays valid as
    // long as any copy of the pointer lives.
    return {context, &context->ruleset()};
}

std::shared_ptr<const SearchCalendar> search_calendar(int first_year, int last_year) {
    auto calendar = std::make_shared<SearchCalendar>();
    // The calendar covers 1 January of first_year through 31 December of last_year, as Julian day
    // numbers.
    EXPECT_EQ(
        build_search_calendar(calendar_link(), kZoneClock, julian_day_number(first_year, 1, 1),
                              julian_day_number(last_year, 12, 31), nullptr, calendar.get()),
        kStatusOk);
    return calendar;
}

std::vector<SearchRun> all_runs(const SearchRequest& request,
                                const std::shared_ptr<const SearchCalendar>& calendar) {
    std::unique_ptr<ChartSearch> search;
    EXPECT_EQ(ChartSearch::create(calendar_link(), request, default_ruleset(), calendar, nullptr,
                                  &search),
              kStatusOk);
    std::vector<SearchRun> runs;
    bool finished = false;
    // The loop stops when next reports finished, or at once if create failed and left search null.
    while (search && !finished) {
        EXPECT_EQ(search->next(calendar_link(), 7, nullptr, &runs, &finished), kStatusOk);
    }
    return runs;
}

TEST(CivilDays, JulianDayNumbersAndReadings) {
    struct Case {
        int year, month, day;
        std::int64_t jdn;
        const char* label;
    };
    const Case cases[] = {
        {2000, 1, 1, 2451545, "J2000"},
        {1600, 1, 1, 2305448, "first calendar year"},
        {1900, 3, 1, 2415080, "after 1900-02-28"},
        {2000, 2, 29, 2451604, "leap day"},
        {2400, 12, 31, 2598007, "last calendar day"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(julian_day_number(c.year, c.month, c.day), c.jdn) << c.label;
        const vorlix::CalendarDateTime back = civil_of_day(c.jdn, 3600.0 * 13 + 61.5);
        EXPECT_EQ(back.year, c.year) << c.label;
        EXPECT_EQ(back.month, c.month) << c.label;
        EXPECT_EQ(back.day, c.day) << c.label;
        EXPECT_EQ(back.hour, 13) << c.label;
        EXPECT_EQ(back.minute, 1) << c.label;
        EXPECT_DOUBLE_EQ(back.second, 1.5) << c.label;
    }
    // An hour before midnight is 23:00 of the day before.
    const vorlix::CalendarDateTime eve = civil_of_day(2451545, -3600.0);
    // A negative time of day borrows from the previous day: -3600 s on J2000's day gives 23:00 on
    // 1999-12-31.
    EXPECT_EQ(eve.year * 10000 + eve.month * 100 + eve.day, 19991231);
    EXPECT_EQ(eve.hour, 23);
}

// The search reports a run where the reverse lookup's chart-by-chart walk reports a match, and
// nowhere else: for ziwei on each branch, in every rat-hour mode, for both genders.
TEST(ChartSearch, AgreesWithTheReverseLookupWalk) {
    // The calendar spans 1983 to 1985, so it fully covers the January-to-April 1984 request.
    const auto calendar = search_calendar(1983, 1985);
    const auto& context = *default_context();
    for (int rat_mode = 0; rat_mode <= 2; ++rat_mode) {
        for (std::uint8_t gender = 0; gender <= 1; ++gender) {
            for (int branch : {2, 7}) {
                BirthOptions options;
                options.rat_hour_mode = rat_mode;
                ReverseRequest reverse;
                reverse.start = cst(civil(1984, 1, 20, 5, 30));
                reverse.end = cst(civil(1984, 4, 10, 6, 30));
                reverse.gender = gender;
                reverse.options = options;
                reverse.targets[8] = branch;  // ziwei
                std::vector<ReverseMatch> matches;
                ASSERT_EQ(reverse_lookup(calendar_link(), reverse, context.ruleset(),
                                         context.registry(), kZoneClock, &matches),
                          kStatusOk);

                SearchRequest request;
                request.start = reverse.start;
                request.end = reverse.end;
                request.options = options;
                // genders is a bitmask, so gender 0 becomes 1 and gender 1 becomes 2. The refusal
                // test uses 3 for both and 0 for none.
                request.genders = static_cast<std::uint8_t>(1u << gender);
                request.criteria.push_back(
                    {CriterionKind::star_branch, *context.registry().find("ziwei"), branch, 0});
                const std::vector<SearchRun> runs = all_runs(request, calendar);

                // Each run must pair with one match in order: the same start instant, lunar day
                // and hour branch. The last check inspects the sign of days_between from start to
                // end.
                ASSERT_EQ(runs.size(), matches.size())
                    << "rat mode " << rat_mode << " gender " << int(gender) << " branch " << branch;
                for (std::size_t i = 0; i < runs.size(); ++i) {
                    EXPECT_NEAR(calendar_api().days_between(runs[i].start, matches[i].instant), 0.0,
                                1e-9)
                        << "run " << i << " rat mode " << rat_mode;
                    EXPECT_EQ(runs[i].lunar.lunar_day, matches[i].lunar.lunar_day) << "run " << i;
                    EXPECT_EQ(runs[i].pillars[kHourPillar].branch, matches[i].hour_branch);
                    EXPECT_LT(calendar_api().days_between(runs[i].start, runs[i].end), 0.0);
                }
            }
        }
    }
}

// Hour boundaries on zone and mean solar time are found without the clock's inverse for most
// days; each must still be exactly the instant the inverse gives.
TEST(ChartSearch, HourBoundariesAreTheClockInverseInstants) {
    // Mode 1 with 2.0315 radians is local mean solar time at that longitude.
    const ClockSpec clocks[] = {kZoneClock, {1, 2.0315}};  // zone time; mean time at 116.4 E
    for (const ClockSpec& clock : clocks) {
        auto calendar = std::make_shared<SearchCalendar>();
        ASSERT_EQ(build_search_calendar(calendar_link(), clock, julian_day_number(1984, 1, 1),
                                        julian_day_number(1984, 12, 31), nullptr, calendar.get()),
                  kStatusOk);
        SearchRequest request;
        request.start = cst(civil(1984, 2, 1));
        request.end = cst(civil(1984, 6, 1));
        // Requiring the life palace on branch 4 yields many short runs across four months; more
        // than 200 are required.
        request.criteria = {{CriterionKind::life_branch, kNoStar, 4, 0}};
        const std::vector<SearchRun> runs = all_runs(request, calendar);
        ASSERT_GT(runs.size(), 200u);
        int hours = 0;
        for (const SearchRun& run : runs) {
            for (const auto& [instant, local] :
                 {std::pair{run.start, run.start_local}, std::pair{run.end, run.end_local}}) {
                // Only endpoints exactly on the hour are compared. The two halves of the split
                // Julian date must equal the inverse's output exactly, not just be close.
                if (local.minute != 0 || local.second != 0.0) continue;
                vorlix::SplitJulianDate expected;
                ASSERT_EQ(instant_of_local_time(calendar_link(), clock, local, &expected),
                          kStatusOk);
                EXPECT_EQ(instant.jd1, expected.jd1) << "clock mode " << clock.mode;
                EXPECT_EQ(instant.jd2, expected.jd2) << "clock mode " << clock.mode;
                ++hours;
            }
        }
        // At least 400 on-the-hour endpoints must be checked for each clock.
        EXPECT_GT(hours, 400) << "clock mode " << clock.mode;
    }
}

TEST(ChartSearch, RefusesBadRequests) {
    const auto calendar = search_calendar(1984, 1984);
    const StarId ziwei = *default_context()->registry().find("ziwei");
    SearchRequest good;
    good.start = cst(civil(1984, 3, 1));
    good.end = cst(civil(1984, 3, 2));
    struct Case {
        SearchCriterion criterion;
        std::uint8_t genders;
        int end_year;
        const char* label;
    };
    // Each case changes one criterion, the gender mask or the end year. The calendar covers only
    // 1984, so an end in 1986 falls outside it.
    const Case cases[] = {
        {{CriterionKind::star_branch, ziwei, 12, 0}, 3, 1984, "branch 12"},
        {{CriterionKind::star_branch, kNoStar, 1, 0}, 3, 1984, "no star"},
        {{CriterionKind::bureau, kNoStar, 5, 0}, 3, 1984, "bureau 5"},
        {{CriterionKind::pillar, kNoStar, 0, 4}, 3, 1984, "pillar index 4"},
        {{CriterionKind::lunar_day, kNoStar, 31, 0}, 3, 1984, "lunar day 31"},
        {{CriterionKind::life_branch, kNoStar, 1, 0}, 0, 1984, "no gender"},
        {{CriterionKind::life_branch, kNoStar, 1, 0}, 3, 1986, "span beyond the calendar facts"},
    };
    for (const Case& c : cases) {
        SearchRequest request = good;
        request.criteria = {c.criterion};
        request.genders = c.genders;
        request.end = cst(civil(c.end_year, 3, 2));
        std::unique_ptr<ChartSearch> search;
        EXPECT_EQ(ChartSearch::create(calendar_link(), request, default_ruleset(), calendar,
                                      nullptr, &search),
                  kStatusInvalidArgument)
            << c.label;
        // A refused create must leave the output pointer null.
        EXPECT_EQ(search, nullptr) << c.label;
    }
    SearchRequest backwards = good;
    // A start later than its end is refused as well.
    std::swap(backwards.start, backwards.end);
    std::unique_ptr<ChartSearch> search;
    EXPECT_EQ(ChartSearch::create(calendar_link(), backwards, default_ruleset(), calendar, nullptr,
                                  &search),
              kStatusInvalidArgument);

    // Days packed for another rat-hour mode do not fit the request.
    auto other_mode = std::make_shared<SearchDays>();
    // The days are packed for rat-hour mode 1, and create must refuse them for a request with
    // default options.
    ASSERT_EQ(build_search_days(*calendar, 1, good.options.leap_month_strategy, nullptr,
                                other_mode.get()),
              kStatusOk);
    good.criteria = {{CriterionKind::life_branch, kNoStar, 1, 0}};
    EXPECT_EQ(ChartSearch::create(calendar_link(), good, default_ruleset(), calendar, other_mode,
                                  &search),
              kStatusInvalidArgument);
}

}  // namespace
}  // namespace vorlix::ziwei
