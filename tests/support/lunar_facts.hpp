#pragma once
// Birth facts and natal charts for sweeps over lunar year pillar, month, day and hour.

#include <cstdint>

#include "base/birth_records.hpp"
#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"

namespace vorlix::ziwei::testing {

// Lunar facts for a year pillar, month, day and hour: the month pillar by the five tigers, the
// day pillar fixed, the hour stem by the five rats from that day. The traditional rules read
// only lunar values, so the solar pillars repeat them.
inline BirthFacts lunar_facts(int cycle, int month, int day, int hour, std::uint8_t gender) {
    const Pillar year{static_cast<Stem>(cycle % 10), static_cast<Branch>(cycle % 12)};
    const int yin_stem = 2 * ((year.stem % 5) + 1) % 10;
    const Pillar month_pillar{static_cast<Stem>((yin_stem + month - 1) % 10),
                              static_cast<Branch>((month + 1) % 12)};
    const Pillar day_pillar{0, 0};
    const Pillar hour_pillar{static_cast<Stem>(hour % 10), static_cast<Branch>(hour)};
    BirthFacts facts;
    facts.gender = gender;
    facts.lunar_pillars = {year, month_pillar, day_pillar, hour_pillar};
    facts.solar_pillars = facts.lunar_pillars;
    facts.lunar.lunar_month = static_cast<std::uint8_t>(month);
    facts.lunar.lunar_day = static_cast<std::uint8_t>(day);
    facts.effective_lunar_month = static_cast<std::uint8_t>(month);
    facts.solar_day_from_previous_jie = 1;
    return facts;
}

// The natal chart of a male birth on lunar facts, with the lunar boundaries.
inline EngineStatus lunar_chart(int cycle, int month, int day, int hour,
                                const CompiledRuleset& ruleset, NatalChart* out) {
    const BirthFacts facts = lunar_facts(cycle, month, day, hour, 0);
    ChartInput input;
    Branch body = 0;
    const EngineStatus status = compute_anchors(facts, 1, 1, 1, 0, &input, &body);
    if (status != kStatusOk) return status;
    return assemble_natal_chart(facts, input, body, 1, 1, 1, ruleset, out);
}

// Calls visit(cycle, month, day, hour) for all 60 x 12 x 30 x 12 lunar births.
template <typename Visit>
void for_each_lunar_birth(Visit&& visit) {
    for (int cycle = 0; cycle < 60; ++cycle) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 30; ++day) {
                for (int hour = 0; hour < 12; ++hour) visit(cycle, month, day, hour);
            }
        }
    }
}

}  // namespace vorlix::ziwei::testing
