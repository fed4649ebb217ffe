/*
 * Walks from the request's start instant to its end, stepping only to moments where a chart can
 * change: double-hour starts, zi-hour midnight in rat-hour modes 1 and 2, and solar terms. At each
 * step a chart is built and compared with the previous step's chart. A chart that differs is
 * tested against the target stars, and a match is recorded at that moment. next_boundary and
 * local_time_of_term keep each step's instant and local time as one reading of the same moment,
 * either through the clock or, with no clock, by carrying the start's local offset along.
 */
#include "engine/search/reverse_lookup.hpp"

#include <optional>
#include <utility>

#include "engine/moments/birth_from_instant.hpp"
#include "engine/moments/clock_navigation.hpp"
#include "engine/natal/natal_chart.hpp"
#include "engine/search/same_chart.hpp"

namespace vorlix::ziwei {
namespace {

// The branch holding a star, kNoBranch when none does.
Branch branch_of_star(const NatalChart& chart, StarId star) {
    // The first branch whose bitset has the star wins; the size check covers bitsets shorter than
    // the star id.
    for (Branch branch = 0; branch < 12; ++branch) {
        const DynamicBitset& stars = chart.palace_stars[branch];
        if (star < stars.size() && stars.test(star)) return branch;
    }
    return kNoBranch;
}

bool request_is_valid(const vorlix::CalendarApi& api, const ReverseRequest& request) {
    if (!api.instant_is_valid(request.start) || !api.instant_is_valid(request.end) ||
        api.instant_span(request.start, request.end) < 0.0 || request.gender > 1) {
        return false;
    }
    bool any_target = false;
    for (const std::int32_t target : request.targets) {
        if (target < kAnyBranch || target > 11) return false;
        any_target = any_target || target != kAnyBranch;
    }
    // A request whose targets are all kAnyBranch is rejected, so at least one star is always
    // tested.
    return any_target;
}

// A point of the walk: an instant and its local time (normalized).
struct WalkMoment {
    vorlix::SplitJulianDate instant;
    vorlix::CalendarDateTime local_time;
};

/* The start of the next double hour after a moment (local midnight inside the zi hour in
 * rat-hour modes 1 and 2), at a whole hour of local time. */
EngineStatus next_boundary(const CalendarLink& link, const ClockSpec& clock,
                           std::int32_t rat_hour_mode, const WalkMoment& current, WalkMoment* out) {
    const vorlix::CalendarApi& api = *link.api;
    const std::int32_t hour = current.local_time.hour;
    // Double hours start at odd hours (23, 1, 3, ...). Hour 2 gives 3, hour 3 gives 5, and hour 23
    // gives 25 (01:00 next day), or 24 (midnight) when the rat-hour mode splits the zi hour.
    std::int32_t boundary = hour % 2 == 0 ? hour + 1 : hour + 2;
    if (rat_hour_mode != 0 && hour == 23) boundary = 24;
    const std::int32_t hours = boundary - hour;

    // The boundary is on the hour: the local minutes and seconds are dropped from both the
    // local time and the instant, so that the two stay one reading of the same moment.
    vorlix::CalendarDateTime whole_hour = current.local_time;
    whole_hour.minute = 0;
    whole_hour.second = 0.0;
    WalkMoment next;
    EngineStatus status = add_hours(api, whole_hour, hours, &next.local_time);
    if (status != kStatusOk) return status;
    // With no clock, the instant moves by the real time to the boundary, which is the whole hours
    // minus the minutes and seconds already past. Example: from 02:40:00 with hours=1 it moves
    // 3600-2400=1200 s.
    if (clock.mode == kClockNone) {
        const double seconds =
            3600.0 * hours - 60.0 * current.local_time.minute - current.local_time.second;
        if (!api.add_seconds_checked(current.instant, seconds, &next.instant)) {
            return kStatusInvalidArgument;
        }
    } else {
        // With a clock, the clock maps the new local time to its instant.
        status = instant_of_local_time(link, clock, next.local_time, &next.instant);
        if (status != kStatusOk) return status;
    }
    *out = next;
    return kStatusOk;
}

/* The local time of a solar term met between two boundaries: through the clock, or without one
 * by the current moment's offset between instant and local time. */
EngineStatus local_time_of_term(const CalendarLink& link, const ClockSpec& clock,
                                const WalkMoment& current,
                                const vorlix::SplitJulianDate& term_instant,
                                vorlix::CalendarDateTime* out) {
    if (clock.mode != kClockNone) return local_time_of_instant(link, clock, term_instant, out);
    const vorlix::CalendarApi& api = *link.api;
    vorlix::SplitJulianDate local_as_instant;
    if (!api.civil_to_instant(current.local_time, &local_as_instant)) {
        return kStatusInvalidArgument;
    }
    // The gap between the current local time, read as an instant, and the current instant is
    // applied to the term's instant. The term therefore gets the local offset in force at the
    // current moment.
    const double offset = api.days_between(local_as_instant, current.instant);
    vorlix::CalendarDateTime local;
    if (!api.instant_to_civil(api.add_days(term_instant, offset), &local)) {
        return kStatusInvalidArgument;
    }
    *out = local;
    return kStatusOk;
}

}  // namespace

EngineStatus reverse_lookup(const CalendarLink& link, const ReverseRequest& request,
                            const CompiledRuleset& ruleset, const StarRegistry& registry,
                            const ClockSpec& clock, std::vector<ReverseMatch>* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!calendar_link_is_set(link) || out == nullptr) return kStatusInvalidArgument;
        const vorlix::CalendarApi& api = *link.api;
        if (!request_is_valid(api, request) || !check_against(ruleset, registry)) {
            return kStatusInvalidArgument;
        }

