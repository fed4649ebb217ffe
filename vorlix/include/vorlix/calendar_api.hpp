#pragma once
// Value types of the vorlix base package shared with the chart engine, and the calendar
// function table that vorlix._native publishes in its "_CALENDAR_API" capsule.
//
// Conventions of the table:
//  - An instant is a UTC Julian date split in two parts (jd1 + jd2). The calendar takes UTC as
//    UT1 (they differ by less than a second) and reaches Terrestrial Time through a Delta T
//    model. Instants the calendar produces are written as jd1 = the Julian date of the
//    preceding 0h UTC (a half-integer) and jd2 = the fraction of the day in [0, 1).
//  - A civil date-time is a proleptic Gregorian reading without a zone. civil_to_instant and
//    instant_to_civil map it one to one onto an instant as if the reading were UTC; the chart
//    engine uses that mapping for local clock readings and applies zone offsets itself.
//  - Time spans and day counts are in days (86400 SI seconds), as doubles.
//  - Statuses: 0 success, -1 invalid argument (including an instant or date outside the
//    supported range), -2 out of memory, -3 internal error, -4 unsupported operation. An output
//    record is written only on success.
//  - The lunisolar calendar is reckoned in China Standard Time (UTC+8): a month starts on the
//    CST civil date of its new moon. From 1912 through 1928 it is reckoned, as the official
//    calendars of that era were, in Beijing local mean time (116 deg 25 min E, UTC+7:45:40); a
//    new moon in the first 14 min 20 s after CST midnight then starts its month a day earlier.
//    Before 1912 the almanacs were computed with their own, older astronomy; this calendar
//    extends the modern rules backwards instead, so its months there disagree with the historical
//    almanacs in about one month in a hundred (a start a day apart, now and then a leap month
//    placed differently). Supported: instants from 1600-01-01 00:00 UTC up to, not including,
//    2401-01-01 00:00 UTC, and civil dates of the years 1600..2400.
//  - Context handle: a void* to a vorlix::chinese_calendar::ChineseCalendarContext. The chart
//    engine reads only its zone offset (signed 32-bit minutes) at byte kContextZoneOffsetByte.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vorlix {

// An instant, UTC, as a Julian day split in two parts (jd1 + jd2), as ERFA does.
struct SplitJulianDate {
    double jd1 = 0.0;
    double jd2 = 0.0;
};
static_assert(sizeof(SplitJulianDate) == 16, "SplitJulianDate is 16 bytes");

// A civil date-time: proleptic Gregorian date, hour 0..23, minute 0..59, second [0, 60).
struct CalendarDateTime {
    std::int32_t year = 2000;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    double second = 0.0;
};
static_assert(sizeof(CalendarDateTime) == 32, "CalendarDateTime is 32 bytes");

// ---------------------------------------------------------------------------------------------
// Statuses

using CalendarStatus = std::int32_t;
inline constexpr CalendarStatus kCalendarOk = 0;
inline constexpr CalendarStatus kCalendarInvalidArgument = -1;
inline constexpr CalendarStatus kCalendarOutOfMemory = -2;
inline constexpr CalendarStatus kCalendarInternalError = -3;
inline constexpr CalendarStatus kCalendarUnsupported = -4;

// ---------------------------------------------------------------------------------------------
// The context handle

// Byte offset of the signed 32-bit zone offset (minutes east of UTC) inside the context.
inline constexpr std::size_t kContextZoneOffsetByte = 8216;

// Reads the zone offset in minutes of the context behind a handle (which must not be null).
inline std::int32_t context_zone_offset_minutes(const void* context) {
    std::int32_t minutes = 0;
    std::memcpy(&minutes, static_cast<const unsigned char*>(context) + kContextZoneOffsetByte,
                sizeof minutes);
    return minutes;
}

// ---------------------------------------------------------------------------------------------
// Records. Each has an init_* operation in the table that fills the defaults shown here; a
// 32-bit field that is not set holds -1, a pillar byte that is not set 0xFF.

