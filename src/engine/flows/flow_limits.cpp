/*
 * Computes the period coordinates of a natal chart: the decade or childhood limit, the small
 * limit, and the year, month, day and hour coordinates. Each public operation runs inside
 * detail::run_guarded, rejects a null output or a chart failing chart_usable, then derives a
 * branch by modular arithmetic and packs it with a stem and palace index through coordinate_at.
 * Decade, childhood and small limits take their stem from the chart's palace_stems at that branch;
 * the other coordinates take it from pillar arithmetic. flow_day accepts only a level-2 month
 * coordinate and flow_hour only a level-3 day coordinate, so they chain month, then day, then
 * hour.
 */
#include "engine/flows/flow_limits.hpp"

#include <array>
#include <limits>

namespace vorlix::ziwei {
namespace {

// Kept as 64-bit values so the 64-bit start and end years of a decade can be compared against the
// 32-bit range before they are narrowed.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// Palaces (counted back from the life palace) of childhood ages 1..6 in mode 0.
constexpr std::array<int, 6> kChildhoodPalaces = {0, 4, 5, 2, 10, 8};
// First small-limit branch by birth year branch mod 4: xu, wei, chen, chou.
constexpr std::array<int, 4> kSmallLimitStart = {10, 7, 4, 1};

// C++ % keeps the sign of the dividend, so a negative value is lifted by 12 and reduced again; for
// example -13 gives -1, then 11, then 11.
Branch wrap_branch(std::int64_t value) { return static_cast<Branch>(((value % 12) + 12) % 12); }

// The entry checks shared by every public operation; stems must be at most 9 because decade and
// small-limit records copy palace_stems straight into their stem.
bool chart_usable(const NatalChart& chart) {
    if (!validate_chart_input(chart.input) || chart.body > 11 || chart.gender > 1) return false;
    for (const Stem s : chart.palace_stems) {
        if (s > 9) return false;
    }
    return true;
}

// Linear search for the palace slot k whose branch equals the given branch, used to fill
// palace_index.
std::uint8_t palace_index_of(const NatalChart& chart, Branch branch) {
    for (std::uint8_t k = 0; k < 12; ++k) {
        if (chart.input.palace_branches[k] == branch) return k;
    }
    return 0xFF;  // not reached for a valid input: its branches are a permutation
}

// Builds the coordinate head every record carries, with its palace index looked up from the
// chart's own branches.
LayerCoordinate coordinate_at(const NatalChart& chart, std::uint8_t level, Stem stem,
                              Branch branch) {
    return LayerCoordinate{level, stem, branch, palace_index_of(chart, branch)};
}

// Forward when the birth year stem's parity equals the gender; for example 2024 has stem 0, so
// gender 0 counts forward and gender 1 counts backward.
bool counts_forward(const NatalChart& chart, std::int32_t birth_year) {
    return (year_pillar_of(birth_year).stem % 2) == chart.gender;
}

// The bureau number is the age at which decade 1 starts.
std::int64_t bureau_number(const NatalChart& chart) { return chart.input.bureau + 2; }

// The first-month palace of a year: counted from the year branch, the birth hour and month.
Branch first_month_branch(std::int32_t year, std::int32_t birth_month, std::int32_t hour_branch) {
    // Adding 13 before subtracting the birth month keeps the sum positive for months 1..12. For
    // example, year 2024 (branch 4), hour branch 0 and birth month 1 give 4 + 0 + 12 = 16, which
    // wraps to 4.
    return wrap_branch(std::int64_t{year_pillar_of(year).branch} + hour_branch + 13 - birth_month);
}

EngineStatus decade_by_index_checked(const NatalChart& chart, std::int32_t birth_year,
                                     std::int64_t index, DecadeRecord* out) {
    // The upper bound keeps the index within the 16-bit record field.
    if (index < 1 || index > 0xFFFF) return kStatusInvalidArgument;
    const std::int64_t n = bureau_number(chart);
    // Each later decade moves one palace from the life palace, forward or backward by the chart's
    // direction.
    const std::int64_t offset = counts_forward(chart, birth_year) ? index - 1 : -(index - 1);
    const Branch branch = wrap_branch(chart.input.palace_branches[0] + offset);
    // For example, birth year 2000, bureau number 4 and index 3 give start year 2023, end year
    // 2032 and ages 24..33.
    const std::int64_t start_year = std::int64_t{birth_year} + n - 1 + 10 * (index - 1);
    const std::int64_t end_year = start_year + 9;
    // Checked before the narrowing casts below, so an out-of-range year is rejected rather than
    // truncated.
    if (start_year < kInt32Min || end_year > kInt32Max) return kStatusInvalidArgument;
    DecadeRecord record;
    record.coordinate = coordinate_at(chart, kFlowLevelDecade, chart.palace_stems[branch], branch);
    record.index = static_cast<std::uint16_t>(index);
    record.start_age = static_cast<std::int32_t>(n + 10 * (index - 1));
    record.end_age = record.start_age + 9;
    record.start_year = static_cast<std::int32_t>(start_year);
    record.end_year = static_cast<std::int32_t>(end_year);
    record.is_childhood = 0;
    *out = record;
    return kStatusOk;
}

EngineStatus childhood_limit_checked(const NatalChart& chart, std::int32_t birth_year,
                                     std::int32_t target_year, std::uint8_t childhood_mode,
                                     DecadeRecord* out) {
    // d is the number of years since birth, and age d+1 must be below the bureau number. With
    // bureau number 4, only d = 0..2 (ages 1..3) pass.
    const std::int64_t d = std::int64_t{target_year} - birth_year;
    if (d < 0 || d + 1 >= bureau_number(chart) || childhood_mode > 1) {
        return kStatusInvalidArgument;
    }
    const Branch life = chart.input.palace_branches[0];
    Branch branch = 0;
    if (childhood_mode == 0) {
        // d selects a table entry counted back from the life palace; for example, life branch 2
        // and d = 1 give 2 - 4 = -2, which wraps to 10.
        branch = wrap_branch(life - kChildhoodPalaces[static_cast<std::size_t>(d)]);
    } else {
        // Mode 1 moves one palace per year of age in the chart's direction.
        branch = wrap_branch(counts_forward(chart, birth_year) ? life + d : life - d);
    }
    DecadeRecord record;
    record.coordinate = coordinate_at(chart, kFlowLevelDecade, chart.palace_stems[branch], branch);
    record.index = 0;
    record.start_age = static_cast<std::int32_t>(d + 1);
    record.end_age = record.start_age;
    record.start_year = target_year;
    record.end_year = target_year;
    record.is_childhood = 1;
    *out = record;
    return kStatusOk;
}

}  // namespace

Pillar year_pillar_of(std::int64_t year) {
    // Year 4 gives stem 0 and branch 0. Year 2024 gives stem 0 and branch 2032 mod 12 = 4. The
    // double modulo handles negative years.
    return Pillar{static_cast<Stem>(((year + 6) % 10 + 10) % 10), wrap_branch(year + 8)};
}

EngineStatus decade_by_index(const NatalChart& chart, std::int32_t birth_year, std::int32_t index,
                             DecadeRecord* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !chart_usable(chart)) return kStatusInvalidArgument;
        return decade_by_index_checked(chart, birth_year, index, out);
    });
}