        // The registry does not change during the walk, so each key is looked up once.
        std::array<std::optional<StarId>, kReverseTargetCount> stars;
        for (std::size_t i = 0; i < kReverseTargetCount; ++i) {
            if (request.targets[i] != kAnyBranch) stars[i] = registry.find(kReverseTargetKeys[i]);
        }

        WalkMoment current{request.start, {}};
        // With no clock the caller's start local time is taken as the reading of the start
        // instant; with one it is derived from the instant.
        EngineStatus status =
            clock.mode == kClockNone
                ? api.normalize_civil(request.start_local_time, &current.local_time)
                : local_time_of_instant(link, clock, request.start, &current.local_time);
        if (status != kStatusOk) return status;

        const BirthOptions& options = request.options;
        std::vector<ReverseMatch> matches;
        NatalChart previous;
        bool have_previous = false;
        std::optional<vorlix::SolarTermRecord> next_term;
        // The loop runs while the current instant is not past end, so a moment exactly at end is
        // examined.
        while (api.instant_span(current.instant, request.end) >= 0.0) {
            BirthRecord record;
            status = facts_from_instant(link, current.instant, current.local_time, request.gender,
                                        options, clock, &record);
            if (status != kStatusOk) return status;
            NatalChart chart;
            status = assemble_natal_chart(record.facts, record.input, record.body,
                                          options.wu_hu_dun_boundary, options.sihua_boundary,
                                          options.body_master_boundary, ruleset, &chart);
            if (status != kStatusOk) return status;

            // Only the first moment of a run of equal charts is examined, so a run is reported
            // once; the first moment always is.
            if (!have_previous || !same_chart(chart, previous)) {
                bool matched = true;
                for (std::size_t i = 0; matched && i < kReverseTargetCount; ++i) {
                    if (request.targets[i] == kAnyBranch) continue;
                    matched = stars[i].has_value() &&
                              branch_of_star(chart, *stars[i]) == request.targets[i];
                }
                if (matched) {
                    ReverseMatch match;
                    match.instant = current.instant;
                    // The match carries the facts' virtual time, which can differ from the walk's
                    // local time.
                    match.local_time = record.facts.virtual_time;
                    match.lunar = record.facts.lunar;
                    match.hour_branch = record.facts.solar_pillars[kHourPillar].branch;
                    match.rat_hour_segment =
                        rat_hour_segment(record.facts.virtual_time.hour, options.rat_hour_mode);
                    matches.push_back(match);
                }
            }
            // previous is updated at every step, so each comparison is with the immediately
            // preceding moment.
            previous = std::move(chart);
            have_previous = true;

            WalkMoment next;
            status = next_boundary(link, clock, options.rat_hour_mode, current, &next);
            if (status != kStatusOk) return status;
            // The first term after the current instant; one found earlier stays the first as
            // long as it lies ahead.
            if (!next_term || !api.instant_order_b(next_term->instant, current.instant)) {
                vorlix::SolarTermRecord term;
                api.init_solar_term(&term);
                status = api.solar_term_lookup(link.context, current.instant, &term);
                if (status != kStatusOk) return status;
                next_term = term;
            }
            // When the ordering puts the term before the next boundary, the step stops at the term
            // instead, since the solar pillars change there.
            if (api.instant_order_a(next_term->instant, next.instant)) {
                next.instant = next_term->instant;
                status = local_time_of_term(link, clock, current, next.instant, &next.local_time);
                if (status != kStatusOk) return status;
            }
            // A step that does not move past the current instant returns kStatusInternalError, so
            // the loop cannot repeat one moment forever.
            if (!api.instant_order_b(next.instant, current.instant)) return kStatusInternalError;
            current = next;
        }
        *out = std::move(matches);
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
