/*
 * Turns columns of birth times into natal chart fields row by row. row_moment turns a row's stored
 * time, offset and clock into an instant and a local reading; chart_row derives the birth facts,
 * planned star branches, masters and year transforms from it; natal_rows then copies those values
 * into whichever output columns the caller supplied. Every row runs under its own guard, so a
 * failing row leaves only a status code.
 */
#include "engine/batch/natal_rows.hpp"

#include <cmath>

#include "engine/moments/birth_from_instant.hpp"
#include "engine/moments/chart_clock.hpp"
#include "engine/natal/transforms.hpp"

namespace vorlix::ziwei {

// Entries follow NatalField's order, since natal_rows looks a field up by its enum value; the
// pillar fields run stem then branch from year to hour, the layout field_values writes by offset.
const std::array<NatalFieldInfo, kNatalFieldCount> kNatalFields = {{
    {NatalField::lunar_year, "lunar_year", ColumnType::int32},
    {NatalField::lunar_month, "lunar_month", ColumnType::uint8},
    {NatalField::lunar_day, "lunar_day", ColumnType::uint8},
    {NatalField::lunar_leap, "lunar_leap", ColumnType::uint8},
    {NatalField::solar_year_stem, "solar_year_stem", ColumnType::uint8},
    {NatalField::solar_year_branch, "solar_year_branch", ColumnType::uint8},
    {NatalField::solar_month_stem, "solar_month_stem", ColumnType::uint8},
    {NatalField::solar_month_branch, "solar_month_branch", ColumnType::uint8},
    {NatalField::solar_day_stem, "solar_day_stem", ColumnType::uint8},
    {NatalField::solar_day_branch, "solar_day_branch", ColumnType::uint8},
    {NatalField::solar_hour_stem, "solar_hour_stem", ColumnType::uint8},
    {NatalField::solar_hour_branch, "solar_hour_branch", ColumnType::uint8},
    {NatalField::lunar_year_stem, "lunar_year_stem", ColumnType::uint8},
    {NatalField::lunar_year_branch, "lunar_year_branch", ColumnType::uint8},
    {NatalField::lunar_month_stem, "lunar_month_stem", ColumnType::uint8},
    {NatalField::lunar_month_branch, "lunar_month_branch", ColumnType::uint8},
    {NatalField::lunar_day_stem, "lunar_day_stem", ColumnType::uint8},
    {NatalField::lunar_day_branch, "lunar_day_branch", ColumnType::uint8},
    {NatalField::lunar_hour_stem, "lunar_hour_stem", ColumnType::uint8},
    {NatalField::lunar_hour_branch, "lunar_hour_branch", ColumnType::uint8},
    {NatalField::bureau, "bureau", ColumnType::uint8},
    {NatalField::life_palace, "life_palace", ColumnType::uint8},
    {NatalField::body_palace, "body_palace", ColumnType::uint8},
    {NatalField::life_master, "life_master", ColumnType::uint16},
    {NatalField::body_master, "body_master", ColumnType::uint16},
    {NatalField::transform_lu, "transform_lu", ColumnType::uint16},
    {NatalField::transform_quan, "transform_quan", ColumnType::uint16},
    {NatalField::transform_ke, "transform_ke", ColumnType::uint16},
    {NatalField::transform_ji, "transform_ji", ColumnType::uint16},
}};

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kUnixEpochJulianDate = 2440587.5;
// Offsets beyond one day either way are refused as kRowInvalidOffset before any shift is computed
// from them.
constexpr std::int32_t kMaxOffsetSeconds = 86400;

// What one row yields besides the star branches.
struct RowValues {
    BirthRecord record;
    Masters masters;
    SihuaRow year_transforms{kNoStar, kNoStar, kNoStar, kNoStar};
};

// The instant of a count of units since the Unix epoch, split as the calendar splits it: jd1
// the Julian date of the UTC day's midnight, jd2 the fraction of that day.
vorlix::SplitJulianDate instant_of_time(std::int64_t time, std::int64_t units_per_second) {
    // days and rest use floored division: C++ division truncates toward zero, so a negative rest
    // is moved into [0, per_day) by borrowing a day. With one unit a second, time -1 gives days -1
    // and rest 86399, the last second of the day before the epoch.
    const std::int64_t per_day = 86400 * units_per_second;
    std::int64_t days = time / per_day;
    std::int64_t rest = time % per_day;
    if (rest < 0) {
        rest += per_day;
        days -= 1;
    }
    const std::int64_t whole = rest / units_per_second;
    const std::int64_t fraction = rest % units_per_second;
    // Whole seconds, then microseconds, then what lies below them, as a datetime is read.
    double seconds = static_cast<double>(whole);
    // For units of a microsecond or coarser the fraction is scaled to whole microseconds, so 250
    // milliseconds become 250000 microseconds, 0.25 s. Finer units keep the whole microseconds
    // apart from the remainder below them, and each part is converted to double on its own.
    if (units_per_second <= 1000000) {
        seconds += static_cast<double>(fraction * (1000000 / units_per_second)) * 1e-6;
    } else {
        const std::int64_t per_micro = units_per_second / 1000000;
        seconds +=
            static_cast<double>(fraction / per_micro) * 1e-6 +
            static_cast<double>(fraction % per_micro) / static_cast<double>(units_per_second);
    }
    // jd2 stays in [0, 1) because rest was first brought within one day.
    return vorlix::SplitJulianDate{kUnixEpochJulianDate + static_cast<double>(days),
                                   seconds / kSecondsPerDay};
}

// The zone clock's reading of an instant at a given offset, as local_time_of_instant makes it
// from a calendar context of that offset (to the second: a zone's offset before standard time
// is its local mean time, such as +08:05:43).
EngineStatus zone_time(const vorlix::CalendarApi& api, const vorlix::SplitJulianDate& instant,
                       std::int32_t offset_seconds, vorlix::CalendarDateTime* out) {
    // The offset is applied as a fraction of a day, so an offset of 28800 seconds moves the
    // instant by a third of a day before it is read as a civil time.
    const vorlix::SplitJulianDate shifted = api.add_days(instant, offset_seconds / 86400.0);
    vorlix::CalendarDateTime reading;
    // A shifted instant the calendar cannot read as a civil time is refused as an invalid
    // argument; otherwise normalize_civil gives both the result and the status.
    if (!api.instant_to_civil(shifted, &reading)) return kStatusInvalidArgument;
    return api.normalize_civil(reading, out);
}

// Whether a local date lies within the dates charts are drawn for, 1600-02-01 to 2400-11-30:
// a chart needs the jie before its birth and the lunar months around it, which the calendar
// lacks for the first and last days of its instants.
bool within_supported_dates(const vorlix::CalendarDateTime& local) {
    // Packs the date as a YYYYMMDD integer so that one comparison checks both ends; year 2400,
    // month 11, day 30 becomes 24001130.
    const std::int64_t date = (static_cast<std::int64_t>(local.year) * 100 + local.month) * 100 +
                              local.day;
    return date >= 16000201 && date <= 24001130;
}

}  // namespace

