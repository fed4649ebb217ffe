/*
 * Converts between civil dates and lunar dates using the context's cache of calendar years. A
 * MonthRef names a month by its cached year and its index there, and next_month and previous_month
 * step across a year boundary by asking the context for the neighbouring year. Each entry point
 * validates its arguments first and then does its work inside run_guarded, so an exception from
 * context.year or month_of_day becomes a status. Results are built in a local record and copied to
 * *out only on success.
 */
#include "calendar/lunar_date_operations.hpp"

#include <stdexcept>

#include "calendar/chinese_calendar_context.hpp"
#include "calendar/civil_time.hpp"
#include "calendar/operation_guard.hpp"

namespace vorlix::chinese_calendar {
namespace {

// A month of the cache: its calendar year and its index there.
struct MonthRef {
    const CalendarYear* year;
    int index;
    const LunarMonth& month() const { return year->months[index]; }
};

// Past the last month of a year this moves to month 0 of the next year, and context.year may throw
// for a year the cache cannot give.
MonthRef next_month(ChineseCalendarContext& context, MonthRef ref) {
    if (ref.index + 1 < ref.year->month_count) return {ref.year, ref.index + 1};
    return {&context.year(ref.year->year + 1), 0};
}

// Before month 0 this moves to the last month (month_count - 1) of the previous year.
MonthRef previous_month(ChineseCalendarContext& context, MonthRef ref) {
    if (ref.index > 0) return {ref.year, ref.index - 1};
    const CalendarYear& before = context.year(ref.year->year - 1);
    return {&before, before.month_count - 1};
}

// The month holding a CST civil day of civil year `civil_year`.
MonthRef month_of_day(ChineseCalendarContext& context, int civil_year, std::int64_t jdn) {
    // A day at or after the year's end_jdn belongs to the next calendar year. The loop then walks
    // back from the last month to the first one starting on or before the day.
    const CalendarYear* year = &context.year(civil_year);
    if (jdn >= year->end_jdn) year = &context.year(civil_year + 1);
    int index = year->month_count - 1;
    while (index > 0 && year->months[index].first_jdn > jdn) --index;
    // Reached only when even month 0 starts after the day; under run_guarded this runtime_error
    // becomes kCalendarInternalError.
    if (year->months[index].first_jdn > jdn) throw std::runtime_error("day before its year");
    return {year, index};
}

// For example, month 1 gives 2, month 11 gives 0 and month 12 gives 1.
int building_branch(int month_number) { return (month_number + 1) % 12; }

LunarMonthEntry month_entry(const MonthRef& ref) {
    const LunarMonth& month = ref.month();
    LunarMonthEntry entry;
    entry.lunar_year = month.lunar_year;
    entry.second_year_number = month.lunar_year;
    entry.month = month.number;
    entry.is_leap = month.is_leap ? 1 : 0;
    entry.month_name = entry.is_leap;
    entry.building_branch = building_branch(month.number);
    entry.month_days = month.days;
    entry.first_year = static_cast<std::int32_t>(month.first_date.year);
    entry.first_month = month.first_date.month;
    entry.first_day = month.first_date.day;
    entry.start = month.start;
    entry.new_moon = month.new_moon_instant;
    return entry;
}

// Both the year range and the calendar validity of month and day must hold.
bool supported_date(std::int64_t year, int month, int day) {
    return year >= kFirstCivilYear && year <= kLastCivilYear && date_is_valid(year, month, day);
}

}  // namespace

std::int32_t lunar_date_of(void* handle, const CivilRequest* request, LunarDateRecord* out) {
    ChineseCalendarContext* context = ChineseCalendarContext::from_handle(handle);
    if (context == nullptr || request == nullptr || out == nullptr ||
        !supported_date(request->year, request->month, request->day)) {
        return kCalendarInvalidArgument;
    }
    return run_guarded([&] {
        const std::int64_t jdn = jdn_from_civil(request->year, request->month, request->day);
        const MonthRef ref = month_of_day(*context, request->year, jdn);
        const LunarMonth& month = ref.month();
        LunarDateRecord result;
        result.lunar_year = month.lunar_year;
        result.second_year_number = month.lunar_year;
        result.month = month.number;
        // Days count from 1 at first_jdn: a day four days after first_jdn is day 5.
        result.day = static_cast<std::int32_t>(jdn - month.first_jdn + 1);
        result.is_leap = month.is_leap ? 1 : 0;
        result.month_name = result.is_leap;
        result.month_days = month.days;
        *out = result;
        return kCalendarOk;
    });
}

std::int32_t civil_date_of_lunar(void* handle, const LunarDateRecord* lunar, CivilRequest* out) {
    ChineseCalendarContext* context = ChineseCalendarContext::from_handle(handle);
    // Fields are limited to month 1..12, day 1..30 and is_leap 0 or 1. The lunar year may be
    // kFirstCivilYear - 1 because its months 11 and 12 fall in civil year kFirstCivilYear.
    if (context == nullptr || lunar == nullptr || out == nullptr || lunar->month < 1 ||
        lunar->month > 12 || lunar->day < 1 || lunar->day > 30 || lunar->is_leap < 0 ||
        lunar->is_leap > 1 || lunar->lunar_year < kFirstCivilYear - 1 ||
        lunar->lunar_year > kLastCivilYear) {
        return kCalendarInvalidArgument;
    }
    return run_guarded([&] {
        // Months 1..10 lie in the calendar year of the lunar year, 11 and 12 (and a leap month
        // after them) at the start of the next one.
        const int civil_year = lunar->lunar_year + (lunar->month >= 11 ? 1 : 0);
        // For example, lunar year 2023 month 11 is looked up in calendar year 2024, and month 10
        // in 2023.
        const CalendarYear& year = context->year(civil_year);
        // A month matches only on lunar year, number and leap flag together, so asking for a leap
        // month the year lacks finds nothing and ends in kCalendarInvalidArgument.
        for (int i = 0; i < year.month_count; ++i) {
            const LunarMonth& month = year.months[i];
            if (month.lunar_year != lunar->lunar_year || month.number != lunar->month ||
                month.is_leap != (lunar->is_leap == 1)) {
                continue;
            }
            // A day past the month's length, such as day 30 of a 29-day month, is rejected.
            if (lunar->day > month.days) return kCalendarInvalidArgument;
            const CivilDate date = civil_from_jdn(month.first_jdn + lunar->day - 1);
            // The resulting civil date must also fall in the supported civil range.
            if (!supported_date(date.year, date.month, date.day)) return kCalendarInvalidArgument;
            *out = CivilRequest{static_cast<std::int32_t>(date.year), date.month, date.day};
            return kCalendarOk;
        }
        return kCalendarInvalidArgument;
    });
}

std::int32_t lunar_months_near(void* handle, SplitJulianDate instant, MonthTable* out) {
    ChineseCalendarContext* context = ChineseCalendarContext::from_handle(handle);
    if (context == nullptr || out == nullptr || !instant_in_range(instant)) {
        return kCalendarInvalidArgument;
    }
    return run_guarded([&] {
        // The civil day is taken in the context's own zone offset, and its civil year chooses
        // where month_of_day starts looking.
        const std::int64_t jdn =
            civil_day_number(days_from_j2000(instant), context->zone_offset_minutes());
        const MonthRef current =
            month_of_day(*context, static_cast<int>(civil_from_jdn(jdn).year), jdn);
        MonthTable table;
        // With half width h the table holds 2h + 1 months, the current one at index h.
        table.count = 2 * kMonthTableHalfWidth + 1;
        table.current = kMonthTableHalfWidth;
        table.entries[kMonthTableHalfWidth] = month_entry(current);
        MonthRef ref = current;
        // Each step starts from the previously filled month, so the earlier side is filled from
        // index h - 1 down to 0 and the later side from h + 1 up.
        for (int i = kMonthTableHalfWidth - 1; i >= 0; --i) {
            ref = previous_month(*context, ref);
            table.entries[i] = month_entry(ref);
        }
        ref = current;
        for (int i = kMonthTableHalfWidth + 1; i < table.count; ++i) {
            ref = next_month(*context, ref);
            table.entries[i] = month_entry(ref);
        }
        *out = table;
        return kCalendarOk;
    });
}

}  // namespace vorlix::chinese_calendar
