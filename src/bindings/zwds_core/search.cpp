// Chart search: the calendar facts of a stretch of years on one clock, and searches over them
// that hand out their runs a few at a time, with the interpreter lock released while they work.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bindings/ziwei_native/birth_option_list.hpp"
#include "bindings/ziwei_native/check_status.hpp"
#include "bindings/ziwei_native/clock_mode.hpp"
#include "bindings/ziwei_native/run_with_calendar.hpp"
#include "bindings/zwds_core/registration.hpp"
#include "catalog/search_calendar_cache.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/search/chart_search.hpp"
#include "engine/search/civil_days.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

// This label is passed with every calendar run and status check in this file.
constexpr const char* kSearchLabel = "zwds.search";

// The packed days of a search calendar, one set per rat-hour mode and leap-month strategy,
// made by the first search that needs them.
struct PackedDaysCache {
    // packed_days takes this mutex only after releasing the interpreter lock. A thread waiting
    // here therefore never holds the interpreter lock, which the building thread's keep_going
    // check needs to take.
    std::mutex lock;
    // The key is (rat_hour_mode, leap_month_strategy). Only successful builds are stored, so a
    // failed or interrupted build is tried again by the next search with those options.
    std::map<std::pair<std::int32_t, std::int32_t>, std::shared_ptr<const SearchDays>> by_options;
};

// This is the Python SearchCalendar. Copies share both the facts and the packed-days cache through
// their shared pointers.
struct SearchCalendarObject {
    std::shared_ptr<const SearchCalendar> calendar;
    // The years the facts cover. After a cached build these can be the kept years rather than the
    // ones asked for (see make_search_calendar_cached).
    std::int32_t first_year = 0;
    std::int32_t last_year = 0;
    // Each object made here starts with its own empty cache.
    std::shared_ptr<PackedDaysCache> packed_days = std::make_shared<PackedDaysCache>();
};

// This is the Python ChartSearch. It holds the engine search together with the context and facts
// it was created from.
struct ChartSearchObject {
    std::unique_ptr<ChartSearch> search;
    std::shared_ptr<ZiweiContext> context;  // keeps the ruleset alive
    // The facts the search was created with are held for as long as this object lives.
    std::shared_ptr<const SearchCalendar> calendar;
    // BusyGuard sets this for the length of each next or count call.
    std::atomic<bool> busy{false};
};

// Marks a search busy for one call, so that two threads cannot drive it at once.
class BusyGuard {
  public:
    // exchange returns the previous value. If it was already true, the constructor throws, so no
    // destructor runs and the flag of the call already in progress stays set.
    explicit BusyGuard(std::atomic<bool>& flag) : flag_(flag) {
        if (flag_.exchange(true)) throw py::value_error("the search is already running");
    }
    // The flag is cleared on return and when an exception leaves the call.
    ~BusyGuard() { flag_.store(false); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

  private:
    std::atomic<bool>& flag_;
};

/* Engine work with the interpreter lock released. The keep_going check takes the lock back to
 * let the interpreter run its signal handlers; an exception they raise (KeyboardInterrupt) stops
 * the work and is raised once the work has returned. */
class ReleasedWork {
  public:
    // The callable captures this, so the ReleasedWork must outlive the engine call it is passed
    // to; each user here keeps it on the stack across that call. Each check takes the interpreter
    // lock back and returns true while PyErr_CheckSignals reports no error.
    KeepGoing keep_going() {
        return [this] {
            py::gil_scoped_acquire acquire;
            if (PyErr_CheckSignals() == 0) return true;
            // This captures the pending Python error and clears it, so it can be raised again
            // later by check, once the lock is held.
            error_ = std::make_unique<py::error_already_set>();
            return false;
        };
    }
    // Turns a status into the exception it stands for; the lock must be held.
    void check(EngineStatus status) {
        // An error raised by a signal handler takes precedence over the status of the work it
        // interrupted.
        if (error_) {
            py::error_already_set error = std::move(*error_);
            error_.reset();
            throw error;
        }
        check_status(status, kSearchLabel);
    }