// A civil date (proleptic Gregorian): the request of lunar_date_of, the result of
// civil_date_of_lunar.
struct CivilRequest {
    std::int32_t year = -1;
    std::int32_t month = -1;  // 1..12
    std::int32_t day = -1;    // 1..31
};
static_assert(sizeof(CivilRequest) == 12, "CivilRequest is 12 bytes");

// A date of the lunisolar calendar.
//  lunar_year: the Gregorian year in which the lunar year's month 1 begins.
//  second_year_number: the same number as lunar_year (this calendar counts one year number).
//  month: 1..12; a leap month carries the number of the month before it.
//  is_leap: 1 for a leap (intercalary) month, else 0.
//  month_name: month-name code, 0 for a regular month, 1 for a leap month (2 is never used).
//  month_days: the length of the month, 29 or 30.
struct LunarDateRecord {
    std::int32_t lunar_year = -1;
    std::int32_t second_year_number = -1;
    std::int32_t month = -1;
    std::int32_t day = -1;
    std::int32_t is_leap = 0;
    std::int32_t month_name = 0;
    std::int32_t month_days = -1;
};
static_assert(sizeof(LunarDateRecord) == 28, "LunarDateRecord is 28 bytes");

// A solar term: the instant the Sun's apparent geocentric longitude reaches a multiple of
// 15 degrees. term_index 0..23 counts from xiaohan (285 degrees) in steps of 15 degrees; the
// even indexes are the jie, the odd ones the major terms (zhongqi); is_jie is 1 for a jie.
struct SolarTermRecord {
    std::int32_t term_index = -1;
    std::int32_t is_jie = 0;
    SplitJulianDate instant{};
};
static_assert(sizeof(SolarTermRecord) == 24, "SolarTermRecord is 24 bytes");

// Four pillars packed as 16 x stem + branch (stem 0..9 "jia".."gui", branch 0..11
// "zi".."hai"); 0xFF where not set.
struct PillarsRecord {
    std::uint8_t year = 0xFF;
    std::uint8_t month = 0xFF;
    std::uint8_t day = 0xFF;
    std::uint8_t hour = 0xFF;
};
static_assert(sizeof(PillarsRecord) == 4, "PillarsRecord is 4 bytes");

// One lunar month of a month table.
//  lunar_year, second_year_number, month, is_leap, month_name, month_days: as in
//  LunarDateRecord. building_branch: the branch of the month, (month + 1) mod 12; a leap month
//  takes its base month's. first_year/first_month/first_day: its first civil day (CST).
//  start: 00:00 CST of that day as an instant. new_moon: the instant of its new moon.
struct LunarMonthEntry {
    std::int32_t lunar_year = -1;
    std::int32_t second_year_number = -1;
    std::int32_t month = -1;
    std::int32_t is_leap = 0;
    std::int32_t month_name = 0;
    std::int32_t building_branch = -1;
    std::int32_t month_days = -1;
    std::int32_t first_year = -1;
    std::int32_t first_month = -1;
    std::int32_t first_day = -1;
    SplitJulianDate start{};
    SplitJulianDate new_moon{};
};
static_assert(sizeof(LunarMonthEntry) == 72, "LunarMonthEntry is 72 bytes");

inline constexpr int kMonthTableCapacity = 16;
inline constexpr int kMonthTableHalfWidth = 7;

// The months around a date, in time order: the month holding the date (at `current`) and the
// kMonthTableHalfWidth months before and after it; count = 2 x kMonthTableHalfWidth + 1.
struct MonthTable {
    std::int32_t count = 0;
    std::int32_t current = -1;
    LunarMonthEntry entries[kMonthTableCapacity];
};
static_assert(sizeof(MonthTable) == 8 + 72 * kMonthTableCapacity, "MonthTable layout");

// ---------------------------------------------------------------------------------------------
// Function types, one per slot. Unless said otherwise a function with a status result
// validates every argument (null pointers, ranges, finiteness) and writes its output only on
// success.

