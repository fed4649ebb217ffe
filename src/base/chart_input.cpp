/*
 * Checks that a ChartInput can be placed: all eight pillars must be in the sixty-pillar cycle, the
 * bureau and star branches in range, and the palace branches distinct.
 */
#include "base/birth_records.hpp"

namespace vorlix::ziwei {

bool validate_chart_input(const ChartInput& input) {
    for (const Pillar& p : input.solar_pillars) {
        if (!pillar_is_valid(p)) return false;
    }
    for (const Pillar& p : input.lunar_pillars) {
        if (!pillar_is_valid(p)) return false;
    }
    if (input.bureau > 4 || input.ziwei > 11 || input.tianfu > 11) return false;
    // Bit b records branch b. Twelve slots that each hold a distinct branch of 0..11 must use
    // every branch exactly once.
    unsigned seen = 0;
    for (const Branch b : input.palace_branches) {
        if (b > 11 || (seen & (1u << b)) != 0) return false;
        seen |= 1u << b;
    }
    return true;
}

}  // namespace vorlix::ziwei
