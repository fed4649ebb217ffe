#pragma once
// Whether two natal charts count as one chart for reporting runs of moments.

#include "engine/natal/natal_chart.hpp"

namespace vorlix::ziwei {

/* same_chart: true when two charts agree in palace branches, body, lunar hour branch, bureau,
 * ziwei, tianfu, masters, palace stems, transform masks and the stars of every branch. */
inline bool same_chart(const NatalChart& a, const NatalChart& b) {
    return a.input.palace_branches == b.input.palace_branches && a.body == b.body &&
           a.input.lunar_pillars[kHourPillar].branch == b.input.lunar_pillars[kHourPillar].branch &&
           a.input.bureau == b.input.bureau && a.input.ziwei == b.input.ziwei &&
           a.input.tianfu == b.input.tianfu && a.life_master == b.life_master &&
           a.body_master == b.body_master && a.palace_stems == b.palace_stems &&
           a.transform_masks == b.transform_masks && a.palace_stars == b.palace_stars;
}

}  // namespace vorlix::ziwei