/* ContextCallback: the work run inside with_context.
 * Given: the context handle; the caller's user data. Returns: the caller's status. */
using ContextCallback = std::int32_t (*)(void* context, void* user_data);

/* 0 with_context: runs a callback once, on the calling thread, with a calendar context.
 * Given: context handle; callback; user data (passed through); bridge_value place (may be
 * null). Returns: -1 for a null or foreign handle or a null callback (callback not called);
 * otherwise the callback's status (-3 if it threw). bridge_value: written in every case where
 * the callback ran: the number of calendar years (solar terms and months of one year) that
 * the context computed during the call, 0 when everything came from its cache. Computations
 * made by other threads on the same context during the call are counted too. */
using WithContextFn = std::int32_t (*)(void* context, ContextCallback callback, void* user_data,
                                       std::uint32_t* bridge_value);

/* 1 instant_is_valid: whether the calendar supports an instant.
 * Returns: true for finite parts with 1600-01-01 00:00 UTC <= instant < 2401-01-01 00:00 UTC. */
using InstantIsValidFn = bool (*)(SplitJulianDate instant);

/* 2 civil_to_instant: the instant whose UTC reading is a civil date-time.
 * Given: a date-time with a valid date, hour 0..23, minute 0..59, second in [0, 60).
 * Returns: false (out untouched) for other fields or a result that is not a valid instant. */
using CivilToInstantFn = bool (*)(CalendarDateTime civil, SplitJulianDate* out);

/* 3 instant_to_civil: the UTC reading of an instant.
 * Returns: false (out untouched) for an invalid instant. Seconds are in [0, 60). */
using InstantToCivilFn = bool (*)(SplitJulianDate instant, CalendarDateTime* out);

/* 4 add_days_checked: instant + days.
 * Returns: false (out untouched) if the instant or the result is not valid or days is not
 * finite. */
using AddDaysCheckedFn = bool (*)(SplitJulianDate instant, double days, SplitJulianDate* out);

/* 5 add_seconds_checked: instant + seconds (SI seconds of 1/86400 day); as add_days_checked. */
using AddSecondsCheckedFn = bool (*)(SplitJulianDate instant, double seconds, SplitJulianDate* out);

/* 6 instant_span: the span from `from` to `to`, in days: to minus from (negative when `to` is
 * earlier). No validity check. */
using InstantSpanFn = double (*)(SplitJulianDate from, SplitJulianDate to);

/* 7 add_days: instant + days, unchecked (the fractional part stays in jd2). */
using AddDaysFn = SplitJulianDate (*)(SplitJulianDate instant, double days);

/* 8 subtract_days: instant - days, unchecked. */
using SubtractDaysFn = SplitJulianDate (*)(SplitJulianDate instant, double days);

/* 9 days_between: a minus b, in days. No validity check. */
using DaysBetweenFn = double (*)(SplitJulianDate a, SplitJulianDate b);

/* 10 instants_equal: whether a and b denote the same instant (however split). */
using InstantsEqualFn = bool (*)(SplitJulianDate a, SplitJulianDate b);

/* 11 instant_order_a: whether a is strictly before b. */
using InstantOrderAFn = bool (*)(SplitJulianDate a, SplitJulianDate b);

/* 12 instant_order_b: whether a is strictly after b. */
using InstantOrderBFn = bool (*)(SplitJulianDate a, SplitJulianDate b);

/* 13 normalize_civil: brings a date-time into canonical form.
 * Given: a date-time whose date (year -9999..9999, month 1..12, day within the month) is
 * valid; hour, minute and second may lie outside their ranges, also negative, and are carried
 * into minutes, hours and days (and on into months and years); |second| <= 1e12, finite.
 * Returns: 0, or -1 for an impossible date, a non-finite second or a result outside the years
 * -9999..9999. */
using NormalizeCivilFn = std::int32_t (*)(CalendarDateTime in, CalendarDateTime* out);

