/*
 * Tests the batch path. run_chunks splits a row range among threads, build_star_plan prepares
 * per-star rules from a compiled ruleset, and natal_rows fills column buffers for many births in
 * one call. The main check rebuilds each row on its own through create_chart_from_instant and
 * star_branches, with its own UTC conversion and a calendar context per zone, and requires every
 * column to match. Output owns the column storage, prefilled with sentinels, and wires raw
 * pointers into NatalColumns, so a test can see which cells a bad row left alone. One default
 * context, built on first use from the default profile, serves every test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "calendar_link_fixture.hpp"
#include "catalog/data_catalog.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/batch/chunk_runner.hpp"
#include "engine/batch/natal_rows.hpp"
#include "engine/batch/star_plan.hpp"
#include "engine/moments/birth_from_instant.hpp"
#include "engine/natal/natal_chart.hpp"

namespace vorlix::ziwei {
namespace {

using testing::calendar_link;
using testing::civil;
using testing::utc;

// Function-local statics build the catalog and the context once, on first use; both live until the
// program exits, so the returned reference stays valid.
const ZiweiContext& default_context() {
    static const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    static const ZiweiContext context(catalog);
    return context;
}

// Ids run from 0 up to the registry size; only stars marked natal are kept, in id order.
std::vector<StarId> natal_stars(const ZiweiContext& context) {
    std::vector<StarId> stars;
    for (StarId id = 0; id < context.registry().size(); ++id) {
        if (context.registry().at(id).is_natal) stars.push_back(id);
    }
    return stars;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so January and February belong to the previous year and a leap day
    // falls at the end of the year. For 1970-01-01: y is 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Floor division for negative years, so each era is 400 whole years starting on a multiple of
    // 400.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy is the day within the March-based year: January uses month index 10, so (153 * 10 + 2) /
    // 5 = 306 days precede it.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads the civil fields as UTC; the fractional part of the seconds is dropped by the cast.
std::int64_t unix_seconds(const vorlix::CalendarDateTime& t) {
    return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
           static_cast<std::int64_t>(t.second);
}

// A calendar context per zone offset, as the one-chart path uses for the zone clock.
CalendarLink zone_link(std::int32_t offset_minutes) {
    // Contexts are kept for the whole run and keyed by offset in minutes, so rows in the same zone
    // share one context and the pointer in the returned link stays valid.
    static std::map<std::int32_t, std::unique_ptr<chinese_calendar::ChineseCalendarContext>> links;
    auto& context = links[offset_minutes];
    if (!context)
        context = std::make_unique<chinese_calendar::ChineseCalendarContext>(offset_minutes);
    // The link pairs the shared calendar function table with this zone's context.
    return CalendarLink{vorlix::calendar_api_table(), context.get()};
}

TEST(ChunkRunner, RunsEveryRowExactlyOnce) {
    struct Case {
        std::size_t rows, chunk;
        unsigned threads;
        const char* label;
    } cases[] = {
        {0, 10, 2, "no rows"},
        {1, 0, 1, "chunk size 0 taken as 1"},
        {10, 3, 4, "last chunk shorter"},
        {1000, 64, 0, "hardware thread count"},
        {100, 1000, 3, "one chunk, more threads than chunks"},
    };
    for (const Case& c : cases) {
        // Atomic counters, because chunks can run on different threads at the same time and each
        // row must be counted exactly once.
        std::vector<std::atomic<int>> visits(c.rows);
        // used is the number of threads run_chunks reports. With threads 0 the hardware count is
        // not known in advance, so only the lower bound of 1 is checked.
        const unsigned used =
            run_chunks(c.rows, c.chunk, c.threads, [&](std::size_t b, std::size_t e) {
                for (std::size_t row = b; row < e; ++row) visits[row].fetch_add(1);
            });
        EXPECT_GE(used, 1u) << c.label;
        if (c.threads != 0) {
            EXPECT_LE(used, c.threads) << c.label;
        }
        for (std::size_t row = 0; row < c.rows; ++row) {
            ASSERT_EQ(visits[row].load(), 1) << c.label << ", row " << row;
        }
    }
}

TEST(StarPlan, RefusesStarsWithoutNatalTables) {
    const ZiweiContext& context = default_context();
    StarId flow_star = kNoStar;
    // Keeps the last id that is not natal; any such star will do for the first case.
    for (StarId id = 0; id < context.registry().size(); ++id) {
        if (!context.registry().at(id).is_natal) flow_star = id;
    }
    ASSERT_NE(flow_star, kNoStar);
    struct Case {
        const CompiledRuleset* ruleset;
        std::vector<StarId> stars;
        const char* label;
    };
    // A default-constructed ruleset was never compiled, so it fails validation even with an empty
    // star list.
    const CompiledRuleset unbuilt;
    const Case cases[] = {
        {&context.ruleset(), {0, flow_star}, "a flow star"},
        {&context.ruleset(),
         {static_cast<StarId>(context.registry().size())},
         "beyond the registry"},
        {&unbuilt, {}, "a ruleset that does not validate"},
    };
    for (const Case& c : cases) {
        StarPlan plan;
        // A single placeholder rule; because a failed build must leave it in place, the plan may
        // only be written on success.
        plan.rules.resize(1);
        EXPECT_EQ(build_star_plan(*c.ruleset, c.stars, &plan), kStatusInvalidArgument) << c.label;
        EXPECT_EQ(plan.rules.size(), 1u) << c.label << ": plan changed on failure";
    }
}

// Columns for every field and star of a run of `rows` births.
struct Output {
    std::vector<std::int32_t> status;
    std::vector<std::int32_t> lunar_year;
    std::vector<std::vector<std::uint8_t>> bytes;      // the uint8 fields in kNatalFields order
    std::vector<std::vector<std::uint16_t>> stars_of;  // the uint16 fields
    std::vector<std::vector<std::uint8_t>> branches;
    std::vector<std::vector<std::int8_t>> brightness;
    NatalColumns columns;

    // The sentinel values (99, -7, 0xEE, 0xEEEE) mark cells that natal_rows has not written.
    Output(std::size_t rows, std::size_t star_count) : status(rows, 99), lunar_year(rows, -7) {
        columns.status = status.data();
        // Walks kNatalFields once and gives every field a column of its type: an int32 field
        // points at lunar_year, and each uint8 or uint16 field gets a new vector in the order it
        // is met.
        for (const NatalFieldInfo& info : kNatalFields) {
            void* data = nullptr;
            if (info.type == ColumnType::int32) {
                data = lunar_year.data();
            } else if (info.type == ColumnType::uint8) {
                // The outer vectors may reallocate as they grow, but moving an inner std::vector
                // keeps its buffer, so pointers taken earlier stay valid.
                data = bytes.emplace_back(rows, 0xEE).data();
            } else {
                data = stars_of.emplace_back(rows, 0xEEEE).data();
            }
            columns.fields.push_back(FieldColumn{info.field, data});
        }
        // One branch column and one brightness column per star, indexed like the star list the
        // plan was built from.
        branches.assign(star_count, std::vector<std::uint8_t>(rows, 0xEE));
        brightness.assign(star_count, std::vector<std::int8_t>(rows, 99));
        for (std::size_t s = 0; s < star_count; ++s) {
            columns.star_branches.push_back(branches[s].data());
            columns.star_brightness.push_back(brightness[s].data());
        }
    }
    // k counts the uint8 fields met so far, which matches the index each one got in bytes in the
    // constructor.
    std::uint8_t byte(NatalField field, std::size_t row) const {
        std::size_t k = 0;
        for (const NatalFieldInfo& info : kNatalFields) {
            if (info.field == field) return bytes[k][row];
            if (info.type == ColumnType::uint8) ++k;
        }
        return 0;
    }
    // The same lookup as byte, counting the uint16 fields to index stars_of.
    std::uint16_t star_field(NatalField field, std::size_t row) const {
        std::size_t k = 0;
        for (const NatalFieldInfo& info : kNatalFields) {
            if (info.field == field) return stars_of[k][row];
            if (info.type == ColumnType::uint16) ++k;
        }
        return 0;
    }
};

TEST(NatalRows, EqualTheChartOfEachMoment) {
    const ZiweiContext& context = default_context();
    const std::vector<StarId> stars = natal_stars(context);
    StarPlan plan;
    ASSERT_EQ(build_star_plan(context.ruleset(), stars, &plan), kStatusOk);
    // Few zones and forty years: each zone's calendar context computes its own years. The
    // batch takes offsets in seconds.
    const std::int32_t zone_offsets[] = {480, -300, 345};
    struct Case {
        std::int32_t clock;
        BirthOptions options;
        const char* label;
    };
    // Sets rat_hour_mode and leap_month_strategy to 1 and all three boundaries to 0, so the batch
    // must follow these choices and not only the defaults.
    BirthOptions solar_boundaries;
    solar_boundaries.rat_hour_mode = 1;
    solar_boundaries.leap_month_strategy = 1;
    solar_boundaries.wu_hu_dun_boundary = 0;
    solar_boundaries.sihua_boundary = 0;
    solar_boundaries.body_master_boundary = 0;
    const Case cases[] = {
        {kBatchZoneClock, BirthOptions{}, "zone clock, default options"},
        {kBatchZoneClock, solar_boundaries, "zone clock, solar boundaries"},
        {kBatchMeanSolarClock, BirthOptions{}, "mean solar time"},
    };
    constexpr std::size_t kRows = 400;
    for (const Case& c : cases) {
        // The fixed seed is set again for each case, so all three cases run the same births.
        std::mt19937 random(20261216);
        std::vector<std::int64_t> times(kRows);
        std::vector<std::uint8_t> genders(kRows);
        std::vector<std::int32_t> offsets(kRows);
        std::vector<double> longitudes(kRows);
        for (std::size_t row = 0; row < kRows; ++row) {
            const vorlix::CalendarDateTime t =
                civil(1970 + static_cast<int>(random() % 40), 1 + random() % 12, 1 + random() % 28,
                      random() % 24, random() % 60, random() % 60);
            times[row] = unix_seconds(t);
            genders[row] = random() % 2;
            offsets[row] = 60 * zone_offsets[random() % 3];
            // random() % 6283 minus 3141 gives -3141 to 3141, so longitudes run from -3.141 to
            // 3.141 radians, below the 3.2 that the bad-row test rejects.
            longitudes[row] = (static_cast<double>(random() % 6283) - 3141.0) / 1000.0;
        }
        BirthColumns births;
        births.rows = kRows;
        births.times = times.data();
        births.genders = genders.data();
        births.row_offset_seconds = offsets.data();
        births.longitudes = longitudes.data();
        births.clock = c.clock;
        births.options = c.options;
        Output out(kRows, stars.size());
        // All rows run in one call, from row 0 up to kRows.
        ASSERT_EQ(
            natal_rows(calendar_link(), context.ruleset(), plan, births, out.columns, 0, kRows),
            kStatusOk);
        for (std::size_t row = 0; row < kRows; ++row) {
            // For the zone clock, the one-chart reference gets ClockSpec {0, 0.0} and the row's
            // zone context; for solar clocks it gets the row's longitude and the default link.
            const ClockSpec clock = c.clock == kBatchZoneClock
                                        ? ClockSpec{0, 0.0}
                                        : ClockSpec{c.clock, longitudes[row]};
            const CalendarLink link =
                c.clock == kBatchZoneClock ? zone_link(offsets[row] / 60) : calendar_link();
            // The instant from the row's UTC reading, independently of the batch's conversion.
            const std::int64_t secs = times[row];
            // Floor division, so a negative time falls on the previous day: -1 gives day -1 and
            // in_day 86399.
            const std::int64_t day = (secs >= 0 ? secs : secs - 86399) / 86400;
            const std::int64_t in_day = secs - day * 86400;
            vorlix::CalendarDateTime reading;
            ASSERT_TRUE(vorlix::calendar_api_table()->instant_to_civil(
                vorlix::SplitJulianDate{2440587.5 + static_cast<double>(day), 0.0}, &reading));
            reading.hour = static_cast<int>(in_day / 3600);
            reading.minute = static_cast<int>(in_day / 60 % 60);
            reading.second = static_cast<double>(in_day % 60);
            NatalChart chart;
            BirthRecord record;
            // The reference chart gets the row's UTC reading, gender and options, so any
            // difference comes from the batch path.
            ASSERT_EQ(create_chart_from_instant(link, utc(reading), {}, clock, genders[row],
                                                c.options, context.ruleset(), &chart, &record),
                      kStatusOk)
                << c.label << ", row " << row;
            ASSERT_EQ(out.status[row], kRowOk) << c.label << ", row " << row;
            std::vector<std::uint8_t> branches;
            ASSERT_EQ(star_branches(chart, &branches), kStatusOk);
            for (std::size_t s = 0; s < stars.size(); ++s) {
                // branches holds every registry star by id, while the batch columns hold only the
                // planned stars, so stars[s] maps column s back to its id.
                ASSERT_EQ(out.branches[s][row], branches[stars[s]])
                    << c.label << ", row " << row << ", star " << stars[s];
                std::int8_t bright = 0;
                // The expected brightness is looked up for the branch the one-chart path produced.
                ASSERT_EQ(brightness_at(context.ruleset(), stars[s], branches[stars[s]], &bright),
                          kStatusOk);
                ASSERT_EQ(out.brightness[s][row], bright) << c.label << ", row " << row;
            }
            EXPECT_EQ(out.lunar_year[row], chart.facts.lunar.lunar_year) << c.label;
            EXPECT_EQ(out.byte(NatalField::lunar_month, row), chart.facts.lunar.lunar_month);
            EXPECT_EQ(out.byte(NatalField::lunar_day, row), chart.facts.lunar.lunar_day);
            EXPECT_EQ(out.byte(NatalField::lunar_leap, row), chart.facts.lunar.lunar_is_leap);
            EXPECT_EQ(out.byte(NatalField::solar_hour_branch, row),
                      chart.input.solar_pillars[kHourPillar].branch);
            EXPECT_EQ(out.byte(NatalField::lunar_month_stem, row),
                      chart.input.lunar_pillars[kMonthPillar].stem);
            EXPECT_EQ(out.byte(NatalField::bureau, row), chart.input.bureau);
            EXPECT_EQ(out.byte(NatalField::life_palace, row), chart.input.palace_branches[0]);
            EXPECT_EQ(out.byte(NatalField::body_palace, row), chart.body);
            EXPECT_EQ(out.star_field(NatalField::life_master, row), chart.life_master);
            EXPECT_EQ(out.star_field(NatalField::body_master, row), chart.body_master);
            EXPECT_EQ(out.star_field(NatalField::transform_ji, row), chart.year_transforms[3]);
        }
    }
}

TEST(NatalRows, ReportsBadRowsAndLeavesTheirColumns) {
    const ZiweiContext& context = default_context();
    StarPlan plan;
    ASSERT_EQ(build_star_plan(context.ruleset(), natal_stars(context), &plan), kStatusOk);
    // A midday time well inside the accepted range, used by every case except those testing the
    // time itself.
    const std::int64_t noon_2000 = unix_seconds(civil(2000, 6, 1, 12));
    struct Case {
        std::int64_t time;
        std::uint8_t gender;
        std::int32_t clock;
        std::int32_t offset;
        double longitude;
        std::int32_t code;
        const char* label;
    } cases[] = {
        {noon_2000, 0, kBatchZoneClock, 28800, 0.0, kRowOk, "a good row"},
        {std::numeric_limits<std::int64_t>::min(), 0, kBatchZoneClock, 0, 0.0, kRowMissingTime,
         "missing time"},
        {unix_seconds(civil(1599, 12, 31, 23)), 0, kBatchZoneClock, 0, 0.0, kRowOutOfRange,
         "before 1600"},
        {unix_seconds(civil(2401, 1, 1)), 0, kBatchZoneClock, 0, 0.0, kRowOutOfRange, "from 2401"},
        {noon_2000, 2, kBatchZoneClock, 0, 0.0, kRowInvalidGender, "gender 2"},
        {noon_2000, 0, kBatchZoneClock, 86401, 0.0, kRowInvalidOffset, "offset beyond a day"},
        {noon_2000, 0, kBatchMeanSolarClock, 0, 3.2, kRowInvalidLongitude, "longitude above pi"},
        {noon_2000, 0, kBatchApparentSolarClock, 0, std::nan(""), kRowInvalidLongitude,
         "longitude NaN"},
    };
    // Single-row runs that use the scalar gender, offset and longitude fields instead of the
    // per-row arrays.
    for (const Case& c : cases) {
        BirthColumns births;
        births.rows = 1;
        births.times = &c.time;
        births.gender = c.gender;
        births.clock = c.clock;
        births.offset_seconds = c.offset;
        births.longitude = c.longitude;
        Output out(1, plan.rules.size());
        // natal_rows returns kStatusOk even for a bad row; the fault shows only in that row's
        // status cell.
        ASSERT_EQ(natal_rows(calendar_link(), context.ruleset(), plan, births, out.columns, 0, 1),
                  kStatusOk);
        EXPECT_EQ(out.status[0], c.code) << c.label;
        // A rejected row must keep the sentinels in its lunar-year column and its first star's
        // branch column.
        if (c.code != kRowOk) {
            EXPECT_EQ(out.lunar_year[0], -7) << c.label << ": column written";
            EXPECT_EQ(out.branches[0][0], 0xEE) << c.label << ": star written";
        }
    }
}

}  // namespace
}  // namespace vorlix::ziwei