std::int32_t row_moment(const CalendarLink& link, const BirthColumns& births,
                        const std::int64_t* times, std::size_t row, RowMoment* out) {
    const vorlix::CalendarApi& api = *link.api;
    std::int64_t time = times[row];
    if (time == births.missing_time) return kRowMissingTime;
    const std::int32_t zone = births.row_offset_seconds != nullptr
                                  ? births.row_offset_seconds[row]
                                  : births.offset_seconds;
    if (births.wall_clock_times) {
        // A reading of the zone's clock: the instant lies the zone's offset earlier. Times
        // this far from the epoch lie outside the calendar anyway.
        if (zone < -kMaxOffsetSeconds || zone > kMaxOffsetSeconds) return kRowInvalidOffset;
        const std::int64_t shift = static_cast<std::int64_t>(zone) * births.units_per_second;
        // The shift is subtracted with an overflow check, so a time near the int64 limits is
        // reported as out of range instead of wrapping.
        if (__builtin_sub_overflow(time, shift, &time)) return kRowOutOfRange;
    }
    const vorlix::SplitJulianDate instant = instant_of_time(time, births.units_per_second);
    // Instants outside the calendar's coverage stop here, before any local time is computed.
    if (!api.instant_is_valid(instant)) return kRowOutOfRange;

    vorlix::CalendarDateTime local;
    ClockSpec clock;  // mode -1: the local time is given, the jie keeps the birth's offset
    EngineStatus status = kStatusOk;
    // The zone clock reads the instant at the fixed offset; any other clock mode takes a longitude
    // and lets local_time_of_instant compute the local reading.
    if (births.clock == kBatchZoneClock) {
        if (zone < -kMaxOffsetSeconds || zone > kMaxOffsetSeconds) return kRowInvalidOffset;
        status = zone_time(api, instant, zone, &local);
    } else {
        const double longitude =
            births.longitudes != nullptr ? births.longitudes[row] : births.longitude;
        // The longitude is in radians within [-pi, pi]; the negated <= also refuses a NaN
        // longitude.
        if (!(std::fabs(longitude) <= kPi)) return kRowInvalidLongitude;
        clock = ClockSpec{births.clock, longitude};
        status = local_time_of_instant(link, clock, instant, &local);
    }
    if (status != kStatusOk) return status;
    // Checked on the local reading, so the same instant can pass or fail depending on the offset
    // or the clock.
    if (!within_supported_dates(local)) return kRowOutOfRange;
    *out = RowMoment{instant, local, clock};
    return kRowOk;
}