/* 14 lunar_date_of: the lunar date of a civil date.
 * Given: context; the civil date (read as a CST calendar day; years 1600..2400).
 * Returns: 0; -1 for a null pointer, a foreign context, an impossible or unsupported date;
 * -2/-3 if the context cannot compute the year. Output: all fields of LunarDateRecord. */
using LunarDateOfFn = std::int32_t (*)(void* context, const CivilRequest* request,
                                       LunarDateRecord* out);

/* 15 civil_date_of_lunar: the civil date of a lunar date.
 * Given: context; lunar_year, month 1..12, day 1..30 and is_leap of the record (its other
 * fields are ignored). Returns: 0; -1 for a month that does not exist (for example a leap
 * month in a year without it), a day beyond the month's length, or a date outside the years
 * 1600..2400; -2/-3 as lunar_date_of. */
using CivilDateOfLunarFn = std::int32_t (*)(void* context, const LunarDateRecord* lunar,
                                            CivilRequest* out);

/* 16 lunar_months_near: the months around the civil date of an instant.
 * Given: context; an instant, whose civil date is taken in the context's zone.
 * Returns: 0 with a full MonthTable; -1 for an invalid instant or null pointer; -2/-3. */
using LunarMonthsNearFn = std::int32_t (*)(void* context, SplitJulianDate instant, MonthTable* out);

/* 17 previous_jie: the latest jie (even term) at or before an instant.
 * Returns: 0; -1 for an invalid instant or null pointer; -2/-3. */
using PreviousJieFn = std::int32_t (*)(void* context, SplitJulianDate instant,
                                       SolarTermRecord* out);

/* 18 solar_term_lookup: the first of the 24 terms strictly after an instant.
 * Returns: as previous_jie. */
using SolarTermLookupFn = std::int32_t (*)(void* context, SplitJulianDate instant,
                                           SolarTermRecord* out);

/* 19 four_pillars_of: the four pillars of a moment.
 * Given: context; the instant; its local civil time (normalized); rat_hour_mode 0..2.
 *  year: changes at the lichun instant. month: changes at each jie instant, stem by the
 *  five-tigers rule from the year stem. day: the local civil date (2000-01-01 is wu-wu, cycle
 *  index 54). hour: the local double hour (23:00-01:00 zi, 01:00-03:00 chou, ...), stem by the
 *  five-rats rule from the day stem.
 *  At 23:00-24:00 local: mode 0, the day pillar is the next day's and the hour pillar that
 *  day's zi hour; mode 1, the day pillar stays and the hour pillar is the next day's zi hour;
 *  mode 2, the day pillar stays and the hour pillar is the current day's zi hour. At
 *  00:00-01:00 every mode gives the current day and its zi hour.
 * Returns: 0; -1 for an invalid instant, a local time that is not normalized or whose year is
 * outside 1599..2401, a mode outside 0..2 or a null pointer; -2/-3. */
using FourPillarsOfFn = std::int32_t (*)(void* context, SplitJulianDate instant,
                                         CalendarDateTime local_time, std::int32_t rat_hour_mode,
                                         PillarsRecord* out);

/* 20 apparent_from_instant: local apparent solar time from local mean solar time.
 * Given: context; the local mean time reading at a longitude, as a Julian date (UT + longitude
 * / 2 pi days); the longitude in radians, east positive, |longitude| <= pi.
 * Returns: 0 with out = mean time + equation of time (apparent minus mean, evaluated at the
 * UT instant mean time - longitude / 2 pi); -1 for a null pointer, a bad longitude or a UT
 * instant that is not valid. Accuracy: that of the Sun's apparent right ascension and
 * Greenwich apparent sidereal time (IAU 2006/2000B), far below a second. */
using ApparentFromInstantFn = std::int32_t (*)(void* context, SplitJulianDate mean_local,
                                               double longitude, SplitJulianDate* out);

/* 21 instant_from_apparent: inverse of apparent_from_instant.
 * Returns: 0 with the local mean time whose apparent time is the given one, agreeing with the
 * forward operation to better than 1e-12 days; -1 as apparent_from_instant; -3 if the
 * iteration does not converge. */
