#pragma once
// Reverse lookup: the births within a time span whose natal charts put given stars on given
// branches.

#include <array>
#include <cstdint>
#include <vector>

#include "base/birth_records.hpp"
#include "base/engine_status.hpp"
#include "engine/moments/calendar_link.hpp"
#include "engine/moments/chart_clock.hpp"
#include "rules/compiled_ruleset.hpp"
#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

inline constexpr std::size_t kReverseTargetCount = 9;

// The stars a reverse request can name, in the order of its targets.
inline constexpr std::array<const char*, kReverseTargetCount> kReverseTargetKeys = {
    "lucun", "hongluan", "zuofu", "youbi", "wenchang", "wenqu", "santai", "bazuo", "ziwei"};

// A target that asks nothing of its star.
inline constexpr std::int32_t kAnyBranch = -1;

// What to search: a span of instants, the local time of its start (read when no clock is
// given), the birth's gender and options, and the requested branch of each target star.
struct ReverseRequest {
    vorlix::SplitJulianDate start;
    vorlix::SplitJulianDate end;
    vorlix::CalendarDateTime start_local_time;
    std::uint8_t gender = 0;
    BirthOptions options;
    std::array<std::int32_t, kReverseTargetCount> targets{kAnyBranch, kAnyBranch, kAnyBranch,
                                                          kAnyBranch, kAnyBranch, kAnyBranch,
                                                          kAnyBranch, kAnyBranch, kAnyBranch};
};

// A moment whose chart matches: the first of a run of moments giving that chart.
struct ReverseMatch {
    vorlix::SplitJulianDate instant;
    vorlix::CalendarDateTime local_time;
    LunarDate lunar;                    // the lunar date of the birth's facts
    Branch hour_branch = 0;             // branch of the solar hour pillar
    std::uint8_t rat_hour_segment = 0;  // of local_time under the request's rat-hour mode
};

// How many moments the walk examines between two polls of its caller's stop request.
inline constexpr std::uint32_t kStopPollMoments = 512;

// A caller's stop request: poll(data) is called during the walk; true stops it.
struct WalkStop {
    bool (*poll)(void* data) = nullptr;
    void* data = nullptr;
};

/* reverse_lookup: the moments from start to end (both included) at which a birth gets a chart
 * that puts every requested star on its requested branch.
 * Given: the calendar; the request; the context's ruleset and star registry; a clock, or one of
 * mode -1 to walk the request's start local time alongside the instant.
 * Method: starting at the start instant, visits every moment at which a chart can change: each
 * start of a double hour of local time (and local midnight in rat-hour modes 1 and 2, which
 * split the zi hour) and each solar term. Each moment's chart is built as
 * create_chart_from_instant builds it. A moment whose chart equals the previous moment's
 * (palaces, body, hour branch, bureau, ziwei, tianfu, masters, stems, transforms and stars) is
 * not examined again, so a run of equal charts is reported once, at its first moment. Stars are
 * found by key; a key the registry lacks, or a star on no branch, never matches. The walk also
 * ends at a moment whose next boundary lies beyond the calendar's range.
 * Returns: 0 with the matches, in time order, in *out (possibly none); -1 for an unset link, a
 * null out, an unsupported instant, an end before the start, gender above 1, a target outside
 * -1..11, all targets -1, or a ruleset not built for the registry; -3 when the walk does not
 * advance; kStatusStopped when the stop request's poll (made before the first moment and then
 * every kStopPollMoments moments) returned true; otherwise the first failing status of the
 * clock, the calendar, facts_from_instant or assemble_natal_chart. *out is written only on
 * success. */
EngineStatus reverse_lookup(const CalendarLink& link, const ReverseRequest& request,
                            const CompiledRuleset& ruleset, const StarRegistry& registry,
                            const ClockSpec& clock, std::vector<ReverseMatch>* out,
                            const WalkStop& stop = {}) noexcept;

}  // namespace vorlix::ziwei
