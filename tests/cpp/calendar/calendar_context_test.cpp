// The context behind a handle, the table's layout and with_context.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "calendar_test_support.hpp"

namespace vorlix::chinese_calendar::testing {
namespace {

// Reads the raw int32 at that byte of the context, so a layout change that moves the zone offset
// fails here even when the accessor still works.
TEST(CalendarContext, ZoneOffsetSitsAtByte8216) {
    struct Case {
        std::int32_t minutes;
        const char* label;
    };
    const Case cases[] = {{480, "China Standard Time"},
                          {-300, "negative offset"},
                          {0, "UTC"},
                          {1440, "largest offset"}};
    for (const Case& c : cases) {
        ChineseCalendarContext context(c.minutes);
        std::int32_t raw = 0;
        // memcpy avoids an unaligned or type-punned read of the context's bytes.
        std::memcpy(&raw, reinterpret_cast<const unsigned char*>(&context) + 8216, sizeof raw);
        EXPECT_EQ(raw, c.minutes) << c.label;
        EXPECT_EQ(context_zone_offset_minutes(&context), c.minutes) << c.label;
    }
    EXPECT_EQ(ChineseCalendarContext().zone_offset_minutes(), 480) << "default offset";
    // Offsets are accepted from -1440 through 1440 minutes inclusive; one beyond either end
    // throws.
    EXPECT_THROW(ChineseCalendarContext(1441), std::invalid_argument);
    EXPECT_THROW(ChineseCalendarContext(-1441), std::invalid_argument);
}

// Checks the function table's ABI: version 1 and size 248, with 29 pointer slots starting at byte
// 16 (16 + 29 × 8 = 248 with 8-byte pointers).
TEST(CalendarContext, TableLayoutAndReservedSlots) {
    const CalendarApi& table = api();
    EXPECT_EQ(table.version, 1);
    EXPECT_EQ(table.size, 248u);
    void* const* slots = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(&table) + 16);
    for (int slot = 0; slot < 29; ++slot) EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
    // Slots 27 and 28 are present but answer kCalendarUnsupported.
    EXPECT_EQ(table.reserved_27(), kCalendarUnsupported);
    EXPECT_EQ(table.reserved_28(), kCalendarUnsupported);
}

// Each initialiser overwrites values that were already set with its unset markers (-1, 0 or 0xFF),
// so records can be reused safely after init.
TEST(CalendarContext, InitialisersFillUnsetDefaults) {
    CivilRequest request{2000, 1, 1};
    api().init_civil_request(&request);
    EXPECT_EQ(request.year, -1);
    LunarDateRecord lunar{};
    lunar.is_leap = 1;
    api().init_lunar_date(&lunar);
    EXPECT_EQ(lunar.lunar_year, -1);
    EXPECT_EQ(lunar.is_leap, 0);
    EXPECT_EQ(lunar.month_days, -1);
    SolarTermRecord term{5, 1, {1.0, 2.0}};
    api().init_solar_term(&term);
    EXPECT_EQ(term.term_index, -1);
    EXPECT_EQ(term.instant.jd1, 0.0);
    PillarsRecord pillars{1, 2, 3, 4};
    api().init_pillars(&pillars);
    EXPECT_EQ(pillars.year, 0xFF);
    EXPECT_EQ(pillars.hour, 0xFF);
    MonthTable table;
    table.count = 3;
    api().init_month_table(&table);
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.current, -1);
    // A null record is accepted and has no effect.
    api().init_month_table(nullptr);  // ignored
}

// Filled in by look_up_a_date so that each test can see how with_context invoked it and choose
// what it returns.
struct CallbackLog {
    int calls = 0;
    void* seen_context = nullptr;
    std::int32_t status_to_return = 0;
    int civil_year = 2000;
};

// Runs one mid-June lunar lookup on the context that with_context passes in. A failing lookup's
// status takes precedence over status_to_return.
std::int32_t look_up_a_date(void* context, void* user_data) {
    auto* log = static_cast<CallbackLog*>(user_data);
    ++log->calls;
    log->seen_context = context;
    CivilRequest request{log->civil_year, 6, 15};
    LunarDateRecord lunar;
    const std::int32_t status = api().lunar_date_of(context, &request, &lunar);
    return status != 0 ? status : log->status_to_return;
}

