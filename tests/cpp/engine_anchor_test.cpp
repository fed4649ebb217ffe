#include <gtest/gtest.h>

#include <optional>

#include "engine/anchors.hpp"

namespace vorlix::ziwei {
namespace {

struct AnchorCase {
    int month, day, hour_branch, year_stem, chart_mode;
    std::optional<int> bureau_override;
    int bureau, ziwei, tianfu, body, life;
    const char* label;
};

TEST(ComputeAnchorSet, WorkedExamples) {
    const AnchorCase cases[] = {
        {1, 1, 0, 0, 0, std::nullopt, 4, 9, 7, 2, 2, "month 1 day 1 zi hour jia year"},
        {5, 17, 3, 3, 0, std::nullopt, 2, 3, 1, 9, 3, "standard arrangement"},
        {5, 17, 3, 3, 1, std::nullopt, 3, 2, 2, 9, 9, "body palace as life palace"},
        {5, 17, 3, 3, 2, std::nullopt, 4, 3, 1, 9, 5, "palace 10 as life palace"},
        {5, 17, 3, 3, 0, 2, 2, 3, 1, 9, 3, "override equal to the computed bureau"},
        {6, 19, 0, 8, 0, std::nullopt, 0, 10, 6, 7, 7, "water2 bureau"},
        {5, 18, 10, 2, 0, 4, 4, 4, 0, 4, 8, "override fire6"},
        {11, 7, 5, 1, 2, 0, 0, 4, 0, 5, 9, "override water2 in mode 2"},
    };
    for (const AnchorCase& c : cases) {
        AnchorSet anchors;
        ASSERT_EQ(compute_anchor_set(c.month, c.day, c.hour_branch, c.year_stem, c.chart_mode,
                                     c.bureau_override, &anchors),
                  kStatusOk)
            << c.label;
        EXPECT_EQ(anchors.bureau, c.bureau) << c.label;
        EXPECT_EQ(anchors.ziwei, c.ziwei) << c.label;
        EXPECT_EQ(anchors.tianfu, c.tianfu) << c.label;
        EXPECT_EQ(anchors.body, c.body) << c.label;
        EXPECT_EQ(anchors.palace_branches[0], c.life) << c.label;
        for (int k = 0; k < 12; ++k) {
            EXPECT_EQ(anchors.palace_branches[k], (c.life - k + 12) % 12) << c.label << " palace " << k;
        }
    }
}

}  // namespace
}  // namespace vorlix::ziwei
