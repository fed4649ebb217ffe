// Chart search benchmarks: the default profile, China Standard Time, the school's birth
// options, both genders, 1900-01-01 to 2101-01-01, with the calendar facts gathered and the
// days packed once.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "calendar_link_fixture.hpp"
#include "default_profile_context.hpp"
#include "engine/search/chart_search.hpp"
#include "engine/search/civil_days.hpp"

namespace vorlix::ziwei {
namespace {

using testing::calendar_link;
using testing::civil;
using testing::cst;

// The one clock that the shared search calendar is built with, so every search in this file runs
// on it.
constexpr ClockSpec kZoneClock{0, 0.0};

// Built with the aliasing constructor and an empty owner, this pointer refers to the process-wide
// context's ruleset without owning it. It stays usable only while that context lives.
std::shared_ptr<const CompiledRuleset> default_ruleset() {
    const ZiweiContext& context = testing::default_profile_context();
    return {std::shared_ptr<const CompiledRuleset>(), &context.ruleset()};
}

// Built once, on the first call, as a function-local static. It covers 1899-01-01 to 2102-12-31,
// which is wider on both sides than the searched span of 1900-01-01 to 2101-01-01.
std::shared_ptr<const SearchCalendar> whole_calendar() {
    static const std::shared_ptr<const SearchCalendar> calendar = [] {
        auto built = std::make_shared<SearchCalendar>();
        build_search_calendar(calendar_link(), kZoneClock, julian_day_number(1899, 1, 1),
                              julian_day_number(2102, 12, 31), nullptr, built.get());
        return built;
    }();
    return calendar;
}

// The calendar's days packed for the school's options, as a process keeps them between searches.
std::shared_ptr<const SearchDays> whole_calendar_days() {
    // Packed once, from the shared calendar, with a default BirthOptions: rat_hour_mode 0 and
    // leap_month_strategy 2.
    static const std::shared_ptr<const SearchDays> days = [] {
        auto built = std::make_shared<SearchDays>();
        const BirthOptions options;
        build_search_days(*whole_calendar(), options.rat_hour_mode, options.leap_month_strategy,
                          nullptr, built.get());
        return built;
    }();
    return days;
}

// The registry lookup is dereferenced unchecked, so every key passed here must exist in the
// default profile.
StarId star(const char* key) { return *testing::default_profile_context().registry().find(key); }

// A request over the whole span; the calendar facts and packed days are made here, before any
// timed loop.
SearchRequest whole_span(std::vector<SearchCriterion> criteria) {
    // Called for its side effect alone: it builds the packed days and, through them, the shared
    // calendar.
    whole_calendar_days();
    SearchRequest request;
    request.start = cst(civil(1900, 1, 1));
    request.end = cst(civil(2101, 1, 1));
    request.criteria = std::move(criteria);
    return request;
}

// A search of the whole span with the process's calendar facts and packed days.
std::unique_ptr<ChartSearch> start_search(const SearchRequest& request) {
    std::unique_ptr<ChartSearch> search;
    ChartSearch::create(calendar_link(), request, default_ruleset(), whole_calendar(),
                        whole_calendar_days(), &search);
    return search;
}

// Runs a search to its end; the number of runs is reported.
void search_all(benchmark::State& state, const SearchRequest& request) {
    std::size_t found = 0;
    // Each iteration creates a fresh search, so the timing covers creation as well as the full
    // run.
    for (auto _ : state) {
        const std::unique_ptr<ChartSearch> search = start_search(request);
        std::vector<SearchRun> runs;
        bool finished = false;
        while (!finished) {
            // next is called in batches of up to 4096 until it sets finished. Any non-ok status
            // abandons the benchmark with an error.
            if (search->next(calendar_link(), 4096, nullptr, &runs, &finished) != kStatusOk) {
                state.SkipWithError("search failed");
                return;
            }
        }
        // Only the last iteration's size survives into the reported counter.
        found = runs.size();
        benchmark::DoNotOptimize(runs.data());
    }
    state.counters["runs"] = static_cast<double>(found);
}

void BM_SearchFourFeatures(benchmark::State& state) {
    search_all(state, whole_span({{CriterionKind::star_branch, star("ziwei"), 2, 0},
                                  {CriterionKind::star_branch, star("tianfu"), 2, 0},
                                  {CriterionKind::bureau, kNoStar, 1, 0},
                                  {CriterionKind::year_transform, star("taiyang"), 0, 0}}));
}
BENCHMARK(BM_SearchFourFeatures)->Unit(benchmark::kMillisecond);

void BM_SearchStarAndPalace(benchmark::State& state) {
    search_all(state, whole_span({{CriterionKind::star_branch, star("ziwei"), 6, 0},
                                  {CriterionKind::star_palace, star("wenchang"), 0, 0}}));
}
BENCHMARK(BM_SearchStarAndPalace)->Unit(benchmark::kMillisecond);

void BM_SearchPillars(benchmark::State& state) {
    // 庚午 辛巳 壬午 丁未
    search_all(state, whole_span({{CriterionKind::pillar, kNoStar, 6, 0},
                                  {CriterionKind::pillar, kNoStar, 17, 1},
                                  {CriterionKind::pillar, kNoStar, 18, 2},
                                  {CriterionKind::pillar, kNoStar, 43, 3}}));
}
BENCHMARK(BM_SearchPillars)->Unit(benchmark::kMillisecond);

void BM_SearchLooseFirstThousand(benchmark::State& state) {
    // A single loose criterion that matches widely. Only one call of next, asking for 1000 runs,
    // is timed per iteration, so this measures the first batch rather than a whole search.
    const SearchRequest request = whole_span({{CriterionKind::star_branch, star("ziwei"), 0, 0}});
    for (auto _ : state) {
        const std::unique_ptr<ChartSearch> search = start_search(request);
        std::vector<SearchRun> runs;
        bool finished = false;
        search->next(calendar_link(), 1000, nullptr, &runs, &finished);
        benchmark::DoNotOptimize(runs.data());
    }
}
BENCHMARK(BM_SearchLooseFirstThousand)->Unit(benchmark::kMillisecond);

void BM_SearchLooseCount(benchmark::State& state) {
    const SearchRequest request = whole_span({{CriterionKind::star_branch, star("ziwei"), 0, 0}});
    std::uint64_t count = 0;
    for (auto _ : state) {
        const std::unique_ptr<ChartSearch> search = start_search(request);
        // count replaces the run-by-run walk. The reported number is from the last iteration.
        search->count(nullptr, &count);
    }
    state.counters["runs"] = static_cast<double>(count);
}
BENCHMARK(BM_SearchLooseCount)->Unit(benchmark::kMillisecond);

void BM_PackSearchDays(benchmark::State& state) {
    const auto calendar = whole_calendar();
    for (auto _ : state) {
        SearchDays days;
        // Mode 0 and strategy 2 are the default BirthOptions values, so this times the packing
        // that whole_calendar_days performs once.
        build_search_days(*calendar, 0, 2, nullptr, &days);
        benchmark::DoNotOptimize(days.keys.data());
    }
}
BENCHMARK(BM_PackSearchDays)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlix::ziwei