EngineStatus childhood_limit(const NatalChart& chart, std::int32_t birth_year,
                             std::int32_t target_year, std::uint8_t childhood_mode,
                             DecadeRecord* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !chart_usable(chart)) return kStatusInvalidArgument;
        return childhood_limit_checked(chart, birth_year, target_year, childhood_mode, out);
    });
}

EngineStatus decade_for_year(const NatalChart& chart, std::int32_t birth_year,
                             std::int32_t target_year, std::uint8_t childhood_mode,
                             DecadeRecord* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !chart_usable(chart) || target_year < birth_year ||
            childhood_mode > 1) {
            return kStatusInvalidArgument;
        }
        // The year decade 1 starts; for example, birth 2000 with bureau number 4 gives 2003.
        const std::int64_t first = std::int64_t{birth_year} + bureau_number(chart) - 1;
        // Years before decade 1 fall to the childhood limit, which applies its own mode and age
        // checks.
        if (target_year < first) {
            return childhood_limit_checked(chart, birth_year, target_year, childhood_mode, out);
        }
        // With first = 2003, target 2012 gives index 1 and target 2013 gives index 2.
        const std::int64_t index = (target_year - first) / 10 + 1;
        return decade_by_index_checked(chart, birth_year, index, out);
    });
}

EngineStatus small_limit(const NatalChart& chart, Branch birth_year_branch,
                         std::int32_t virtual_age, SmallLimitRecord* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !chart_usable(chart) || birth_year_branch > 11 || virtual_age < 1) {
            return kStatusInvalidArgument;
        }
        // The starting branch depends only on the birth branch mod 4; for example, branch 5 gives
        // 1, so the limit starts at 7.
        const std::int64_t start = kSmallLimitStart[birth_year_branch % 4];
        const std::int64_t steps = std::int64_t{virtual_age} - 1;
        // Age 1 sits on the start branch, then the limit moves one palace per year: forward for
        // gender 0, backward otherwise.
        const Branch branch = wrap_branch(chart.gender == 0 ? start + steps : start - steps);
        SmallLimitRecord record;
        record.stem = chart.palace_stems[branch];
        record.branch = branch;
        record.palace_index = palace_index_of(chart, branch);
        record.virtual_age = virtual_age;
        *out = record;
        return kStatusOk;
    });
}

