#pragma once
// Birth facts for sweeps over lunar year pillar, month, day and hour.

#include <cstdint>

#include "base/birth_records.hpp"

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

}  // namespace vorlix::ziwei::testing
