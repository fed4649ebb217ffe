#include <gtest/gtest.h>

#include <vector>

#include "catalog/data_catalog.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "lunar_facts.hpp"

namespace vorlix::ziwei {
namespace {

using testing::lunar_facts;

// Every natal star of the default profile lands on exactly one branch for every lunar year
// pillar, month, day and hour.
TEST(DefaultProfile, EveryNatalStarIsPlacedInEveryChartOfTheSweep) {
    const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    const ZiweiContext context(catalog);
    const CompiledRuleset& ruleset = context.ruleset();
    ASSERT_GT(ruleset.natal_count, 100u);
    std::vector<std::uint8_t> branches;
    NatalChart chart;
    long charts = 0;
    long failures = 0;
    for (int cycle = 0; cycle < 60; ++cycle) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 30; ++day) {
                for (int hour = 0; hour < 12; ++hour) {
                    const BirthFacts facts = lunar_facts(cycle, month, day, hour, 0);
                    ChartInput input;
                    Branch body = 0;
                    EngineStatus status = compute_anchors(facts, 1, 1, 1, 0, &input, &body);
                    if (status == kStatusOk) {
                        status = assemble_natal_chart(facts, input, body, 1, 1, 1, ruleset, &chart);
                    }
                    if (status == kStatusOk) status = star_branches(chart, &branches);
                    bool placed = status == kStatusOk;
                    for (std::size_t star = 0; placed && star < branches.size(); ++star) {
                        placed = (branches[star] != kNoBranch) == (ruleset.natal_flags[star] != 0);
                    }
                    ++charts;
                    if (!placed && ++failures <= 5) {
                        ADD_FAILURE() << "cycle " << cycle << " month " << month << " day " << day
                                      << " hour " << hour << " status " << status;
                    }
                }
            }
        }
    }
    EXPECT_EQ(charts, 60L * 12 * 30 * 12);
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace vorlix::ziwei