using InstantFromApparentFn = std::int32_t (*)(void* context, SplitJulianDate apparent_local,
                                               double longitude, SplitJulianDate* out);

/* 22..26 init_*: fill a record with its defaults (shown in the record's declaration); a null
 * pointer is ignored. */
using InitCivilRequestFn = void (*)(CivilRequest* record);
using InitLunarDateFn = void (*)(LunarDateRecord* record);
using InitSolarTermFn = void (*)(SolarTermRecord* record);
using InitPillarsFn = void (*)(PillarsRecord* record);
using InitMonthTableFn = void (*)(MonthTable* record);

/* 27, 28: reserved slots; always return -4 (unsupported). */
using ReservedFn = std::int32_t (*)();

// ---------------------------------------------------------------------------------------------
// The table

inline constexpr std::int32_t kCalendarApiVersion = 1;
inline constexpr std::uint64_t kCalendarApiSize = 248;

struct CalendarApi {
    std::int32_t version;                         // kCalendarApiVersion
    std::uint64_t size;                           // kCalendarApiSize, sizeof(CalendarApi)
    WithContextFn with_context;                   // 0
    InstantIsValidFn instant_is_valid;            // 1
    CivilToInstantFn civil_to_instant;            // 2
    InstantToCivilFn instant_to_civil;            // 3
    AddDaysCheckedFn add_days_checked;            // 4
    AddSecondsCheckedFn add_seconds_checked;      // 5
    InstantSpanFn instant_span;                   // 6
    AddDaysFn add_days;                           // 7
    SubtractDaysFn subtract_days;                 // 8
    DaysBetweenFn days_between;                   // 9
    InstantsEqualFn instants_equal;               // 10
    InstantOrderAFn instant_order_a;              // 11
    InstantOrderBFn instant_order_b;              // 12
    NormalizeCivilFn normalize_civil;             // 13
    LunarDateOfFn lunar_date_of;                  // 14
    CivilDateOfLunarFn civil_date_of_lunar;       // 15
    LunarMonthsNearFn lunar_months_near;          // 16
    PreviousJieFn previous_jie;                   // 17
    SolarTermLookupFn solar_term_lookup;          // 18
    FourPillarsOfFn four_pillars_of;              // 19
    ApparentFromInstantFn apparent_from_instant;  // 20
    InstantFromApparentFn instant_from_apparent;  // 21
    InitCivilRequestFn init_civil_request;        // 22
    InitLunarDateFn init_lunar_date;              // 23
    InitSolarTermFn init_solar_term;              // 24
    InitPillarsFn init_pillars;                   // 25
    InitMonthTableFn init_month_table;            // 26
    ReservedFn reserved_27;                       // 27
    ReservedFn reserved_28;                       // 28
};
static_assert(sizeof(CalendarApi) == kCalendarApiSize, "CalendarApi is 248 bytes");
static_assert(offsetof(CalendarApi, size) == 8, "CalendarApi size field at byte 8");
static_assert(offsetof(CalendarApi, with_context) == 16, "slot 0 at byte 16");
static_assert(offsetof(CalendarApi, normalize_civil) == 16 + 13 * 8, "slot 13 at byte 120");
static_assert(offsetof(CalendarApi, four_pillars_of) == 16 + 19 * 8, "slot 19 at byte 168");
static_assert(offsetof(CalendarApi, init_civil_request) == 16 + 22 * 8, "slot 22 at byte 192");
static_assert(offsetof(CalendarApi, reserved_28) == 16 + 28 * 8, "slot 28 at byte 240");

// The capsule names under which vorlix._native publishes the table and calendar contexts.
inline constexpr const char* kCalendarApiCapsuleName = "vorlix._native._CALENDAR_API.v1";
inline constexpr const char* kCalendarContextCapsuleName =
    "vorlix._native.ChineseCalendarContext.v1";

}  // namespace vorlix