TEST(CalendarContext, WithContextCountsTheYearsItComputed) {
    ChineseCalendarContext context;
    CallbackLog log;
    std::uint32_t bridge = 99;
    // bridge receives the number of calendar years computed during the call.
    EXPECT_EQ(api().with_context(&context, look_up_a_date, &log, &bridge), kCalendarOk);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.seen_context, static_cast<void*>(&context));
    EXPECT_EQ(bridge, 1u) << "a mid-year date needs its own calendar year";

    EXPECT_EQ(api().with_context(&context, look_up_a_date, &log, &bridge), kCalendarOk);
    // The same year again hits the context's cache, so nothing new is computed.
    EXPECT_EQ(bridge, 0u) << "the second call is served from the cache";

    log.status_to_return = -1004;
    log.civil_year = 2010;
    // The callback's nonzero status comes back unchanged, while bridge still reports the one new
    // year (2010).
    EXPECT_EQ(api().with_context(&context, look_up_a_date, &log, &bridge), -1004)
        << "the callback's status is returned";
    EXPECT_EQ(bridge, 1u);
    EXPECT_EQ(log.calls, 3);
}

TEST(CalendarContext, ForeignOrMissingHandlesAreRefused) {
    CallbackLog log;
    std::uint32_t bridge = 7;
    // A null context, a zeroed buffer the size of a context, and a null callback are all refused
    // before the callback runs, and bridge is left at 7.
    EXPECT_EQ(api().with_context(nullptr, look_up_a_date, &log, &bridge), kCalendarInvalidArgument);
    std::vector<unsigned char> not_a_context(sizeof(ChineseCalendarContext), 0);
    EXPECT_EQ(api().with_context(not_a_context.data(), look_up_a_date, &log, &bridge),
              kCalendarInvalidArgument);
    ChineseCalendarContext context;
    EXPECT_EQ(api().with_context(&context, nullptr, &log, &bridge), kCalendarInvalidArgument);
    EXPECT_EQ(log.calls, 0);
    EXPECT_EQ(bridge, 7u);

    CivilRequest request{2000, 1, 1};
    LunarDateRecord lunar;
    // The same handle check guards lunar_date_of directly.
    EXPECT_EQ(api().lunar_date_of(not_a_context.data(), &request, &lunar),
              kCalendarInvalidArgument);
    EXPECT_EQ(api().lunar_date_of(&context, nullptr, &lunar), kCalendarInvalidArgument);
}

// Four threads query 1990..1997 in different months (March to June) on one shared context. Eight
// computed years means the cache computed each year once, not once per thread.
TEST(CalendarContext, ThreadsSharingAContextComputeEachYearOnce) {
    ChineseCalendarContext shared;
    constexpr int kThreads = 4;
    std::vector<std::vector<LunarDateRecord>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int year = 1990; year <= 1997; ++year) {
                CivilRequest request{year, 3 + t, 10};
                LunarDateRecord lunar;
                if (api().lunar_date_of(&shared, &request, &lunar) == kCalendarOk) {
                    results[t].push_back(lunar);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(shared.years_computed(), 8u) << "each calendar year computed once";
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t].size(), 8u) << "thread " << t;
        for (int i = 0; i < 8; ++i) {
            CivilRequest request{1990 + i, 3 + t, 10};
            LunarDateRecord alone;
            // Each thread's result must match, byte for byte, the same date computed on the
            // separate shared_context().
            ASSERT_EQ(api().lunar_date_of(&shared_context(), &request, &alone), kCalendarOk);
            EXPECT_EQ(std::memcmp(&alone, &results[t][i], sizeof alone), 0)
                << "thread " << t << " year " << 1990 + i;
        }
    }
}

}  // namespace
}  // namespace vorlix::chinese_calendar::testing