EngineStatus flow_year(const NatalChart& chart, std::int32_t year, YearCoordinate* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !chart_usable(chart)) return kStatusInvalidArgument;
        const Pillar pillar = year_pillar_of(year);
        YearCoordinate record;
        record.coordinate = coordinate_at(chart, kFlowLevelYear, pillar.stem, pillar.branch);
        record.year = year;
        *out = record;
        return kStatusOk;
    });
}

EngineStatus flow_month_jie(const NatalChart& chart, std::int32_t year, std::int32_t month,
                            std::int32_t sequence, std::int32_t leap_flag, std::int32_t birth_month,
                            std::int32_t birth_hour_branch, MonthCoordinate* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !chart_usable(chart) || month < 1 || month > 12 || sequence < 1 ||
            sequence > 13 || leap_flag < 0 || leap_flag > 1 || birth_month < 1 ||
            birth_month > 12 || birth_hour_branch < 0 || birth_hour_branch > 11) {
            return kStatusInvalidArgument;
        }
        const Branch first = first_month_branch(year, birth_month, birth_hour_branch);
        // Sequence 13 wraps back to the first-month palace, since (13 - 1) % 12 is 0.
        const Branch branch = wrap_branch(first + (sequence - 1) % 12);
        // For example, a year stem of 0 and sequence 1 give (1 + 0 + 1) % 10 = 2.
        const Stem stem =
            static_cast<Stem>((sequence + 2 * (year_pillar_of(year).stem % 5) + 1) % 10);
        MonthCoordinate record;
        record.coordinate = coordinate_at(chart, kFlowLevelMonth, stem, branch);
        record.year = year;
        record.month = static_cast<std::uint8_t>(month);
        record.sequence = static_cast<std::uint8_t>(sequence);
        record.effective_year = year;
        record.effective_month = static_cast<std::uint8_t>(month);
        record.is_leap = static_cast<std::uint8_t>(leap_flag);
        // The building branch is derived from the sequence here; sequence 1 gives 2.
        record.building_branch = static_cast<std::uint8_t>((sequence + 1) % 12);
        record.count_used = static_cast<std::uint8_t>(sequence);
        record.first_month_branch = first;
        *out = record;
        return kStatusOk;
    });
}

