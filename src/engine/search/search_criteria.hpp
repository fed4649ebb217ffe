#pragma once
// What a chart search asks of a birth: chart features, pillars and lunar date parts.

#include <cstdint>

#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

enum class CriterionKind : std::uint8_t {
    star_branch,     // star on branch `value`
    star_palace,     // star in palace `value` (0 the life palace, counting as the palaces do)
    life_branch,     // life palace on branch `value`
    body_branch,     // body palace on branch `value`
    bureau,          // bureau code `value`
    year_transform,  // the birth year's transform of kind `value` (lu, quan, ke, ji) on star
    brightness,      // star with brightness level `value` (0..6) on its branch
    pillar,          // solar pillar `index` (year, month, day, hour) with sexagenary index `value`
    lunar_year,      // lunar year number `value`
    lunar_month,     // lunar month number `value` (1..12, as the calendar numbers it)
    lunar_day,       // lunar day `value` (1..30)
    lunar_leap,      // leap month flag `value` (0 or 1)
};

struct SearchCriterion {
    CriterionKind kind = CriterionKind::star_branch;
    StarId star = kNoStar;
    std::int32_t value = 0;
    std::uint8_t index = 0;
};

}  // namespace vorlix::ziwei
