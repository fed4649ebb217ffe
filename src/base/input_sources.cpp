/*
 * Gives each of the thirty rule input sources its value for one natal chart: 0..7 are the stem and
 * branch halves of the solar pillars and 8..15 those of the lunar pillars; then come bureau, star
 * and life palace branches, body branch, void branches, and the month, day and gender counts.
 * evaluate_input_source answers one source through a switch, and natal_source_values fills a
 * SourceValues with all of them at once; the two must agree source by source. A source whose data
 * lie outside its domain gets no value rather than a clamped one.
 */
#include "base/input_sources.hpp"

namespace vorlix::ziwei {
namespace {

// An even offset gives the stem and an odd one the branch of pillar offset / 2. For example,
// offset 5 is the branch of pillar 2, the day pillar. Even the stem half is refused when the
// pillar as a whole is invalid.
std::optional<std::uint8_t> pillar_half(const FourPillars& pillars, std::uint8_t offset) {
    const Pillar pillar = pillars[offset / 2];
    if (!pillar_is_valid(pillar)) return std::nullopt;
    return (offset % 2 == 0) ? pillar.stem : pillar.branch;
}

// void_branches is only meaningful for a valid pillar, so the pillar is checked first.
std::optional<std::uint8_t> void_branch(Pillar year, bool principal) {
    if (!pillar_is_valid(year)) return std::nullopt;
    const VoidBranches kong = void_branches(year);
    return principal ? kong.principal : kong.secondary;
}

// The limit is exclusive. Callers pass day and month numbers minus 1u, so a stored 0 wraps to
// 4294967295 and is rejected. For example, lunar_day 0 yields nothing, while lunar_day 30 yields
// 29.
std::optional<std::uint8_t> below(std::uint32_t value, std::uint32_t limit) {
    if (value >= limit) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<std::uint8_t> evaluate_input_source(std::uint8_t source, const BirthFacts& facts,
                                                  const ChartInput& input, Branch body) {
    if (source <= 7) return pillar_half(input.solar_pillars, source);
    if (source <= 15) return pillar_half(input.lunar_pillars, source - 8);
    switch (source) {
        case 16:
            return below(input.bureau, 5);
        case 17:
            return below(input.ziwei, 12);
        case 18:
            return below(input.tianfu, 12);
        case 19:
            return below(input.palace_branches[0], 12);
        case 20:
            return below(body, 12);
        case 21:
            return void_branch(input.solar_pillars[kYearPillar], true);
        case 22:
            return void_branch(input.solar_pillars[kYearPillar], false);
        case 23:
            return void_branch(input.lunar_pillars[kYearPillar], true);
        case 24:
            return void_branch(input.lunar_pillars[kYearPillar], false);
        case 25: {
            // Only the branch is checked here, not the whole month pillar. Yin (2) maps to 0, and
            // zi (0) maps to 10.
            const Branch month_branch = input.solar_pillars[kMonthPillar].branch;
            if (month_branch > 11) return std::nullopt;
            return static_cast<std::uint8_t>(solar_month_index(month_branch));
        }
        case 26:
            return below(facts.effective_lunar_month - 1u, 12);
        case 27:
            return below(facts.lunar.lunar_day - 1u, 30);
        case 28:
            return below(facts.solar_day_from_previous_jie - 1u, 33);
        case 29:
            return below(facts.gender, 2);
        default:
            return std::nullopt;
    }
}

SourceValues natal_source_values(const BirthFacts& facts, const ChartInput& input, Branch body) {
    // The same values as evaluate_input_source gives, source by source, without the dispatch:
    // this runs for every chart.
    SourceValues values;
    // A valid pillar sets two adjacent availability bits at once. For example, source 10, the
    // lunar month pillar, sets bits 10 and 11.
    const auto put_pillar = [&values](std::uint8_t source, Pillar pillar) {
        if (!pillar_is_valid(pillar)) return;
        values.value[source] = pillar.stem;
        values.value[source + 1] = pillar.branch;
        values.available |= 3u << source;
    };
    // Solar pillar p lands at 2p and lunar pillar p at 8 + 2p. The hour pillar (p = 3) therefore
    // fills sources 6..7 and 14..15.
    for (std::uint8_t p = 0; p < 4; ++p) {
        put_pillar(static_cast<std::uint8_t>(2 * p), input.solar_pillars[p]);
        put_pillar(static_cast<std::uint8_t>(8 + 2 * p), input.lunar_pillars[p]);
    }
    values.put(16, below(input.bureau, 5));
    values.put(17, below(input.ziwei, 12));
    values.put(18, below(input.tianfu, 12));
    values.put(19, below(input.palace_branches[0], 12));
    values.put(20, below(body, 12));
    // The void branches of each year pillar, computed once per pillar.
    const auto put_void = [&values](std::uint8_t source, Pillar year) {
        if (!pillar_is_valid(year)) return;
        const VoidBranches kong = void_branches(year);
        values.put(source, kong.principal);
        values.put(static_cast<std::uint8_t>(source + 1), kong.secondary);
    };
    put_void(21, input.solar_pillars[kYearPillar]);
    put_void(23, input.lunar_pillars[kYearPillar]);
    // Uses the same branch-only check as case 25.
    const Branch month_branch = input.solar_pillars[kMonthPillar].branch;
    if (month_branch <= 11) {
        values.put(25, static_cast<std::uint8_t>(solar_month_index(month_branch)));
    }
    // These four use the same wrap-and-reject ranges as cases 26..29 of evaluate_input_source.
    values.put(26, below(facts.effective_lunar_month - 1u, 12));
    values.put(27, below(facts.lunar.lunar_day - 1u, 30));
    values.put(28, below(facts.solar_day_from_previous_jie - 1u, 33));
    values.put(29, below(facts.gender, 2));
    return values;
}

}  // namespace vorlix::ziwei