  private:
    std::unique_ptr<py::error_already_set> error_;
};

// The tuple is converted as (kind name, star, value, index). For example, ("star_palace", 3, 5, 0)
// gives kind star_palace, star 3, value 5 and index 0, and a star of -1 gives kNoStar.
SearchCriterion criterion_from_tuple(const py::tuple& item) {
    static const std::vector<std::pair<std::string, CriterionKind>> kinds = {
        {"star_branch", CriterionKind::star_branch},
        {"star_palace", CriterionKind::star_palace},
        {"life_branch", CriterionKind::life_branch},
        {"body_branch", CriterionKind::body_branch},
        {"bureau", CriterionKind::bureau},
        {"year_transform", CriterionKind::year_transform},
        {"brightness", CriterionKind::brightness},
        {"pillar", CriterionKind::pillar},
        {"lunar_year", CriterionKind::lunar_year},
        {"lunar_month", CriterionKind::lunar_month},
        {"lunar_day", CriterionKind::lunar_day},
        {"lunar_leap", CriterionKind::lunar_leap},
    };
    // The size is checked before any element is indexed.
    if (item.size() != 4) throw py::value_error("a criterion is (kind, star, value, index)");
    const auto name = item[0].cast<std::string>();
    SearchCriterion criterion;
    bool found = false;
    // The names are distinct, so at most one entry matches even though the loop does not stop
    // early.
    for (const auto& [key, kind] : kinds) {
        if (key == name) {
            criterion.kind = kind;
            found = true;
        }
    }
    if (!found) throw py::value_error("unknown criterion kind '" + name + "'");
    const auto star = item[1].cast<std::int64_t>();
    const auto index = item[3].cast<std::int64_t>();
    // The ranges are checked before the narrowing casts below: star must be -1..65535 and index
    // 0..255, so the casts cannot wrap.
    if (star < -1 || star > 0xFFFF || index < 0 || index > 255) {
        throw py::value_error("invalid search criterion");
    }
    // The only negative star that passes the check is -1, which means no star.
    criterion.star = star < 0 ? kNoStar : static_cast<StarId>(star);
    criterion.value = item[2].cast<std::int32_t>();
    criterion.index = static_cast<std::uint8_t>(index);
    return criterion;
}

using CalendarBuild = std::function<EngineStatus(const CalendarLink&, const ClockSpec&,
                                                 const KeepGoing&, SearchCalendar*)>;

// The facts made by `build` for a checked clock and span, with the interpreter lock released.
std::shared_ptr<const SearchCalendar> built_search_calendar(
    const py::object& calendar, std::int32_t clock_mode, double clock_value,
    std::int32_t first_year, std::int32_t last_year, const CalendarBuild& build) {
    // An arguments pair that gives no clock is refused, because each search calendar is built for
    // one clock.
    const ClockSpec clock = clock_from_arguments(clock_mode, clock_value);
    if (clock.mode == kClockNone) throw py::value_error("a search needs a chart clock");
    // Both years must lie within 1600..2400 and be in order; a single year (first == last) is
    // allowed.
    if (first_year < 1600 || last_year > 2400 || first_year > last_year) {
        throw py::value_error("search years must lie within 1600..2400");
    }
    SearchCalendar built;
    ReleasedWork released;
    EngineStatus status = kStatusOk;
    // The engine status leaves the lambda through `status`, while the lambda reports success to
    // run_with_calendar. The interpreter lock is released only inside the lambda, so it is held
    // again when `check` runs.
    run_with_calendar(calendar, kSearchLabel, [&](const CalendarLink& link) {
        py::gil_scoped_release release;
        status = build(link, clock, released.keep_going(), &built);
        return kStatusOk;
    });
    released.check(status);
    // The result is moved into a const shared object, so every later holder shares the same facts
    // without being able to change them.
    return std::make_shared<const SearchCalendar>(std::move(built));
}

SearchCalendarObject make_search_calendar(const py::object& calendar, std::int32_t clock_mode,
                                          double clock_value, std::int32_t first_year,
                                          std::int32_t last_year) {
    auto built = built_search_calendar(
        calendar, clock_mode, clock_value, first_year, last_year,
        [&](const CalendarLink& link, const ClockSpec& clock, const KeepGoing& keep_going,
            SearchCalendar* out) {
            // The span runs from 1 January of first_year to 31 December of last_year, as day
            // numbers: 2000..2001 covers two whole years.
            return build_search_calendar(link, clock, julian_day_number(first_year, 1, 1),
                                         julian_day_number(last_year, 12, 31), keep_going, out);
        });
    return {std::move(built), first_year, last_year};
}

// The facts of first_year..last_year through the cache folder, whose entry keeps
// kept_first_year..kept_last_year; with the outcome's name.
py::tuple make_search_calendar_cached(const py::object& calendar, std::int32_t clock_mode,
                                      double clock_value, std::int32_t first_year,
                                      std::int32_t last_year, std::int32_t kept_first_year,
                                      std::int32_t kept_last_year, const std::string& cache_dir) {
    // The kept span must contain the search span. A search of 2000..2010 may keep 1990..2050, but
    // keeping 2001..2050 is refused.
    if (kept_first_year > first_year || last_year > kept_last_year) {
        throw py::value_error("the kept years must hold the search years");
    }
    CacheOutcome outcome = CacheOutcome::unwritten;
    const std::int64_t kept_first_day = julian_day_number(kept_first_year, 1, 1);
    auto built = built_search_calendar(
        calendar, clock_mode, clock_value, kept_first_year, kept_last_year,
        [&](const CalendarLink& link, const ClockSpec& clock, const KeepGoing& keep_going,
            SearchCalendar* out) {
            // The builder is given both spans, so it can return either the whole kept span or just
            // the search span.
            return build_search_calendar_cached(
                link, clock, julian_day_number(first_year, 1, 1),
                julian_day_number(last_year, 12, 31), kept_first_day,
                julian_day_number(kept_last_year, 12, 31), cache_dir, keep_going, out, &outcome);
        });
    // The built facts start on the kept span's first day only when the kept span was built. In
    // that case the object reports the kept years, say 1990..2050; otherwise it reports the asked
    // years, say 2000..2010.
    const bool kept = built->first_day == kept_first_day;
    SearchCalendarObject object{std::move(built), kept ? kept_first_year : first_year,
                                kept ? kept_last_year : last_year};
    return py::make_tuple(std::move(object), cache_outcome_name(outcome));
}

// The packed days of a search calendar for a search's options, made once (interpreter lock
// released) and kept with the calendar.
std::shared_ptr<const SearchDays> packed_days(const SearchCalendarObject& search_calendar,
                                              const BirthOptions& options) {
    // The cache belongs to the calendar object, so every search made from that calendar (or from a
    // copy of it) shares it.
    PackedDaysCache& cache = *search_calendar.packed_days;
    const std::pair<std::int32_t, std::int32_t> key{options.rat_hour_mode,
                                                    options.leap_month_strategy};
    ReleasedWork released;
    EngineStatus status = kStatusOk;
    std::shared_ptr<const SearchDays> days;
    {
        py::gil_scoped_release release;
        const std::lock_guard<std::mutex> hold(cache.lock);
        const auto known = cache.by_options.find(key);
        if (known != cache.by_options.end()) {
            days = known->second;
        } else {
            auto built = std::make_shared<SearchDays>();
            // The build runs while the mutex is held, so a concurrent call for any options waits
            // here until the build ends.
            status = build_search_days(*search_calendar.calendar, key.first, key.second,
                                       released.keep_going(), built.get());
            // A failed build is still handed to days, but check below throws before it can be
            // returned.
            if (status == kStatusOk) cache.by_options.emplace(key, built);
            days = std::move(built);
        }
    }
    // This throws on an engine error or a signal error; otherwise the shared days are returned.
    released.check(status);
    return days;
}

std::unique_ptr<ChartSearchObject> make_chart_search(
    const std::shared_ptr<ZiweiContext>& context, const py::object& calendar,
    const SearchCalendarObject& search_calendar, const vorlix::SplitJulianDate& start,
    const vorlix::SplitJulianDate& end, const std::vector<std::int32_t>& birth_options,
    std::int32_t genders, const std::vector<py::tuple>& criteria) {
    // Values outside 1..3 are refused before the value is narrowed to one byte.
    if (genders < 1 || genders > 3) throw py::value_error("genders must be 1, 2 or 3");
    SearchRequest request;
    request.start = start;
    request.end = end;
    request.options = birth_options_from_list(birth_options);
    request.genders = static_cast<std::uint8_t>(genders);
    // Every criterion is converted before anything else is made, so one bad tuple fails the whole
    // call.
    for (const py::tuple& item : criteria) request.criteria.push_back(criterion_from_tuple(item));
    auto object = std::make_unique<ChartSearchObject>();
    object->context = context;
    object->calendar = search_calendar.calendar;
    // This aliasing constructor points at the context's ruleset while sharing ownership of the
    // context, so the ruleset lives as long as any holder of this pointer.
    const std::shared_ptr<const CompiledRuleset> ruleset(context, &context->ruleset());
    std::shared_ptr<const SearchDays> days;
    // Packed days are only looked up for rat_hour_mode 0..2 and leap_month_strategy up to 2; for
    // other options days stays null.
    if (request.options.rat_hour_mode >= 0 && request.options.rat_hour_mode <= 2 &&
        request.options.leap_month_strategy <= 2) {
        days = packed_days(search_calendar, request.options);
    }  // other options: the search refuses them itself
    // Unlike next and count, creation keeps the interpreter lock held, and its status goes
    // straight back to run_with_calendar.
    run_with_calendar(calendar, kSearchLabel, [&](const CalendarLink& link) {
        return ChartSearch::create(link, request, ruleset, search_calendar.calendar, days,
                                   &object->search);
    });
    return object;
}

// Runs as packed records, one bytes object per batch: a dense search hands out tens of
// thousands of runs, and Python reads a run's fields only when asked (struct format
// "=4d5id5idi8B", 100 bytes): start and end instant (jd1, jd2 each), start and end local time
// (year, month, day, hour, minute, second each), the lunar year, month, day and leap flag, the
// four pillars' sexagenary indices and the gender.
constexpr std::size_t kRunRecordSize = 100;
// The sum is 32 + 2 × 28 + 4 + 8 = 100: four doubles, two local times of five int32 and a double
// each, the lunar year, and eight single bytes.
static_assert(4 * sizeof(double) + 2 * (5 * sizeof(std::int32_t) + sizeof(double)) +
                      sizeof(std::int32_t) + 8 ==
                  kRunRecordSize,
              "the packed run layout");

// The fields are written in the order of the struct format. memcpy keeps native byte order, which
// is what "=" reads, and there is no padding.
void pack_run(const SearchRun& run, char* out) {
    std::size_t at = 0;
    // Each value is copied at the running offset and the offset then moves on by its size. The
    // explicit widths at the call sites fix each field's size.
    const auto put = [&](const auto& value) {
        std::memcpy(out + at, &value, sizeof(value));
        at += sizeof(value);
    };
    const auto civil = [&](const vorlix::CalendarDateTime& t) {
        put(std::int32_t{t.year});
        put(std::int32_t{t.month});
        put(std::int32_t{t.day});
        put(std::int32_t{t.hour});
        put(std::int32_t{t.minute});
        put(double{t.second});
    };
    put(double{run.start.jd1});
    put(double{run.start.jd2});
    put(double{run.end.jd1});
    put(double{run.end.jd2});
    civil(run.start_local);
    civil(run.end_local);
    put(std::int32_t{run.lunar.lunar_year});
    put(std::uint8_t{run.lunar.lunar_month});
    put(std::uint8_t{run.lunar.lunar_day});
    // Any nonzero leap flag becomes 1.
    put(static_cast<std::uint8_t>(run.lunar.lunar_is_leap != 0));
    // Each pillar takes one byte, its sexagenary index.
    for (const Pillar& pillar : run.pillars) {
        put(static_cast<std::uint8_t>(sexagenary_index(pillar)));
    }
    put(std::uint8_t{run.gender});
}

// The bytes object is made at its full size (runs × 100) and filled in place, with record i at
// offset i × 100; 3 runs give 300 bytes and no runs give empty bytes.
py::bytes packed_runs(const std::vector<SearchRun>& runs) {
    const auto size = static_cast<Py_ssize_t>(runs.size() * kRunRecordSize);
    auto packed = py::reinterpret_steal<py::bytes>(PyBytes_FromStringAndSize(nullptr, size));
    if (!packed) throw py::error_already_set();
    char* data = PyBytes_AS_STRING(packed.ptr());
    for (std::size_t i = 0; i < runs.size(); ++i) pack_run(runs[i], data + i * kRunRecordSize);
    return packed;
}

// The busy guard comes first, so a second concurrent call throws before any work is done. The runs
// and the finished flag are filled by the engine.
py::tuple search_next(ChartSearchObject& self, const py::object& calendar, std::size_t max_runs) {
    BusyGuard busy(self.busy);
    std::vector<SearchRun> runs;
    bool finished = false;
    ReleasedWork released;
    EngineStatus status = kStatusOk;
    run_with_calendar(calendar, kSearchLabel, [&](const CalendarLink& link) {
        // The interpreter lock is released only while the engine runs. It is back before check and
        // before the bytes object is built.
        py::gil_scoped_release release;
        status = self.search->next(link, max_runs, released.keep_going(), &runs, &finished);
        return kStatusOk;
    });
    released.check(status);
    return py::make_tuple(packed_runs(runs), finished);
}

// Counting needs no calendar link, only the search and a keep_going check.
std::uint64_t search_count(ChartSearchObject& self) {
    BusyGuard busy(self.busy);
    ReleasedWork released;
    std::uint64_t count = 0;
    EngineStatus status = kStatusOk;
    {
        py::gil_scoped_release release;
        // The same release-and-check pattern as search_next applies here.
        status = self.search->count(released.keep_going(), &count);
    }
    released.check(status);
    return count;
}

}  // namespace

