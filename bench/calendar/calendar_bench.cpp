// Calendar benchmarks: warm lookups through the table (lunar date, previous jie, four pillars)
// and the cost of computing one calendar year: from the build-time table of its solar terms and
// new moons, and those events searched on the ephemeris as the table's generator does.

#include <benchmark/benchmark.h>

#include "calendar/calendar_api_table.hpp"
#include "calendar/calendar_year.hpp"
#include "calendar/chinese_calendar_context.hpp"
#include "calendar/event_search.hpp"

namespace vorlix::chinese_calendar {
namespace {

const CalendarApi& api() { return *calendar_api_table(); }

SplitJulianDate instant_of(const CalendarDateTime& utc) {
    SplitJulianDate instant{};
    api().civil_to_instant(utc, &instant);
    return instant;
}

CalendarDateTime civil(int year, int month, int day, int hour) {
    CalendarDateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = 17;
    t.second = 42.5;
    return t;
}

void BM_LunarDateWarm(benchmark::State& state) {
    ChineseCalendarContext context;
    int day = 0;
    CivilRequest request{1990, 5, 1};
    LunarDateRecord lunar;
    api().lunar_date_of(&context, &request, &lunar);  // fills the year
    for (auto _ : state) {
        request.day = 1 + (day++ % 28);
        benchmark::DoNotOptimize(api().lunar_date_of(&context, &request, &lunar));
        benchmark::DoNotOptimize(lunar);
    }
}
BENCHMARK(BM_LunarDateWarm);

void BM_PreviousJieWarm(benchmark::State& state) {
    ChineseCalendarContext context;
    const SplitJulianDate base = instant_of(civil(1990, 6, 1, 3));
    SolarTermRecord term;
    api().previous_jie(&context, base, &term);
    int step = 0;
    for (auto _ : state) {
        const SplitJulianDate at = api().add_days(base, (step++ % 64) * 1.7);
        benchmark::DoNotOptimize(api().previous_jie(&context, at, &term));
        benchmark::DoNotOptimize(term);
    }
}
BENCHMARK(BM_PreviousJieWarm);

void BM_FourPillarsWarm(benchmark::State& state) {
    ChineseCalendarContext context;
    const CalendarDateTime local = civil(1990, 6, 1, 11);
    const SplitJulianDate instant = api().subtract_days(instant_of(local), 8.0 / 24.0);
    PillarsRecord pillars;
    api().four_pillars_of(&context, instant, local, 0, &pillars);
    int mode = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            api().four_pillars_of(&context, instant, local, mode++ % 3, &pillars));
        benchmark::DoNotOptimize(pillars);
    }
}
BENCHMARK(BM_FourPillarsWarm);

// One cold calendar year: its 24 solar terms, the previous winter solstice and its months.
void BM_CalendarYearCold(benchmark::State& state) {
    int year = 1700;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_calendar_year(year));
        year = year == 2300 ? 1700 : year + 1;
    }
}
BENCHMARK(BM_CalendarYearCold)->Unit(benchmark::kMicrosecond);

// The events of one calendar year searched on the ephemeris (what a cold year cost before the
// table): its 24 solar terms, the previous winter solstice and 15 new moons.
void BM_CalendarYearEventsSearched(benchmark::State& state) {
    int year = 1700;
    for (auto _ : state) {
        for (int k = 0; k < kTermCount; ++k) {
            benchmark::DoNotOptimize(search_solar_term_ut(year, k));
        }
        const double dongzhi = search_solar_term_ut(year - 1, kTermCount - 1);
        const std::int64_t first = lunation_near(dongzhi) - 1;
        for (std::int64_t n = first; n < first + 15; ++n) {
            benchmark::DoNotOptimize(search_new_moon_ut(n));
        }
        year = year == 2300 ? 1700 : year + 1;
    }
}
BENCHMARK(BM_CalendarYearEventsSearched)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlix::chinese_calendar

BENCHMARK_MAIN();
