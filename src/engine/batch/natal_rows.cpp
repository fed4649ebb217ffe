#include "engine/batch/natal_rows.hpp"

#include <cmath>

#include "engine/moments/birth_from_instant.hpp"
#include "engine/moments/chart_clock.hpp"
#include "engine/natal/transforms.hpp"

namespace vorlix::ziwei {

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
constexpr std::int32_t kMaxOffsetMinutes = 1440;

// What one row yields besides the star branches.
struct RowValues {
    BirthRecord record;
    Masters masters;
    SihuaRow year_transforms{kNoStar, kNoStar, kNoStar, kNoStar};
};

// The instant of a count of units since the Unix epoch, split as the calendar splits it: jd1
// the Julian date of the UTC day's midnight, jd2 the fraction of that day.
vorlix::SplitJulianDate instant_of_time(std::int64_t time, std::int64_t units_per_second) {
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
    if (units_per_second <= 1000000) {
        seconds += static_cast<double>(fraction * (1000000 / units_per_second)) * 1e-6;
    } else {
        const std::int64_t per_micro = units_per_second / 1000000;
        seconds +=
            static_cast<double>(fraction / per_micro) * 1e-6 +
            static_cast<double>(fraction % per_micro) / static_cast<double>(units_per_second);
    }
    return vorlix::SplitJulianDate{kUnixEpochJulianDate + static_cast<double>(days),
                                   seconds / kSecondsPerDay};
}

// The zone clock's reading of an instant at a given offset, as local_time_of_instant makes it
// from a calendar context of that offset.
EngineStatus zone_time(const vorlix::CalendarApi& api, const vorlix::SplitJulianDate& instant,
                       std::int32_t offset_minutes, vorlix::CalendarDateTime* out) {
    const vorlix::SplitJulianDate shifted = api.add_days(instant, offset_minutes / 1440.0);
    vorlix::CalendarDateTime reading;
    if (!api.instant_to_civil(shifted, &reading)) return kStatusInvalidArgument;
    return api.normalize_civil(reading, out);
}

// One row: its code (see kRowOk) with the values in *out and the star branches in stars.
std::int32_t chart_row(const CalendarLink& link, const CompiledRuleset& ruleset,
                       const StarPlan& plan, const BirthColumns& births, std::size_t row,
                       RowValues* out, std::uint8_t* stars) {
    const vorlix::CalendarApi& api = *link.api;
    const std::int64_t time = births.times[row];
    if (time == births.missing_time) return kRowMissingTime;
    const vorlix::SplitJulianDate instant = instant_of_time(time, births.units_per_second);
    if (!api.instant_is_valid(instant)) return kRowOutOfRange;
    const std::uint8_t gender = births.genders != nullptr ? births.genders[row] : births.gender;
    if (gender > 1) return kRowInvalidGender;

    vorlix::CalendarDateTime local;
    ClockSpec clock;  // mode -1: the local time is given, the jie keeps the birth's offset
    EngineStatus status = kStatusOk;
    if (births.clock == kBatchZoneClock) {
        const std::int32_t offset = births.offsets != nullptr ? births.offsets[row] : births.offset;
        if (offset < -kMaxOffsetMinutes || offset > kMaxOffsetMinutes) return kRowInvalidOffset;
        status = zone_time(api, instant, offset, &local);
    } else {
        const double longitude =
            births.longitudes != nullptr ? births.longitudes[row] : births.longitude;
        if (!(std::fabs(longitude) <= kPi)) return kRowInvalidLongitude;
        clock = ClockSpec{births.clock, longitude};
        status = local_time_of_instant(link, clock, instant, &local);
    }
    if (status != kStatusOk) return status;

    const BirthOptions& options = births.options;
    status = facts_from_instant(link, instant, local, gender, options, clock, &out->record);
    if (status != kStatusOk) return status;
    const BirthRecord& record = out->record;
    if (!plan.rules.empty()) {
        const SourceValues values = natal_source_values(record.facts, record.input, record.body);
        status = place_planned_stars(plan, values, usable_sources(values), stars);
        if (status != kStatusOk) return status;
    }
    out->masters = lookup_masters(ruleset, record.input, options.body_master_boundary);
    const Stem year_stem = options.sihua_boundary == 1
                               ? record.input.lunar_pillars[kYearPillar].stem
                               : record.input.solar_pillars[kYearPillar].stem;
    out->year_transforms = ruleset.sihua[year_stem % 10];
    return kRowOk;
}

std::int64_t field_value(NatalField field, const RowValues& row) {
    const BirthFacts& facts = row.record.facts;
    const ChartInput& input = row.record.input;
    const auto pillar_part = [](const FourPillars& pillars, int index) -> std::int64_t {
        const Pillar& pillar = pillars[index / 2];
        return index % 2 == 0 ? pillar.stem : pillar.branch;
    };
    const auto index = static_cast<int>(field);
    switch (field) {
        case NatalField::lunar_year:
            return facts.lunar.lunar_year;
        case NatalField::lunar_month:
            return facts.lunar.lunar_month;
        case NatalField::lunar_day:
            return facts.lunar.lunar_day;
        case NatalField::lunar_leap:
            return facts.lunar.lunar_is_leap;
        case NatalField::bureau:
            return input.bureau;
        case NatalField::life_palace:
            return input.palace_branches[0];
        case NatalField::body_palace:
            return row.record.body;
        case NatalField::life_master:
            return row.masters.life;
        case NatalField::body_master:
            return row.masters.body;
        case NatalField::transform_lu:
        case NatalField::transform_quan:
        case NatalField::transform_ke:
        case NatalField::transform_ji:
            return row.year_transforms[index - static_cast<int>(NatalField::transform_lu)];
        default:
            break;
    }
    const int solar = index - static_cast<int>(NatalField::solar_year_stem);
    if (solar >= 0 && solar < 8) return pillar_part(input.solar_pillars, solar);
    return pillar_part(input.lunar_pillars, index - static_cast<int>(NatalField::lunar_year_stem));
}

void write_field(const FieldColumn& column, std::size_t row, std::int64_t value) {
    switch (kNatalFields[static_cast<std::size_t>(column.field)].type) {
        case ColumnType::int32:
            static_cast<std::int32_t*>(column.data)[row] = static_cast<std::int32_t>(value);
            break;
        case ColumnType::uint16:
            static_cast<std::uint16_t*>(column.data)[row] = static_cast<std::uint16_t>(value);
            break;
        case ColumnType::uint8:
            static_cast<std::uint8_t*>(column.data)[row] = static_cast<std::uint8_t>(value);
            break;
    }
}

}  // namespace