void register_search(py::module_& m) {
    py::class_<SearchCalendarObject>(m, "SearchCalendar",
                                     "The calendar facts of a stretch of years on one chart clock.")
        .def_readonly("first_year", &SearchCalendarObject::first_year)
        .def_readonly("last_year", &SearchCalendarObject::last_year);
    // No constructor is bound, so Python obtains ChartSearch objects only from chart_search.
    py::class_<ChartSearchObject>(m, "ChartSearch",
                                  "A chart search in progress; hands out its runs in time order.")
        .def("next", &search_next, py::arg("calendar"), py::arg("max_runs"),
             "The next runs (at least max_runs unless the span ends) as packed records, and "
             "whether the span is done.")
        .def("count", &search_count, "The number of runs not handed out yet.")
        .def_property_readonly(
            "progress", [](const ChartSearchObject& self) { return self.search->progress(); },
            "The share of the span's days scanned, 0..1.");
    m.def("search_calendar", &make_search_calendar, py::arg("calendar"), py::arg("clock_mode"),
          py::arg("clock_value"), py::arg("first_year"), py::arg("last_year"),
          "The calendar facts of the years first_year..last_year on a chart clock.");
    m.def("search_calendar_cached", &make_search_calendar_cached, py::arg("calendar"),
          py::arg("clock_mode"), py::arg("clock_value"), py::arg("first_year"),
          py::arg("last_year"), py::arg("kept_first_year"), py::arg("kept_last_year"),
          py::arg("cache_dir"),
          "search_calendar through the cache folder cache_dir, whose entry keeps the years\n"
          "kept_first_year..kept_last_year (they must hold first_year..last_year); returns\n"
          "(SearchCalendar, outcome), outcome 'hit', 'written' or 'unwritten'. The facts, and\n"
          "the errors, are those of search_calendar.");
    // The unique_ptr returned by make_chart_search passes ownership of the new search to the
    // Python object.
    m.def("chart_search", &make_chart_search, py::arg("context"), py::arg("calendar"),
          py::arg("search_calendar"), py::arg("start"), py::arg("end"), py::arg("birth_options"),
          py::arg("genders"), py::arg("criteria"),
          "A search for the runs of moments from start (included) to end (excluded) whose charts "
          "meet every criterion, a (kind, star, value, index) tuple.");
}

}  // namespace vorlix::ziwei::bindings::core
