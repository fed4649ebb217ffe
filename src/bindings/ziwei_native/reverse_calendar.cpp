/*
 * Answers the reverse search. It validates the request and fills a ReverseRequest. Inside the
 * calendar's context it walks the span with the interpreter lock released while polling for
 * Ctrl-C, then reads the lunar month length of each match. Finally it turns the matches into
 * Python tuples. The callback fills the matches and month_days vectors and returns only a status;
 * the list is built after run_with_calendar returns and after any kept signal has been raised.
 */
#include "bindings/ziwei_native/reverse_calendar.hpp"

#include <pybind11/stl.h>

#include <algorithm>

#include "bindings/ziwei_native/birth_option_list.hpp"
#include "bindings/ziwei_native/clock_mode.hpp"
#include "bindings/ziwei_native/run_with_calendar.hpp"
#include "bindings/ziwei_native/signal_poll.hpp"
#include "engine/moments/calendar_dates.hpp"
#include "engine/search/reverse_lookup.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

py::dict lunar_date_dict(const LunarDate& lunar, std::int32_t month_days) {
    py::dict date;
    date["year"] = lunar.lunar_year;
    date["month"] = static_cast<int>(lunar.lunar_month);
    date["day"] = static_cast<int>(lunar.lunar_day);
    date["is_leap"] = lunar.lunar_is_leap != 0;
    date["month_name"] = static_cast<int>(lunar.lunar_month_name);
    date["month_days"] = month_days;
    return date;
}

}  // namespace

py::tuple reverse_calendar(const std::shared_ptr<ZiweiContext>& context, const py::object& calendar,
                           const vorlix::SplitJulianDate& start_utc,
                           const vorlix::SplitJulianDate& end_utc,
                           const vorlix::CalendarDateTime& virtual_time, std::int32_t clock_mode,
                           double clock_value, std::int32_t gender,
                           const std::vector<std::int32_t>& birth_options,
                           const std::vector<std::int32_t>& targets) {
    // Gender must be 0 or 1. Targets must hold exactly kReverseTargetCount entries, because they
    // are copied into the fixed-size request.targets array below.
    if ((gender != 0 && gender != 1) || targets.size() != kReverseTargetCount) {
        throw py::value_error("invalid reverse request");
    }
    // The clock mode is checked before the birth options, so a bad clock mode is reported first.
    const ClockSpec clock = clock_from_arguments(clock_mode, clock_value);
    ReverseRequest request;
    request.options = birth_options_from_list(birth_options);
    request.start = start_utc;
    request.end = end_utc;
    request.start_local_time = virtual_time;
    request.gender = static_cast<std::uint8_t>(gender);
    std::copy(targets.begin(), targets.end(), request.targets.begin());

    std::vector<ReverseMatch> matches;
    std::vector<std::int32_t> month_days;
    SignalPoll signals;
    const std::uint32_t bridge_value =
        run_with_calendar(calendar, "Ziwei reverse lookup", [&](const CalendarLink& link) {
            // The walk touches only the immutable context and the calendar (which is safe
            // between threads), so other Python threads run meanwhile; Ctrl-C stops it.
            EngineStatus status = kStatusOk;
            {
                py::gil_scoped_release unlocked;
                status = reverse_lookup(link, request, context->ruleset(), context->registry(),
                                        clock, &matches, WalkStop{&SignalPoll::poll, &signals});
            }
            // After an interrupt the matches are partial. Returning OK keeps the calendar's status
            // check from reporting the walk, so the kept KeyboardInterrupt is what
            // raise_if_stopped throws once the context has been left.
            if (signals.stopped()) return kStatusOk;  // raised below, outside the calendar
            // These lookups run after the release scope has ended, with the lock held again. The
            // loop stops at the first failing match, and that status is returned to
            // run_with_calendar.
            month_days.reserve(matches.size());
            for (std::size_t i = 0; status == kStatusOk && i < matches.size(); ++i) {
                vorlix::LunarDateRecord lunar;
                status = lunar_date_of_local_time(link, matches[i].local_time,
                                                  request.options.rat_hour_mode, &lunar);
                month_days.push_back(lunar.month_days);
            }
            return status;
        });
    // This is raised only after run_with_calendar has returned, so the exception leaves no
    // calendar context open.
    signals.raise_if_stopped();

    py::list list;
    // month_days[i] is the lunar month length of matches[i], pushed in the same order in the loop
    // above.
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const ReverseMatch& match = matches[i];
        list.append(py::make_tuple(
            match.instant, match.local_time, lunar_date_dict(match.lunar, month_days[i]),
            static_cast<int>(match.hour_branch), static_cast<int>(match.rat_hour_segment)));
    }
    // The bridge value reported by the calendar's with_context is returned unchanged beside the
    // list.
    return py::make_tuple(std::move(list), bridge_value);
}

}  // namespace vorlix::ziwei::bindings
