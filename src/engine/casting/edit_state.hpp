#pragma once
// The edit state that natal and casting charts carry: the overrides of their last modify and
// the total rotation of their palaces.

#include <cstdint>

namespace vorlix::ziwei {

struct EditState {
    std::int32_t year_stem = -1;         // -1: not overridden, else 0..9
    std::int32_t year_branch = -1;       // -1, else 0..11
    std::int32_t month = -1;             // -1, else 1..12
    std::int32_t day = -1;               // -1, else 1..30
    std::int32_t hour_branch = -1;       // -1, else 0..11
    std::uint8_t update_bureau = 0;      // 1: bureau recomputed from the edited input
    std::uint8_t life_palace_shift = 0;  // 0..11

    friend bool operator==(const EditState& a, const EditState& b) {
        return a.year_stem == b.year_stem && a.year_branch == b.year_branch && a.month == b.month &&
               a.day == b.day && a.hour_branch == b.hour_branch &&
               a.update_bureau == b.update_bureau && a.life_palace_shift == b.life_palace_shift;
    }
};

}  // namespace vorlix::ziwei
