#pragma once
// Chart search: the runs of moments within a span whose natal charts meet given criteria.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/birth_records.hpp"
#include "base/engine_status.hpp"
#include "engine/moments/calendar_link.hpp"
#include "engine/search/search_calendar.hpp"
#include "engine/search/search_criteria.hpp"
#include "engine/search/search_days.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

// What to search: a span of instants (start included, end excluded), the birth options, the
// genders (bit g set: search gender g) and the criteria (all must hold; none: every chart).
struct SearchRequest {
    vorlix::SplitJulianDate start;
    vorlix::SplitJulianDate end;
    BirthOptions options;
    std::uint8_t genders = 3;
    std::vector<SearchCriterion> criteria;
};

// A run: a stretch of time over which a birth of one gender gets one and the same chart, and
// that chart meets the criteria. end is the moment the chart changes or the span ends.
struct SearchRun {
    vorlix::SplitJulianDate start;
    vorlix::SplitJulianDate end;
    vorlix::CalendarDateTime start_local;
    vorlix::CalendarDateTime end_local;
    LunarDate lunar;      // the lunar date the chart counts (before the leap strategy)
    FourPillars pillars;  // the solar four pillars at the run's start
    std::uint8_t gender = 0;
};

/* ChartSearch: a search in progress, handing out its runs in time order a few at a time.
 *
 * Method: a chart is a function of a few calendar facts: the solar year and month pillars
 * (constant between two jie), the day pillar, the lunar date and the day count from the
 * previous jie (constant over a counting day), the double hour and the gender. The search walks
 * the counting days of the span (00:00-24:00 local, or 23:00-23:00 in rat-hour mode 0), reading
 * their facts packed a few bytes a day (SearchDays). Each chart criterion depends on a known subset
 * of those facts (the inputs of the star's table, the anchors' month, day and year stem, ...); for
 * each criterion the mask of double hours that meet it is computed once per distinct value of that
 * subset and kept, so that a day costs one table lookup per criterion; a day's full facts
 * are read from the SearchCalendar only to fill a table or to build runs. Double hours meeting
 * every criterion become runs; a run is split where a jie falls inside a double hour and, in
 * rat-hour modes 1 and 2, at midnight inside the zi hour, unless the charts on both sides are
 * the same chart (same_chart). Run boundaries are turned into instants on the chart clock. */
class ChartSearch {
  public:
    /* create: a search ready to run.
     * Given: the request; the context's ruleset (kept alive by the search); the calendar facts
     * of a stretch of days covering the span, on the chart clock; the packed days of that
     * calendar for the request's rat-hour mode and leap-month strategy, or null to have the
     * search pack them itself (callers running many searches keep them).
     * Returns: 0 with the search in *out; -1 for a null out or ruleset, an end not after the
     * start, an instant the calendar does not support, genders 0 or above 3, options out of
     * range, a ruleset that does not validate, a criterion out of range or naming a star
     * without natal table, a span the calendar facts do not cover, or packed days of other
     * options or not covering the span; the status of build_search_days. */
    static EngineStatus create(const CalendarLink& link, const SearchRequest& request,
                               std::shared_ptr<const CompiledRuleset> ruleset,
                               std::shared_ptr<const SearchCalendar> calendar,
                               std::shared_ptr<const SearchDays> days,
                               std::unique_ptr<ChartSearch>* out) noexcept;

    /* next: the next runs, in order of their start (then gender).
     * Given: the calendar (for the run instants); at least max_runs runs are wanted (a day's
     * runs are handed out together, so a few more may come); keep_going is called every few
     * hundred days.
     * Returns: 0 with the runs appended to *out and *finished true once the span is done; -5
     * when keep_going returned false; the status of instant_of_local_time otherwise. On a
     * failure the search cannot go on (*finished stays false and later calls fail with -3). */
    EngineStatus next(const CalendarLink& link, std::size_t max_runs, const KeepGoing& keep_going,
                      std::vector<SearchRun>* out, bool* finished) noexcept;

    /* count: the number of runs not handed out yet; the search is finished afterwards.
     * Returns: 0 with the count in *out; -5 when keep_going returned false. */
    EngineStatus count(const KeepGoing& keep_going, std::uint64_t* out) noexcept;

    // The share of the span's days scanned so far, 0..1.
    double progress() const;

    ChartSearch(const ChartSearch&) = delete;
    ChartSearch& operator=(const ChartSearch&) = delete;
    ~ChartSearch();

    struct Impl;

  private:
    explicit ChartSearch(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorlix::ziwei