namespace {

// One row: its code (see kRowOk) with the values in *out and the star branches in stars.
std::int32_t chart_row(const CalendarLink& link, const CompiledRuleset& ruleset,
                       const StarPlan& plan, const BirthColumns& births, std::size_t row,
                       RowValues* out, std::uint8_t* stars) {
    RowMoment moment;
    const std::int32_t code = row_moment(link, births, births.times, row, &moment);
    if (code != kRowOk) return code;
    // Gender comes from the per-row column when there is one, else from the run; only 0 and 1
    // pass.
    const std::uint8_t gender = births.genders != nullptr ? births.genders[row] : births.gender;
    if (gender > 1) return kRowInvalidGender;
    const vorlix::SplitJulianDate& instant = moment.instant;
    const vorlix::CalendarDateTime& local = moment.local;
    const ClockSpec& clock = moment.clock;
    const BirthOptions& options = births.options;
    EngineStatus status =
        facts_from_instant(link, instant, local, gender, options, clock, &out->record);
    if (status != kStatusOk) return status;
    const BirthRecord& record = out->record;
    // Stars are placed only when the plan has rules; otherwise stars stays untouched, and
    // natal_rows builds no branch or brightness columns.
    if (!plan.rules.empty()) {
        const SourceValues values = natal_source_values(record.facts, record.input, record.body);
        status = place_planned_stars(plan, values, usable_sources(values), stars);
        if (status != kStatusOk) return status;
    }
    out->masters = lookup_masters(ruleset, record.input, options.body_master_boundary);
    // sihua_boundary 1 takes the year stem from the lunar pillars and any other value takes it
    // from the solar pillars; % 10 keeps the index within the ten stems.
    const Stem year_stem = options.sihua_boundary == 1
                               ? record.input.lunar_pillars[kYearPillar].stem
                               : record.input.solar_pillars[kYearPillar].stem;
    out->year_transforms = ruleset.sihua[year_stem % 10];
    return kRowOk;
}

// Every field of a row, indexed by NatalField.
using FieldValues = std::array<std::int32_t, kNatalFieldCount>;

// Fills every field of FieldValues for one accepted row, so natal_rows can copy any subset of them
// by index.
void field_values(const RowValues& row, FieldValues* out) {
    const BirthFacts& facts = row.record.facts;
    const ChartInput& input = row.record.input;
    FieldValues& v = *out;
    const auto at = [&](NatalField field) -> std::int32_t& {
        return v[static_cast<std::size_t>(field)];
    };
    at(NatalField::lunar_year) = facts.lunar.lunar_year;
    at(NatalField::lunar_month) = facts.lunar.lunar_month;
    at(NatalField::lunar_day) = facts.lunar.lunar_day;
    at(NatalField::lunar_leap) = facts.lunar.lunar_is_leap;
    const auto solar = static_cast<std::size_t>(NatalField::solar_year_stem);
    const auto lunar = static_cast<std::size_t>(NatalField::lunar_year_stem);
    // p runs over the year, month, day and hour pillars; offset 2p is the pillar's stem and 2p+1
    // its branch, in the solar block and the lunar block alike.
    for (std::size_t p = 0; p < 4; ++p) {
        v[solar + 2 * p] = input.solar_pillars[p].stem;
        v[solar + 2 * p + 1] = input.solar_pillars[p].branch;
        v[lunar + 2 * p] = input.lunar_pillars[p].stem;
        v[lunar + 2 * p + 1] = input.lunar_pillars[p].branch;
    }
    at(NatalField::bureau) = input.bureau;
    at(NatalField::life_palace) = input.palace_branches[0];
    at(NatalField::body_palace) = row.record.body;
    at(NatalField::life_master) = row.masters.life;
    at(NatalField::body_master) = row.masters.body;
    const auto lu = static_cast<std::size_t>(NatalField::transform_lu);
    for (std::size_t kind = 0; kind < 4; ++kind) v[lu + kind] = row.year_transforms[kind];
}

// The columns of one element type with the field each takes.
template <typename T>
struct Targets {
    // Pairs of a field index into FieldValues and the caller's column that field is written to.
    std::vector<std::pair<std::size_t, T*>> columns;

