/*
 * Tests reverse_lookup, which walks a span of instants chart by chart and reports each moment
 * where every requested target star sits on its requested branch. The helpers draw forward charts
 * from China Standard Time readings, read a star's branch from a chart's palace bitsets, and run
 * the lookup with the shared default context. The tests check that matches line up with forward
 * charts, that a run of equal charts is reported once, how the zi hour splits under each rat-hour
 * mode, that later boundaries land on the hour, and that invalid input is refused without touching
 * the output vector.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "calendar_link_fixture.hpp"
#include "catalog/data_catalog.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/moments/birth_from_instant.hpp"
#include "engine/natal/natal_chart.hpp"
#include "engine/search/reverse_lookup.hpp"
#include "ruleset_fixture.hpp"

namespace vorlix::ziwei {
namespace {

using testing::calendar_api;
using testing::calendar_link;
using testing::civil;
using testing::cst;
using testing::same_reading;

// The first field is the clock mode. The rejection case below passes mode 1 with a longitude in
// radians, and -1 is what the helpers use when reading without a clock.
constexpr ClockSpec kNoClock{-1, 0.0};
constexpr ClockSpec kZoneClock{0, 0.0};
// Positions in request.targets, which is aligned with kReverseTargetKeys; the tests use 0 for
// lucun and 8 for ziwei.
constexpr std::size_t kLucun = 0;
constexpr std::size_t kZiwei = 8;

// The same once-built shared catalog and context as in the pattern tests. The catalog is declared
// first, so it outlives the context.
const ZiweiContext& default_context() {
    static const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    static const ZiweiContext context(catalog);
    return context;
}

BirthOptions options_with_rat_hour_mode(int mode) {
    BirthOptions options;
    options.rat_hour_mode = mode;
    return options;
}

// A request over a span of China Standard Time, read without a clock.
ReverseRequest request_between(const vorlix::CalendarDateTime& from,
                               const vorlix::CalendarDateTime& to, BirthOptions options = {}) {
    // start and end are converted from CST readings, and start_local_time carries the same reading
    // as start. targets keep their defaults, which the "all targets -1" rejection case shows leave
    // every star unset.
    ReverseRequest request;
    request.start = cst(from);
    request.end = cst(to);
    request.start_local_time = from;
    request.options = options;
    return request;
}

NatalChart forward_chart(const vorlix::CalendarDateTime& local, const BirthOptions& options,
                         BirthRecord* record = nullptr) {
    NatalChart chart;
    // record is optional, and when it is given it receives the birth facts the test compares
    // against. A failed status is recorded and the default chart is returned.
    EXPECT_EQ(create_chart_from_instant(calendar_link(), cst(local), local, kNoClock, 0, options,
                                        default_context().ruleset(), &chart, record),
              kStatusOk);
    return chart;
}

std::int32_t branch_of(const NatalChart& chart, const char* key) {
    // find is dereferenced without a check, so the key must exist in the registry. The result is
    // the lowest branch from 0 to 11 whose palace bitset holds the star, or -1 if no palace does.
    const StarId star = *default_context().registry().find(key);
    for (int branch = 0; branch < 12; ++branch) {
        if (chart.palace_stars[branch].test(star)) return branch;
    }
    return -1;
}

std::vector<ReverseMatch> search(const ReverseRequest& request, const ClockSpec& clock = kNoClock) {
    std::vector<ReverseMatch> matches;
    // On a failed status the test records it and returns whatever the lookup left in matches.
    EXPECT_EQ(reverse_lookup(calendar_link(), request, default_context().ruleset(),
                             default_context().registry(), clock, &matches),
              kStatusOk);
    return matches;
}

// The CST reading of an instant, to check that a match's instant and local time agree.
vorlix::CalendarDateTime cst_reading(const vorlix::SplitJulianDate& instant) {
    vorlix::CalendarDateTime reading;
    // Adds eight hours (8/24 of a day) to the instant before converting it, which gives its China
    // Standard Time reading.
    calendar_api().instant_to_civil(calendar_api().add_days(instant, 8.0 / 24.0), &reading);
    return reading;
}

TEST(ReverseLookup, FindsABirthDrawnForwardAtTheStartOfItsDoubleHour) {
    const BirthOptions options;
    BirthRecord record;
    // The birth at 10:30 lies inside the si double hour (branch 5, 09:00 to 10:59). The walk
    // should therefore report that chart at 09:00, the start of the hour, rather than at 10:30.
    const NatalChart chart = forward_chart(civil(2024, 3, 15, 10, 30), options, &record);
    ReverseRequest request = request_between(civil(2024, 3, 13), civil(2024, 3, 17), options);
    // Every target is set from the forward chart, so a match must agree on all tracked stars at
    // once.
    for (std::size_t i = 0; i < kReverseTargetCount; ++i) {
        request.targets[i] = branch_of(chart, kReverseTargetKeys[i]);
        ASSERT_NE(request.targets[i], -1) << kReverseTargetKeys[i];
    }
    const std::vector<ReverseMatch> matches = search(request);
    const ReverseMatch* found = nullptr;
    for (const ReverseMatch& match : matches) {
        if (same_reading(match.local_time, civil(2024, 3, 15, 9))) found = &match;
    }
    ASSERT_NE(found, nullptr) << matches.size() << " matches";
    EXPECT_NEAR(calendar_api().days_between(found->instant, cst(civil(2024, 3, 15, 9))), 0.0, 1e-9);
    EXPECT_EQ(found->lunar.lunar_year, record.facts.lunar.lunar_year);
    EXPECT_EQ(found->lunar.lunar_month, 2);
    EXPECT_EQ(found->lunar.lunar_day, 6);
    EXPECT_EQ(found->lunar.lunar_is_leap, 0);
    EXPECT_EQ(found->hour_branch, 5);  // si
    EXPECT_EQ(found->rat_hour_segment, 0);
    // No reported instant may precede the request start.
    for (const ReverseMatch& match : matches) {
        EXPECT_TRUE(calendar_api().instant_order_a(request.start, match.instant) ||
                    calendar_api().instants_equal(request.start, match.instant));
    }
}

// Over a day without a solar term every double hour gives its own chart: the matches for each
// ziwei branch are exactly the double hours whose forward chart puts ziwei there.
TEST(ReverseLookup, ReportsEachDoubleHourWhoseChartMatches) {
    const BirthOptions options;
    std::vector<int> ziwei_by_moment;
    for (int k = 0; k < 12; ++k) {
        // k = 0 is 23:00 on the 14th, the zi hour that opens the 15th, and k = 1 to 11 are the odd
        // hours 01:00 to 21:00 on the 15th. For example, k = 5 gives (23 + 10) % 24 = 9.
        const int hour = (23 + 2 * k) % 24;
        const vorlix::CalendarDateTime local = civil(2024, 3, k == 0 ? 14 : 15, hour);
        ziwei_by_moment.push_back(branch_of(forward_chart(local, options), "ziwei"));
    }
    std::size_t total = 0;
    // Each branch is searched on its own, and its matches must be exactly the double hours whose
    // forward chart put ziwei there, in time order. A total of 12 then shows that every double
    // hour matched exactly one branch.
    for (int branch = 0; branch < 12; ++branch) {
        ReverseRequest request =
            request_between(civil(2024, 3, 14, 23), civil(2024, 3, 15, 22, 59), options);
        request.targets[kZiwei] = branch;
        const std::vector<ReverseMatch> matches = search(request);
        std::size_t next = 0;
        for (int k = 0; k < 12; ++k) {
            if (ziwei_by_moment[k] != branch) continue;
            ASSERT_LT(next, matches.size()) << "branch " << branch;
            EXPECT_EQ(matches[next].local_time.hour, (23 + 2 * k) % 24) << "branch " << branch;
            ++next;
        }
        EXPECT_EQ(next, matches.size()) << "branch " << branch;
        total += matches.size();
    }
    EXPECT_EQ(total, 12u);
}

TEST(ReverseLookup, ReportsARunOfEqualChartsOnce) {
    // Chunfen 2024 falls at 11:06 CST, inside the wu hour: the walk stops there, finds the
    // chart of 11:00 again and does not report it a second time.
    const BirthOptions options;
    const NatalChart chart = forward_chart(civil(2024, 3, 20, 11), options);
    ReverseRequest request =
        request_between(civil(2024, 3, 20, 11), civil(2024, 3, 20, 12, 59), options);
    // The target is taken from the 11:00 chart, so both the moment before the solar term and the
    // moment after it carry the matching chart.
    request.targets[kZiwei] = branch_of(chart, "ziwei");
    std::vector<ReverseMatch> matches = search(request);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_TRUE(same_reading(matches[0].local_time, civil(2024, 3, 20, 11)));

    // Starting after the term, the run begins at the start itself.
    request = request_between(civil(2024, 3, 20, 11, 30), civil(2024, 3, 20, 12, 59), options);
    request.targets[kZiwei] = branch_of(chart, "ziwei");
    matches = search(request);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_TRUE(same_reading(matches[0].local_time, civil(2024, 3, 20, 11, 30)));
}

// Lucun depends on the year stem only, so requesting its branch reports every new chart.
TEST(ReverseLookup, SplitsTheZiHourAtMidnightOutsideRatHourMode0) {
    // For each mode: the expected start hours of the matches and the rat_hour_segment the lookup
    // reports for each. Only matches inside the zi hour carry a non-zero segment.
    struct Case {
        int rat_hour_mode;
        std::vector<int> hours;
        std::vector<int> segments;
        const char* label;
    } cases[] = {
        {0, {21, 23, 1}, {0, 1, 0}, "mode 0: the zi hour is one moment"},
        {1, {21, 23, 0, 1}, {0, 3, 2, 0}, "mode 1: both halves"},
        {2, {21, 23, 0, 1}, {0, 3, 2, 0}, "mode 2: both halves"},
    };
    for (const Case& c : cases) {
        const BirthOptions options = options_with_rat_hour_mode(c.rat_hour_mode);
        ReverseRequest request =
            request_between(civil(2024, 3, 14, 21), civil(2024, 3, 15, 1, 30), options);
        // The target is lucun's branch at noon on the 15th, the same lunar year as the whole span.
        // Every chart in the span therefore matches, and the match list is exactly the list of
        // chart boundaries.
        request.targets[kLucun] =
            branch_of(forward_chart(civil(2024, 3, 15, 12), options), "lucun");
        const std::vector<ReverseMatch> matches = search(request);
        ASSERT_EQ(matches.size(), c.hours.size()) << c.label;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            EXPECT_EQ(matches[i].local_time.hour, c.hours[i]) << c.label;
            EXPECT_EQ(matches[i].local_time.minute, 0) << c.label;
            EXPECT_EQ(matches[i].rat_hour_segment, c.segments[i]) << c.label;
        }
    }
}

// A start between boundaries: every later moment is on the hour, its instant and local time
// one reading, with and without a clock.
TEST(ReverseLookup, BoundariesAfterAStartBetweenThemStayOnTheHour) {
    const BirthOptions options;
    // The start is 10:37:12.5, inside a double hour. Thirteen matches are expected: the start
    // itself, then the twelve boundaries at 11:00, 13:00, and so on through 09:00 on the 15th,
    // before the 10:00 end.
    ReverseRequest request =
        request_between(civil(2024, 3, 14, 10, 37, 12.5), civil(2024, 3, 15, 10), options);
    request.targets[kLucun] = branch_of(forward_chart(civil(2024, 3, 15, 12), options), "lucun");
    for (const ClockSpec& clock : {kNoClock, kZoneClock}) {
        const std::vector<ReverseMatch> matches = search(request, clock);
        ASSERT_EQ(matches.size(), 13u) << clock.mode;
        EXPECT_TRUE(calendar_api().instants_equal(matches[0].instant, request.start));
        for (std::size_t i = 0; i < matches.size(); ++i) {
            if (i > 0) {
                // Double hours begin at odd hours (23, 01, 03, ...), so every match after the
                // first must sit exactly on one.
                EXPECT_EQ(matches[i].local_time.hour % 2, 1) << i;
                EXPECT_EQ(matches[i].local_time.minute, 0) << i;
                EXPECT_NEAR(matches[i].local_time.second, 0.0, 1e-9) << i;
            }
            // A match's instant and its local time must be the same CST reading, to within 1e-9 of
            // a day, under both clocks.
            const vorlix::CalendarDateTime reading = cst_reading(matches[i].instant);
            EXPECT_NEAR(calendar_api().days_between(testing::utc(reading),
                                                    testing::utc(matches[i].local_time)),
                        0.0, 1e-9)
                << "match " << i << " clock " << clock.mode;
        }
    }
}

TEST(ReverseLookup, EndEqualToStartExaminesOneMoment) {
    const BirthOptions options;
    const auto local = civil(2024, 3, 15, 10, 30);
    const NatalChart chart = forward_chart(local, options);
    ReverseRequest request = request_between(local, local, options);
    // A zero-length span examines only the start. It gives one match on the chart's own ziwei
    // branch, and none once the target is moved one branch along (mod 12 wraps 11 to 0).
    request.targets[kZiwei] = branch_of(chart, "ziwei");
    EXPECT_EQ(search(request).size(), 1u);
    request.targets[kZiwei] = (request.targets[kZiwei] + 1) % 12;
    EXPECT_TRUE(search(request).empty());
}

TEST(ReverseLookup, AStarMissingFromTheProfileNeverMatches) {
    testing::RulesetFixture fixture;
    // A fixture ruleset that places ziwei on branch 4 for every input and fills every sihua row
    // with ziwei alone.
    const StarId ziwei = fixture.natal("ziwei", {}, [](const std::vector<int>&) { return 4; });
    for (auto& row : fixture.ruleset.sihua) row = {ziwei, ziwei, ziwei, ziwei};
    const CompiledRuleset& ruleset = fixture.seal();
    ReverseRequest request = request_between(civil(2024, 3, 15), civil(2024, 3, 15, 6));
    request.targets[kZiwei] = 4;
    std::vector<ReverseMatch> matches;
    ASSERT_EQ(
        reverse_lookup(calendar_link(), request, ruleset, fixture.registry, kNoClock, &matches),
        kStatusOk);
    // Ziwei is always on 4, so each new moment matches. These are the start at 00:00 and the
    // boundaries at 01:00, 03:00 and 05:00 before the 06:00 end.
    EXPECT_EQ(matches.size(), 4u) << "00:00, 01:00, 03:00 and 05:00";
    request.targets[kLucun] = 4;
    // Pre-filling matches with three entries shows that a successful lookup clears the vector
    // before reporting. Adding a lucun target, a star this fixture never places, leaves nothing to
    // report.
    matches.resize(3);
    ASSERT_EQ(
        reverse_lookup(calendar_link(), request, ruleset, fixture.registry, kNoClock, &matches),
        kStatusOk);
    EXPECT_TRUE(matches.empty());
}

TEST(ReverseLookup, RejectsBadRequestsAndLeavesTheOutputAlone) {
    const ReverseRequest good = request_between(civil(2024, 3, 15), civil(2024, 3, 16));
    // Each case copies the good request, sets a valid ziwei target and then applies one change, so
    // that change alone is what makes the request invalid.
    auto with = [&](auto change) {
        ReverseRequest request = good;
        request.targets[kZiwei] = 3;
        change(request);
        return request;
    };
    testing::RulesetFixture unsealed;
    unsealed.natal("ziwei", {}, [](const std::vector<int>&) { return 4; });
    const ZiweiContext& context = default_context();
    struct Case {
        CalendarLink link;
        ReverseRequest request;
        const CompiledRuleset* ruleset;
        const StarRegistry* registry;
        ClockSpec clock;
        EngineStatus status;
        const char* label;
    } cases[] = {
        {calendar_link(), good, &context.ruleset(), &context.registry(), kNoClock,
         kStatusInvalidArgument, "all targets -1"},
        {calendar_link(), with([](ReverseRequest& r) {
             r.end = r.start;
             r.start = cst(civil(2024, 3, 16));
         }),
         &context.ruleset(), &context.registry(), kNoClock, kStatusInvalidArgument,
         "end before start"},
        {calendar_link(), with([](ReverseRequest& r) { r.gender = 2; }), &context.ruleset(),
         &context.registry(), kNoClock, kStatusInvalidArgument, "gender 2"},
        {calendar_link(), with([](ReverseRequest& r) { r.targets[0] = 12; }), &context.ruleset(),
         &context.registry(), kNoClock, kStatusInvalidArgument, "target 12"},
        {calendar_link(), with([](ReverseRequest& r) { r.targets[1] = -2; }), &context.ruleset(),
         &context.registry(), kNoClock, kStatusInvalidArgument, "target -2"},
        {calendar_link(), with([](ReverseRequest& r) {
             // Replaces start with a raw split Julian date that the case label places before 1600.
             r.start = {2000000.5, 0.0};
         }),
         &context.ruleset(), &context.registry(), kNoClock, kStatusInvalidArgument,
         "start before 1600"},
        {calendar_link(), with([](ReverseRequest& r) { r.end.jd2 = std::nan(""); }),
         &context.ruleset(), &context.registry(), kNoClock, kStatusInvalidArgument, "end NaN"},
        {CalendarLink{}, with([](ReverseRequest&) {}), &context.ruleset(), &context.registry(),
         kNoClock, kStatusInvalidArgument, "no calendar"},
        {calendar_link(), with([](ReverseRequest&) {}), &unsealed.ruleset, &unsealed.registry,
         kNoClock, kStatusInvalidArgument, "a ruleset not built for its registry"},
        {calendar_link(), with([](ReverseRequest&) {}), &context.ruleset(), &unsealed.registry,
         kNoClock, kStatusInvalidArgument, "another registry"},
        {calendar_link(), with([](ReverseRequest& r) { r.options.rat_hour_mode = 3; }),
         &context.ruleset(), &context.registry(), kNoClock, kStatusInvalidArgument,
         "rat-hour mode 3, refused by the facts"},
        {calendar_link(), with([](ReverseRequest&) {}), &context.ruleset(), &context.registry(),
         ClockSpec{1, 3.2}, kStatusInvalidArgument, "longitude beyond pi"},
    };
    for (const Case& c : cases) {
        // The output vector is pre-sized to 2, and every rejection must leave it at that size
        // rather than clearing it.
        std::vector<ReverseMatch> matches(2);
        EXPECT_EQ(reverse_lookup(c.link, c.request, *c.ruleset, *c.registry, c.clock, &matches),
                  c.status)
            << c.label;
        EXPECT_EQ(matches.size(), 2u) << c.label;
    }
    // A null output pointer is also refused, even for an otherwise valid request.
    EXPECT_EQ(reverse_lookup(calendar_link(), with([](ReverseRequest&) {}), context.ruleset(),
                             context.registry(), kNoClock, nullptr),
              kStatusInvalidArgument);
}

}  // namespace
}  // namespace vorlix::ziwei