EngineStatus natal_rows(const CalendarLink& link, const CompiledRuleset& ruleset,
                        const StarPlan& plan, const BirthColumns& births,
                        const NatalColumns& columns, std::size_t begin, std::size_t end) noexcept {
    if (!calendar_link_is_set(link)) return kStatusInvalidArgument;
    std::vector<std::uint8_t> stars;
    RowValues values;
    for (std::size_t row = begin; row < end; ++row) {
        const std::int32_t code = detail::run_guarded([&]() -> EngineStatus {
            if (stars.size() != plan.rules.size()) stars.resize(plan.rules.size());
            return chart_row(link, ruleset, plan, births, row, &values, stars.data());
        });
        columns.status[row] = code;
        if (code != kRowOk) continue;
        for (const FieldColumn& column : columns.fields) {
            write_field(column, row, field_value(column.field, values));
        }
        for (std::size_t s = 0; s < plan.rules.size(); ++s) {
            const Branch branch = stars[s];
            if (columns.star_branches[s] != nullptr) columns.star_branches[s][row] = branch;
            if (columns.star_brightness[s] != nullptr) {
                columns.star_brightness[s][row] = ruleset.brightness[plan.rules[s].star][branch];
            }
        }
    }
    return kStatusOk;
}

}  // namespace vorlix::ziwei