    void write(std::size_t row, const FieldValues& values) const {
        for (const auto& [field, data] : columns) data[row] = static_cast<T>(values[field]);
    }
};

}  // namespace

EngineStatus natal_rows(const CalendarLink& link, const CompiledRuleset& ruleset,
                        const StarPlan& plan, const BirthColumns& births,
                        const NatalColumns& columns, std::size_t begin, std::size_t end) noexcept {
    // Checked once for the range; with an unset link no status is written for any row.
    if (!calendar_link_is_set(link)) return kStatusInvalidArgument;
    return detail::run_guarded([&]() -> EngineStatus {
        // The columns by element type, so that each row is written without type dispatch.
        Targets<std::int32_t> int32_columns;
        Targets<std::uint16_t> uint16_columns;
        Targets<std::uint8_t> uint8_columns;
        for (const FieldColumn& column : columns.fields) {
            const auto field = static_cast<std::size_t>(column.field);
            // A column's element type comes from kNatalFields, not from the caller, so its data
            // pointer must point at that type.
            switch (kNatalFields[field].type) {
                case ColumnType::int32:
                    int32_columns.columns.emplace_back(field,
                                                       static_cast<std::int32_t*>(column.data));
                    break;
                case ColumnType::uint16:
                    uint16_columns.columns.emplace_back(field,
                                                        static_cast<std::uint16_t*>(column.data));
                    break;
                case ColumnType::uint8:
                    uint8_columns.columns.emplace_back(field,
                                                       static_cast<std::uint8_t*>(column.data));
                    break;
            }
        }
        std::vector<std::pair<std::size_t, std::uint8_t*>> branch_columns;
        std::vector<std::pair<std::size_t, std::int8_t*>> brightness_columns;
        // Only stars within the plan get columns; entries beyond plan.rules or left null are
        // skipped.
        for (std::size_t s = 0; s < plan.rules.size(); ++s) {
            if (s < columns.star_branches.size() && columns.star_branches[s] != nullptr) {
                branch_columns.emplace_back(s, columns.star_branches[s]);
            }
            if (s < columns.star_brightness.size() && columns.star_brightness[s] != nullptr) {
                brightness_columns.emplace_back(s, columns.star_brightness[s]);
            }
        }
        std::vector<std::uint8_t> stars(plan.rules.size());
        // values and fields are reused across rows; they are read only for a row whose code is
        // kRowOk, after chart_row and field_values have set them.
        RowValues values;
        FieldValues fields{};
        for (std::size_t row = begin; row < end; ++row) {
            const std::int32_t code = detail::run_guarded([&]() -> EngineStatus {
                return chart_row(link, ruleset, plan, births, row, &values, stars.data());
            });
            // status must be non-null, since it is written for every row; field and star columns
            // are written only for rows with kRowOk.
            columns.status[row] = code;
            if (code != kRowOk) continue;
            field_values(values, &fields);
            int32_columns.write(row, fields);
            uint16_columns.write(row, fields);
            uint8_columns.write(row, fields);
            for (const auto& [s, data] : branch_columns) data[row] = stars[s];
            for (const auto& [s, data] : brightness_columns) {
                // Brightness is looked up in the star's own rule by the branch the star was placed
                // in.
                data[row] = plan.rules[s].brightness[stars[s]];
            }
        }
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