EngineStatus flow_month_lunar(const NatalChart& chart, std::int32_t lunar_year,
                              std::int32_t effective_year, std::int32_t month,
                              std::int32_t effective_month, std::int32_t sequence,
                              std::int32_t leap_flag, std::int32_t building_branch,
                              std::int32_t month_count_mode, std::int32_t birth_month,
                              std::int32_t birth_hour_branch, MonthCoordinate* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !chart_usable(chart) || month < 1 || month > 12 ||
            effective_month < 1 || effective_month > 12 || sequence < 1 || sequence > 15 ||
            leap_flag < 0 || leap_flag > 1 || building_branch < 0 || building_branch > 11 ||
            month_count_mode < 0 || month_count_mode > 1 || birth_month < 1 || birth_month > 12 ||
            birth_hour_branch < 0 || birth_hour_branch > 11) {
            return kStatusInvalidArgument;
        }
        const Branch first = first_month_branch(effective_year, birth_month, birth_hour_branch);
        // Mode 1 places the palace by effective month; mode 0 places it by sequence.
        const std::int32_t count = month_count_mode == 1 ? effective_month : sequence;
        const Branch branch = wrap_branch(first + (count - 1) % 12);
        // The month's place from yin: a leap month takes its effective month's.
        const std::int32_t month_index =
            leap_flag == 1 ? effective_month - 1 : wrap_branch(building_branch - 2);
        // With month_index 0 and year stem 0 this also gives stem 2, matching flow_month_jie for
        // sequence 1.
        const Stem stem = static_cast<Stem>(
            (month_index + 2 * (year_pillar_of(effective_year).stem % 5) + 2) % 10);
        MonthCoordinate record;
        record.coordinate = coordinate_at(chart, kFlowLevelMonth, stem, branch);
        record.year = lunar_year;
        record.month = static_cast<std::uint8_t>(month);
        record.sequence = static_cast<std::uint8_t>(sequence);
        record.effective_year = effective_year;
        record.effective_month = static_cast<std::uint8_t>(effective_month);
        record.is_leap = static_cast<std::uint8_t>(leap_flag);
        record.building_branch = static_cast<std::uint8_t>(building_branch);
        record.count_used = static_cast<std::uint8_t>(count);
        record.first_month_branch = first;
        *out = record;
        return kStatusOk;
    });
}

EngineStatus flow_day(const NatalChart& chart, const MonthCoordinate& month, std::int32_t day,
                      std::int32_t day_stem, DayCoordinate* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        // Requiring level 2 ties the input to a month coordinate such as flow_month_jie or
        // flow_month_lunar produce.
        if (out == nullptr || !chart_usable(chart) || month.coordinate.level != kFlowLevelMonth ||
            month.coordinate.branch > 11 || day < 1 || day > 33 || day_stem < 0 || day_stem > 9) {
            return kStatusInvalidArgument;
        }
        // Day 13 lands on the same palace as day 1, because (13 - 1) % 12 is 0.
        const Branch branch = wrap_branch(month.coordinate.branch + (day - 1) % 12);
        DayCoordinate record;
        record.coordinate =
            coordinate_at(chart, kFlowLevelDay, static_cast<Stem>(day_stem), branch);
        record.day = static_cast<std::uint8_t>(day);
        *out = record;
        return kStatusOk;
    });
}

EngineStatus flow_hour(const NatalChart& chart, const DayCoordinate& day, Pillar hour_pillar,
                       std::int32_t rat_hour_segment, HourCoordinate* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !chart_usable(chart) || day.coordinate.level != kFlowLevelDay ||
            day.coordinate.branch > 11 || !pillar_is_valid(hour_pillar) || rat_hour_segment < 0 ||
            rat_hour_segment > 3 || ((rat_hour_segment != 0) != (hour_pillar.branch == 0))) {
            return kStatusInvalidArgument;
        }
        // The hour branch counts on from the day palace; for example, day branch 3 and hour branch
        // 11 give 14, which wraps to 2.
        const Branch branch = wrap_branch(hour_pillar.branch + day.coordinate.branch);
        HourCoordinate record;
        record.coordinate = coordinate_at(chart, kFlowLevelHour, hour_pillar.stem, branch);
        record.hour_branch = hour_pillar.branch;
        record.rat_hour_segment = static_cast<std::uint8_t>(rat_hour_segment);
        *out = record;
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
