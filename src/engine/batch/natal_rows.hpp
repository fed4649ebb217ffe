#pragma once
// Natal charts of many births written column by column: the birth columns a run reads, the
// columns it writes, and the work on one range of rows inside a calendar context.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/birth_records.hpp"
#include "base/engine_status.hpp"
#include "engine/batch/star_plan.hpp"
#include "engine/moments/calendar_link.hpp"
#include "engine/moments/chart_clock.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

// The outcome of a row: 0 a chart; a positive code for input the row cannot be charted from;
// a negative engine status for a failure inside the chart's derivation.
inline constexpr std::int32_t kRowOk = 0;
inline constexpr std::int32_t kRowMissingTime = 1;       // the time is the missing marker
inline constexpr std::int32_t kRowOutOfRange = 2;        // outside the supported dates
inline constexpr std::int32_t kRowInvalidGender = 3;     // not 0 or 1
inline constexpr std::int32_t kRowInvalidOffset = 4;     // zone offset beyond +-86400 seconds
inline constexpr std::int32_t kRowInvalidLongitude = 5;  // not finite or beyond +-pi
inline constexpr std::int32_t kRowMissingTarget = 6;     // horoscopes: no target time
inline constexpr std::int32_t kRowTargetOutOfRange = 7;  // horoscopes: target not supported
inline constexpr std::int32_t kRowTargetBeforeBirth = 8;

// How the local time of a row is read: the zone's time (its offset in seconds per row or one
// for all: zone databases hold offsets such as +08:05:43 before standard time) or local mean or
// apparent solar time at a longitude (radians, east positive).
inline constexpr std::int32_t kBatchZoneClock = 0;
inline constexpr std::int32_t kBatchMeanSolarClock = 1;
inline constexpr std::int32_t kBatchApparentSolarClock = 2;

// The births of a run. Per-row arrays, where given, replace the scalar beside them.
struct BirthColumns {
    std::size_t rows = 0;
    const std::int64_t* times = nullptr;  // units since 1970-01-01 00:00 UTC
    std::int64_t units_per_second = 1;    // 1, 1000, 1000000 or 1000000000
    std::int64_t missing_time = INT64_MIN;
    const std::uint8_t* genders = nullptr;
    std::uint8_t gender = 0;
    std::int32_t clock = kBatchZoneClock;
    const std::int32_t* row_offset_seconds = nullptr;  // seconds east of UTC
    std::int32_t offset_seconds = 0;
    // The times are readings of the zone's clock (offset seconds east of UTC, under any clock)
    // rather than UTC: each is moved by its offset as it is read.
    bool wall_clock_times = false;
    const double* longitudes = nullptr;
    double longitude = 0.0;
    BirthOptions options;
};

// The per-chart values a run can write besides the stars, each into a column of its own.
enum class NatalField : std::uint8_t {
    lunar_year,
    lunar_month,
    lunar_day,
    lunar_leap,
    solar_year_stem,
    solar_year_branch,
    solar_month_stem,
    solar_month_branch,
    solar_day_stem,
    solar_day_branch,
    solar_hour_stem,
    solar_hour_branch,
    lunar_year_stem,
    lunar_year_branch,
    lunar_month_stem,
    lunar_month_branch,
    lunar_day_stem,
    lunar_day_branch,
    lunar_hour_stem,
    lunar_hour_branch,
    bureau,
    life_palace,
    body_palace,
    life_master,
    body_master,
    transform_lu,
    transform_quan,
    transform_ke,
    transform_ji,
};

// Column element types: int32 for the lunar year, uint16 for star ids (masters, transforms),
// uint8 for the rest (lunar_leap 0 or 1).
enum class ColumnType : std::uint8_t { int32, uint16, uint8 };

struct NatalFieldInfo {
    NatalField field;
    std::string_view name;
    ColumnType type;
};

inline constexpr std::size_t kNatalFieldCount = 29;
extern const std::array<NatalFieldInfo, kNatalFieldCount> kNatalFields;

struct FieldColumn {
    NatalField field = NatalField::lunar_year;
    void* data = nullptr;  // rows elements of the field's type
};

// The columns of a run. status is required; a star column may carry either part or both.
struct NatalColumns {
    std::int32_t* status = nullptr;  // row codes, see kRowOk
    std::vector<FieldColumn> fields;
    std::vector<std::uint8_t*> star_branches;   // one per planned star, or null
    std::vector<std::int8_t*> star_brightness;  // one per planned star, or null; -1 for none
};

// The moment of a row: its instant, its local time and the clock that read it (mode -1 for
// the zone's standard time, whose offset is applied to the instant directly).
struct RowMoment {
    vorlix::SplitJulianDate instant;
    vorlix::CalendarDateTime local;
    ClockSpec clock;
};

/* row_moment: the moment of times[row] under the run's clock (the row's zone offset, to the
 * second, or longitude).
 * Returns: kRowOk with *out written; kRowMissingTime, kRowOutOfRange (an instant outside the
 * calendar, or a local date outside 1600-02-01..2400-11-30, the dates charts are drawn for),
 * kRowInvalidOffset or kRowInvalidLongitude; or the status of the clock's conversion. */
std::int32_t row_moment(const CalendarLink& link, const BirthColumns& births,
                        const std::int64_t* times, std::size_t row, RowMoment* out);

/* natal_rows: charts rows [begin, end) of a run into the columns.
 * Given: the calendar link of the current context; the context's ruleset and a StarPlan built
 * from it for the star columns; the births; the columns.
 * Computes per row: the instant, its local time (zone: the instant moved by the offset, as the
 * zone clock reads it; solar: the chart clock at the longitude), the birth facts and anchors
 * with the run's options, the masters and birth-year transforms, and the planned stars'
 * branches and brightness, the same values the natal chart of that moment holds.
 * Writes: the status of every row; the other columns only for rows whose status is 0 (the
 * remaining rows keep what they held). Returns: 0; -1 for an unset link; -2 or -3 when the
 * run's small per-chunk buffers cannot be made, before any row is written. */
EngineStatus natal_rows(const CalendarLink& link, const CompiledRuleset& ruleset,
                        const StarPlan& plan, const BirthColumns& births,
                        const NatalColumns& columns, std::size_t begin, std::size_t end) noexcept;

}  // namespace vorlix::ziwei
