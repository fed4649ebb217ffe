#pragma once
// The lunar year and month pillars of an effective lunar year and month.

#include <cstdint>

#include "base/sexagenary.hpp"

namespace vorlix::ziwei {

/* lunar_year_month_pillars: the year pillar of an effective lunar year (stem (y + 6) mod 10,
 * branch (y + 8) mod 12) and the month pillar of an effective month 1..12 (branch (m + 1) mod
 * 12, stem by the five-tigers rule from the year stem).
 * Returns: false (outputs untouched) for a month outside 1..12 or a pillar of unequal parity. */
inline bool lunar_year_month_pillars(std::int32_t year, int month, Pillar* year_pillar,
                                     Pillar* month_pillar) {
    if (month < 1 || month > 12) return false;
    const Pillar y{static_cast<Stem>(wrap(year + 6, 10)), static_cast<Branch>(wrap(year + 8, 12))};
    const Pillar m{static_cast<Stem>((month + 2 * (y.stem % 5) + 1) % 10),
                   static_cast<Branch>((month + 1) % 12)};
    if (!pillar_is_valid(y) || !pillar_is_valid(m)) return false;
    *year_pillar = y;
    *month_pillar = m;
    return true;
}

}  // namespace vorlix::ziwei
