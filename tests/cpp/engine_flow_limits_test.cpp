/*
 * Tests the flow-limit functions: decades and childhood years, small limits, flow years, and
 * month, day and hour coordinates. Each test builds a NatalChart with chart_with and runs
 * table-driven cases, checking the output fields and, for rejected calls, that the output object
 * keeps its earlier contents. The month coordinate from flow_month_jie is the input to flow_day,
 * and the day coordinate is the input to flow_hour. The coordinate level (0 decade, 1 year, 2
 * month, 3 day) tells which step produced a record, and a later step rejects input whose level is
 * wrong.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/flows/flow_limits.hpp"
#include "engine/natal/anchors.hpp"

namespace vorlix::ziwei {
namespace {

// A chart with the given bureau, life palace, gender and year stem (for the palace stems);
// palaces run backwards from the life palace as compute_anchors lays them out.
NatalChart chart_with(std::uint8_t bureau, int life, std::uint8_t gender, int year_stem = 0) {
    NatalChart chart;
    const Pillar jia_zi{0, 0};
    // Every pillar is jia-zi {0, 0}, and the lunar pillars copy the solar ones, so only bureau,
    // gender, palaces and palace stems change from one case to the next.
    chart.input.solar_pillars = {jia_zi, jia_zi, jia_zi, jia_zi};
    chart.input.lunar_pillars = chart.input.solar_pillars;
    chart.input.bureau = bureau;
    // Palace k sits on branch life - k wrapped into 0..11. For example, life 2 puts palace 0 on 2,
    // palace 2 on 0 and palace 3 on 11.
    for (int k = 0; k < 12; ++k) chart.input.palace_branches[k] = wrap(life - k, 12);
    chart.gender = gender;
    // The body branch is fixed at 3, inside the accepted 0..11 range; the bad_body case raises it
    // to 12.
    chart.body = 3;
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // a failure is still reported and the chart is still returned.
    EXPECT_EQ(palace_stems(year_stem, &chart.palace_stems), kStatusOk);
    return chart;
}

std::uint8_t palace_of(const NatalChart& chart, int palace) {
    return chart.input.palace_branches[palace];
}

TEST(FlowLimits, DecadeForYearPlacesChildhoodAndDecades) {
    const NatalChart water_forward = chart_with(kBureauWater2, 2, 0);  // 1984 jia: forward
    const NatalChart water_backward = chart_with(kBureauWater2, 2, 1);
    const NatalChart fire = chart_with(kBureauFire6, 5, 0);
    // In each row, index 0 with childhood 1 marks a childhood year and index 1 and up mark
    // decades. The palace field is the expected palace index, and its branch is looked up through
    // palace_of.
    struct Case {
        const NatalChart* chart;
        int birth, target, mode;
        int index, start_age, end_age, start_year, end_year, childhood, palace;
        const char* label;
    } cases[] = {
        {&water_forward, 1984, 1984, 0, 0, 1, 1, 1984, 1984, 1, 0, "water2 age 1 is childhood"},
        {&water_forward, 1984, 1985, 0, 1, 2, 11, 1985, 1994, 0, 0, "water2 decade 1 at age 2"},
        {&water_forward, 1984, 1995, 0, 2, 12, 21, 1995, 2004, 0, 11, "forward decade 2"},
        {&water_backward, 1984, 1995, 0, 2, 12, 21, 1995, 2004, 0, 1, "backward decade 2"},
        {&fire, 1984, 1984, 0, 0, 1, 1, 1984, 1984, 1, 0, "fire6 age 1"},
        {&fire, 1984, 1985, 0, 0, 2, 2, 1985, 1985, 1, 4, "fire6 age 2"},
        {&fire, 1984, 1986, 0, 0, 3, 3, 1986, 1986, 1, 5, "fire6 age 3"},
        {&fire, 1984, 1987, 0, 0, 4, 4, 1987, 1987, 1, 2, "fire6 age 4"},
        {&fire, 1984, 1988, 0, 0, 5, 5, 1988, 1988, 1, 10, "fire6 age 5"},
        {&fire, 1984, 1989, 0, 1, 6, 15, 1989, 1998, 0, 0, "fire6 decade 1 at age 6"},
        {&fire, 1984, 1986, 1, 0, 3, 3, 1986, 1986, 1, 10, "mode 1 steps in the direction"},
    };
    // For water2, age 1 is childhood and decade 1 starts at age 2, covering 1985..1994 on palace
    // 0. Decade 2 moves to palace 11 going forward and to palace 1 going backward. For fire6, ages
    // 1..5 visit palaces 0, 4, 5, 2 and 10 before decade 1 begins at age 6. Mode 1 puts age 3 on
    // palace 10 instead of 5.
    for (const Case& c : cases) {
        DecadeRecord out;
        ASSERT_EQ(
            decade_for_year(*c.chart, c.birth, c.target, static_cast<std::uint8_t>(c.mode), &out),
            kStatusOk)
            << c.label;
        EXPECT_EQ(out.coordinate.level, 0) << c.label;
        EXPECT_EQ(out.index, c.index) << c.label;
        EXPECT_EQ(out.start_age, c.start_age) << c.label;
        EXPECT_EQ(out.end_age, c.end_age) << c.label;
        EXPECT_EQ(out.start_year, c.start_year) << c.label;
        EXPECT_EQ(out.end_year, c.end_year) << c.label;
        EXPECT_EQ(out.is_childhood, c.childhood) << c.label;
        // The branch, the palace index and the stem must agree with one another: the stem is read
        // from palace_stems at the returned branch.
        EXPECT_EQ(out.coordinate.branch, palace_of(*c.chart, c.palace)) << c.label;
        EXPECT_EQ(out.coordinate.palace_index, c.palace) << c.label;
        EXPECT_EQ(out.coordinate.stem, c.chart->palace_stems[out.coordinate.branch]) << c.label;
    }
}

TEST(FlowLimits, DecadeOperationsRejectOutOfRange) {
    const NatalChart chart = chart_with(kBureauWood3, 2, 0);
    NatalChart bad_stem = chart;
    bad_stem.palace_stems[4] = 10;
    NatalChart bad_body = chart;
    bad_body.body = 12;
    constexpr int kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const NatalChart* chart;
        int op;  // 0 decade_for_year, 1 decade_by_index, 2 childhood_limit
        // The meaning of a and b depends on op: birth year and target year for ops 0 and 2, birth
        // year and decade index for op 1.
        int a, b, mode;
        const char* label;
    } cases[] = {
        {&chart, 0, 1984, 1983, 0, "target before birth"},
        {&chart, 0, 1984, 1990, 2, "childhood mode 2"},
        {&chart, 0, -2147483647 - 1, kMax, 0, "decade number beyond 65535"},
        {&chart, 1, kMax - 5, 1, 0, "end year beyond 32 bits"},
        {&chart, 1, 1984, 0, 0, "index 0"},
        {&chart, 2, 1984, 1986, 0, "age 3 is no childhood year of wood3"},
        {&chart, 2, 1984, 1983, 0, "childhood before birth"},
        {&bad_stem, 0, 1984, 1990, 0, "palace stem above 9"},
        {&bad_body, 0, 1984, 1990, 0, "body above 11"},
    };
    for (const Case& c : cases) {
        DecadeRecord out;
        out.start_age = 77;
        const auto mode = static_cast<std::uint8_t>(c.mode);
        // Selects one of the three functions by op, so a single table can cover all three.
        const EngineStatus status = c.op == 0   ? decade_for_year(*c.chart, c.a, c.b, mode, &out)
                                    : c.op == 1 ? decade_by_index(*c.chart, c.a, c.b, &out)
                                                : childhood_limit(*c.chart, c.a, c.b, mode, &out);
        EXPECT_EQ(status, kStatusInvalidArgument) << c.label;
        EXPECT_EQ(out.start_age, 77) << c.label;
    }
    // A null output pointer is rejected even when the arguments would otherwise succeed.
    EXPECT_EQ(decade_for_year(chart, 1984, 1990, 0, nullptr), kStatusInvalidArgument);
}

TEST(FlowLimits, SmallLimitStartsByYearBranchAndRunsByGender) {
    const NatalChart male = chart_with(kBureauWater2, 2, 0);
    const NatalChart female = chart_with(kBureauWater2, 2, 1);
    struct Case {
        const NatalChart* chart;
        int year_branch, age, branch;
        const char* label;
    } cases[] = {
        {&male, 2, 1, 4, "yin year, age 1, gender 0: chen"},
        {&female, 2, 1, 4, "yin year, age 1, gender 1: chen"},
        {&male, 2, 2, 5, "yin year, age 2, gender 0: si"},
        {&female, 2, 2, 3, "yin year, age 2, gender 1: mao"},
        {&male, 0, 1, 10, "zi year starts on xu"},
        {&male, 5, 1, 7, "si year starts on wei"},
        {&male, 11, 1, 1, "hai year starts on chou"},
        {&female, 0, 14, 9, "age 14 wraps backward"},
        {&male, 0, 2147483647, 4, "the largest age"},
    };
    for (const Case& c : cases) {
        SmallLimitRecord out;
        ASSERT_EQ(small_limit(*c.chart, static_cast<Branch>(c.year_branch), c.age, &out), kStatusOk)
            << c.label;
        EXPECT_EQ(out.branch, c.branch) << c.label;
        EXPECT_EQ(out.stem, c.chart->palace_stems[c.branch]) << c.label;
        // palace_index must map back to the returned branch through the chart's palace_branches.
        EXPECT_EQ(c.chart->input.palace_branches[out.palace_index], c.branch) << c.label;
        EXPECT_EQ(out.virtual_age, c.age) << c.label;
    }
    // The sentinel virtual_age 9 checks that age 0 and year branch 12 are rejected without writing
    // out.
    SmallLimitRecord out;
    out.virtual_age = 9;
    EXPECT_EQ(small_limit(male, 2, 0, &out), kStatusInvalidArgument);
    EXPECT_EQ(small_limit(male, 12, 1, &out), kStatusInvalidArgument);
    EXPECT_EQ(out.virtual_age, 9);
}

TEST(FlowLimits, FlowYearBringsAnyYearIntoTheCycle) {
    const NatalChart chart = chart_with(kBureauWater2, 2, 0);
    struct Case {
        int year, stem, branch;
        // Year 4 is 1980 years, a multiple of 60, before 1984, so it is jia-zi again. Year 2024 is
        // 40 steps later: stem 0, branch 4. Year -20 is 2004 years earlier, and 2004 mod 60 is 24,
        // so it lands on cycle index 36: stem 6, branch 0.
        const char* label;
    } cases[] = {
        {1984, 0, 0, "1984 jia-zi"},
        {-20, 6, 0, "-20 geng-zi"},
        {4, 0, 0, "4 jia-zi"},
        {2024, 0, 4, "2024 jia-chen"},
        {std::numeric_limits<std::int32_t>::max(), 3, 3, "the largest year"},
        {std::numeric_limits<std::int32_t>::min(), 8, 0, "the smallest year"},
    };
    for (const Case& c : cases) {
        YearCoordinate out;
        ASSERT_EQ(flow_year(chart, c.year, &out), kStatusOk) << c.label;
        EXPECT_EQ(out.coordinate.level, 1) << c.label;
        EXPECT_EQ(out.coordinate.stem, c.stem) << c.label;
        EXPECT_EQ(out.coordinate.branch, c.branch) << c.label;
        EXPECT_EQ(out.year, c.year) << c.label;
    }
}

TEST(FlowLimits, MonthDayAndHourCoordinates) {
    // Birth month 5, hour branch wu (6): in a zi year the first month sits on yin (2).
    const NatalChart chart = chart_with(kBureauWater2, 2, 0);
    MonthCoordinate jie;
    // The arguments after the year are month 3, sequence 3, a flag 0, birth month 5 and birth hour
    // 6. Month 3 lands two steps past the first-month branch 2, on branch 4.
    ASSERT_EQ(flow_month_jie(chart, 1984, 3, 3, 0, 5, 6, &jie), kStatusOk);
    EXPECT_EQ(jie.first_month_branch, 2);
    EXPECT_EQ(jie.coordinate.branch, 4);
    EXPECT_EQ(jie.coordinate.stem, 4);  // wu-chen, the third month of a jia year
    EXPECT_EQ(jie.building_branch, 4);
    EXPECT_EQ(jie.count_used, 3);
    EXPECT_EQ(jie.effective_year, 1984);

    struct Case {
        // A count_mode of 0 counts from the sequence and 1 counts from the month number. The stem
        // follows the effective month.
        int month, effective_month, sequence, leap, building, count_mode;
        int branch, stem, count_used;
        const char* label;
    } cases[] = {
        {5, 5, 6, 0, 6, 0, 7, 6, 6, "month 5 after a leap month, counted by sequence"},
        {5, 5, 6, 0, 6, 1, 6, 6, 5, "month 5 after a leap month, counted by month"},
        {4, 5, 5, 1, 5, 0, 6, 6, 5, "a leap month takes its effective month's stem"},
        {4, 4, 5, 1, 5, 0, 6, 5, 5, "a leap month kept as month 4"},
    };
    for (const Case& c : cases) {
        MonthCoordinate out;
        ASSERT_EQ(flow_month_lunar(chart, 1984, 1984, c.month, c.effective_month, c.sequence,
                                   c.leap, c.building, c.count_mode, 5, 6, &out),
                  kStatusOk)
            << c.label;
        EXPECT_EQ(out.coordinate.level, 2) << c.label;
        EXPECT_EQ(out.coordinate.branch, c.branch) << c.label;
        EXPECT_EQ(out.coordinate.stem, c.stem) << c.label;
        EXPECT_EQ(out.count_used, c.count_used) << c.label;
        EXPECT_EQ(out.is_leap, c.leap) << c.label;
    }

    DayCoordinate day;
    // Day 15 and day stem 3. Day 15 steps 14 branches past the month branch 4: 18 wraps to 6.
    ASSERT_EQ(flow_day(chart, jie, 15, 3, &day), kStatusOk);
    EXPECT_EQ(day.coordinate.branch, 6);
    EXPECT_EQ(day.coordinate.stem, 3);
    EXPECT_EQ(day.coordinate.level, 3);
    HourCoordinate hour;
    // A yin hour pillar {2, 2} moves two branches past the day branch 6, to 8, and takes segment
    // 0.
    ASSERT_EQ(flow_hour(chart, day, Pillar{2, 2}, 0, &hour), kStatusOk);
    EXPECT_EQ(hour.coordinate.branch, 8);
    EXPECT_EQ(hour.coordinate.stem, 2);
    // A zi hour needs a segment from 1 to 3; it stays on the day branch 6 and records the segment.
    ASSERT_EQ(flow_hour(chart, day, Pillar{0, 0}, 3, &hour), kStatusOk);
    EXPECT_EQ(hour.coordinate.branch, 6);
    EXPECT_EQ(hour.rat_hour_segment, 3);
}

TEST(FlowLimits, MonthDayAndHourRejectOutOfRange) {
    const NatalChart chart = chart_with(kBureauWater2, 2, 0);
    MonthCoordinate month;
    ASSERT_EQ(flow_month_jie(chart, 1984, 3, 3, 0, 5, 6, &month), kStatusOk);
    DayCoordinate day;
    ASSERT_EQ(flow_day(chart, month, 15, 3, &day), kStatusOk);
    MonthCoordinate not_a_month = month;
    not_a_month.coordinate.level = 3;
    DayCoordinate not_a_day = day;
    not_a_day.coordinate.level = 2;
    HourCoordinate hour;
    // Sentinel: no call in the table may write hour, because every call in it fails.
    hour.hour_branch = 9;
    struct Case {
        EngineStatus status;
        const char* label;
    } cases[] = {
        {flow_month_jie(chart, 1984, 0, 3, 0, 5, 6, &month), "jie month 0"},
        {flow_month_jie(chart, 1984, 3, 14, 0, 5, 6, &month), "jie sequence 14"},
        {flow_month_jie(chart, 1984, 3, 3, 0, 13, 6, &month), "birth month 13"},
        {flow_month_jie(chart, 1984, 3, 3, 0, 5, 12, &month), "birth hour 12"},
        {flow_month_lunar(chart, 1984, 1984, 3, 3, 16, 0, 4, 0, 5, 6, &month), "sequence 16"},
        {flow_month_lunar(chart, 1984, 1984, 3, 13, 3, 0, 4, 0, 5, 6, &month), "effective 13"},
        {flow_month_lunar(chart, 1984, 1984, 3, 3, 3, 2, 4, 0, 5, 6, &month), "leap flag 2"},
        {flow_month_lunar(chart, 1984, 1984, 3, 3, 3, 0, 12, 0, 5, 6, &month), "building 12"},
        {flow_month_lunar(chart, 1984, 1984, 3, 3, 3, 0, 4, 2, 5, 6, &month), "count mode 2"},
        {flow_day(chart, not_a_month, 15, 3, &day), "day from a level-3 coordinate"},
        {flow_day(chart, month, 0, 3, &day), "day 0"},
        {flow_day(chart, month, 34, 3, &day), "day 34"},
        {flow_day(chart, month, 15, 10, &day), "day stem 10"},
        {flow_hour(chart, day, Pillar{2, 2}, 0, nullptr), "null hour output"},
        {flow_hour(chart, not_a_day, Pillar{2, 2}, 0, &hour), "hour from a level-2 coordinate"},
        {flow_hour(chart, day, Pillar{0, 0}, 0, &hour), "zi hour with segment 0"},
        {flow_hour(chart, day, Pillar{2, 2}, 1, &hour), "yin hour with segment 1"},
        {flow_hour(chart, day, Pillar{0, 0}, 4, &hour), "segment 4"},
        {flow_hour(chart, day, Pillar{1, 2}, 0, &hour), "pillar of unequal parity"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, kStatusInvalidArgument) << c.label;
    // The failed calls left every output as it was: the hour sentinel, month branch 4 and day 15.
    EXPECT_EQ(hour.hour_branch, 9);
    EXPECT_EQ(month.coordinate.branch, 4);
    EXPECT_EQ(day.day, 15);
}

}  // namespace
}  // namespace vorlix::ziwei
