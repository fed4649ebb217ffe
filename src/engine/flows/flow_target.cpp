/*
 * Works out the flow target of a moment for a natal chart: its local time, pillars, month and day
 * numbers, age limits and the flow layers built from them. set_flow checks its inputs and that the
 * birth record matches the chart, then derives the local time and the target's four pillars. It
 * then fills the month data through lunar_month_target or jie_month_target, depending on the month
 * basis. Last it computes the decade, small limit and year, day and hour coordinates, and builds
 * the layers. On the lunar basis a month's place in its year comes first from one or two calendar
 * tables (month_from_near_tables), else from tables merged over about 440 days (months_near).
 * Every result is built in locals and written to the outputs only after all steps succeed.
 */
#include "engine/flows/flow_target.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "engine/moments/calendar_dates.hpp"
#include "engine/moments/leap_adjustment.hpp"

namespace vorlix::ziwei {
namespace {

// Span, in days, on either side of the target whose month tables are merged to find the
// target month's place in its year.
constexpr double kMonthSearchDays = 220.0;
// Highest month sequence accepted from the calendar; locate_month treats a larger count as
// unusable data.
constexpr int kMaxMonthSequence = 15;
// Highest day count since the previous jie accepted; the bound also keeps the count inside the
// uint8_t target_day.
constexpr int kMaxJieDayCount = 33;

// Every field, the month name included, must match.
bool same_lunar(const LunarDate& a, const LunarDate& b) {
    return a.lunar_year == b.lunar_year && a.second_year_number == b.second_year_number &&
           a.lunar_month == b.lunar_month && a.lunar_day == b.lunar_day &&
           a.lunar_is_leap == b.lunar_is_leap && a.lunar_month_name == b.lunar_month_name;
}

// Civil fields are compared down to the second.
bool same_time(const vorlix::CalendarDateTime& a, const vorlix::CalendarDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// The facts a flow reads: the birth moment, gender, lunar date, pillars and effective month.
bool same_facts(const BirthFacts& a, const BirthFacts& b) {
    // The two Julian parts are compared separately and exactly, so one instant split into
    // different parts does not count as the same.
    return a.instant_utc.jd1 == b.instant_utc.jd1 && a.instant_utc.jd2 == b.instant_utc.jd2 &&
           same_time(a.virtual_time, b.virtual_time) && a.gender == b.gender &&
           same_lunar(a.lunar, b.lunar) && a.solar_pillars == b.solar_pillars &&
           a.lunar_pillars == b.lunar_pillars && a.effective_lunar_year == b.effective_lunar_year &&
           a.effective_lunar_month == b.effective_lunar_month &&
           a.solar_day_from_previous_jie == b.solar_day_from_previous_jie;
}

// For an edited chart the comparison also runs against its base. The record's facts must equal
// both charts' facts. Its whole input must equal the base's input, but only the pillars must match
// in the chart's own input, so other edits to the chart are allowed.
bool record_belongs_to(const BirthRecord& record, const NatalChart& chart) {
    const NatalChart& base = chart.base ? *chart.base : chart;
    return same_facts(record.facts, chart.facts) && same_facts(record.facts, base.facts) &&
           record.leap_month_strategy <= 2 && record.facts.gender == chart.gender &&
           record.body == chart.body && record.input.solar_pillars == chart.input.solar_pillars &&
           record.input.lunar_pillars == chart.input.lunar_pillars && record.input == base.input;
}

// The year whose pillar is the given year pillar: the civil year, else the one before it.
bool year_of_pillar(std::int32_t civil_year, Pillar year_pillar, std::int32_t* out) {
    // Widened to 64 bits so civil_year - 1 cannot overflow; for a civil year of INT32_MIN the
    // second candidate fails the range check and is skipped.
    for (const std::int64_t year : {std::int64_t{civil_year}, std::int64_t{civil_year} - 1}) {
        if (year >= std::numeric_limits<std::int32_t>::min() &&
            year_pillar_of(year) == year_pillar) {
            *out = static_cast<std::int32_t>(year);
            return true;
        }
    }
    // Neither year carries the pillar; callers report this as an internal error.
    return false;
}

// The calendar's months near the target, merged from three tables and sorted by start.
EngineStatus months_near(const CalendarLink& link, const vorlix::SplitJulianDate& instant,
                         std::vector<vorlix::LunarMonthEntry>* out) {
    const vorlix::CalendarApi& api = *link.api;
    std::vector<vorlix::LunarMonthEntry> months;
    // Tables are read at the target, then 220 days before and 220 days after it, so months well
    // outside one table's reach are still seen.
    for (const double days : {0.0, -kMonthSearchDays, kMonthSearchDays}) {
        vorlix::SplitJulianDate at = instant;
        // Near the ends of the calendar's range only the side that exists is read.
        if (days != 0.0 && !api.add_days_checked(instant, days, &at)) continue;
        vorlix::MonthTable table;
        api.init_month_table(&table);
        const EngineStatus status = api.lunar_months_near(link.context, at, &table);
        if (status != kStatusOk) return status;
        // A count outside the table capacity would make the loop read past the entries.
        if (table.count < 0 || table.count > vorlix::kMonthTableCapacity) {
            return kStatusInternalError;
        }
        for (int i = 0; i < table.count; ++i) {
            const vorlix::LunarMonthEntry& entry = table.entries[i];
            // The tables overlap, so the same month comes back more than once; a month is matched
            // by its start instant, and the first copy read is kept.
            const bool known = std::any_of(months.begin(), months.end(), [&](const auto& m) {
                return api.instants_equal(m.start, entry.start);
            });
            if (!known) months.push_back(entry);
        }
    }
    // Time order is required: locate_month counts the earlier entries of the same year to get a
    // month's sequence.
    std::stable_sort(months.begin(), months.end(), [&](const auto& a, const auto& b) {
        return api.instant_order_a(a.start, b.start);
    });
    *out = std::move(months);
    return kStatusOk;
}

// Fields are narrowed to small types only after locate_month has checked their ranges.
struct TargetMonth {
    std::int32_t year_number = 0;
    std::uint8_t sequence = 0;
    std::uint8_t month_name = 0;
    std::uint8_t building_branch = 0;
};

// The place of a lunar month in its year, with its year number, name and building branch,
// among count months in time order.
EngineStatus locate_month(const vorlix::LunarMonthEntry* months, std::size_t count,
                          const vorlix::LunarDateRecord& lunar, TargetMonth* out) {
    // The first entry with the date's lunar year, month number and leap flag is taken as the
    // target month.
    for (std::size_t i = 0; i < count; ++i) {
        const vorlix::LunarMonthEntry& entry = months[i];
        if (entry.lunar_year != lunar.lunar_year || entry.month != lunar.month ||
            entry.is_leap != lunar.is_leap) {
            continue;
        }
        // The sequence is 1 plus the earlier entries sharing the month's year number. For example,
        // the month after two months of its year gets 3. This holds only if the list contains all
        // of the year's earlier months.
        int sequence = 1;
        for (std::size_t j = 0; j < i; ++j) {
            if (months[j].second_year_number == entry.second_year_number) ++sequence;
        }
        // These checks guard the narrowing casts below.
        if (sequence > kMaxMonthSequence || entry.building_branch < 0 ||
            entry.building_branch > 11 || entry.month_name < 0 || entry.month_name > 255) {
            return kStatusInternalError;
        }
        out->year_number = entry.second_year_number;
        out->sequence = static_cast<std::uint8_t>(sequence);
        out->month_name = static_cast<std::uint8_t>(entry.month_name);
        out->building_branch = static_cast<std::uint8_t>(entry.building_branch);
        return kStatusOk;
    }
    // The date's month is absent from the list.
    return kStatusInternalError;
}

// What locate_month finds over the merged tables, from the table around the target and, for a
// month late in its year, the table just before it, when those settle it: the month is in the
// first, and its year's months before it are all in the two, with a month of another year
// before them (a lunar year's months are consecutive, so none of its months lies further back).
// kNotSettled when they do not settle it.
constexpr EngineStatus kNotSettled = 1;

bool table_fits(const vorlix::MonthTable& table) {
    return table.count >= 0 && table.count <= vorlix::kMonthTableCapacity;
}

EngineStatus month_from_near_tables(const CalendarLink& link,
                                    const vorlix::SplitJulianDate& instant,
                                    const vorlix::LunarDateRecord& lunar, TargetMonth* out) {
    const vorlix::CalendarApi& api = *link.api;
    vorlix::MonthTable table;
    api.init_month_table(&table);
    EngineStatus status = api.lunar_months_near(link.context, instant, &table);
    if (status != kStatusOk) return status;
    if (!table_fits(table)) return kStatusInternalError;
    // Only a month in the table around the target can settle the search; a miss returns
    // kNotSettled at the end.
    for (int i = 0; i < table.count; ++i) {
        const vorlix::LunarMonthEntry& entry = table.entries[i];
        if (entry.lunar_year != lunar.lunar_year || entry.month != lunar.month ||
            entry.is_leap != lunar.is_leap) {
            continue;
        }
        const auto same_year = [&entry](const vorlix::LunarMonthEntry& other) {
            return other.second_year_number == entry.second_year_number;
        };
        // Steps back over the months of the same year. When a month of another year is still in
        // front (first > 0), the year begins inside this table, and the slice from first gives the
        // sequence.
        int first = i;
        while (first > 0 && same_year(table.entries[first - 1])) --first;
        if (first > 0) {
            return locate_month(table.entries + first, static_cast<std::size_t>(i + 1 - first),
                                lunar, out);
        }
        // The year began before this table: read the months before its first one.
        vorlix::SplitJulianDate before;
        // Reads the table one day before the first entry. If that day cannot be reached or the
        // read fails, the caller falls back to the merged tables.
        if (!api.add_days_checked(table.entries[0].start, -1.0, &before)) return kNotSettled;
        vorlix::MonthTable earlier;
        api.init_month_table(&earlier);
        status = api.lunar_months_near(link.context, before, &earlier);
        if (status != kStatusOk || !table_fits(earlier)) return kNotSettled;
        // Keeps only the earlier table's months that start strictly before this table's first
        // month, so no month is counted twice.
        int end = earlier.count;
        while (end > 0 &&
               !api.instant_order_a(earlier.entries[end - 1].start, table.entries[0].start)) {
            --end;
        }
        // If the year's months reach the earlier table's first entry (start == 0), the year may
        // begin further back, so the search is not settled.
        int start = end;
        while (start > 0 && same_year(earlier.entries[start - 1])) --start;
        if (start == 0) return kNotSettled;
        // Room for two full tables: at most capacity entries from each of the two tables.
        vorlix::LunarMonthEntry months[2 * vorlix::kMonthTableCapacity];
        std::size_t count = 0;
        for (int k = start; k < end; ++k) months[count++] = earlier.entries[k];
        for (int k = 0; k <= i; ++k) months[count++] = table.entries[k];
        return locate_month(months, count, lunar, out);
    }
    return kNotSettled;
}

// The month data of a lunar-basis target: summary fields and the month coordinate.
EngineStatus lunar_month_target(const CalendarLink& link, const BirthRecord& record,
                                const NatalChart& chart,
                                const vorlix::SplitJulianDate& target_instant,
                                const vorlix::CalendarDateTime& local, const FlowOptions& options,
                                FlowSummary* summary) {
    // On the lunar basis the birth year is the one recorded in the facts.
    summary->effective_birth_year = record.facts.effective_lunar_year;
    vorlix::LunarDateRecord lunar;
    EngineStatus status = lunar_date_of_local_time(link, local, options.rat_hour_mode, &lunar);
    if (status != kStatusOk) return status;
    // Values outside these ranges would break the narrowing casts and the leap adjustment below.
    if (lunar.month < 1 || lunar.month > 13 || lunar.day < 1 || lunar.day > 30 ||
        lunar.is_leap < 0 || lunar.is_leap > 1) {
        return kStatusInternalError;
    }
    TargetMonth month;
    status = month_from_near_tables(link, target_instant, lunar, &month);
    // Only kNotSettled falls back to the merged tables; any other failure from the near tables is
    // returned as is.
    if (status == kNotSettled) {
        std::vector<vorlix::LunarMonthEntry> months;
        status = months_near(link, target_instant, &months);
        if (status != kStatusOk) return status;
        status = locate_month(months.data(), months.size(), lunar, &month);
    }
    if (status != kStatusOk) return status;
    EffectiveLunarMonth effective;
    // Turns the written month, day and leap flag into an effective year and month, under the
    // record's leap strategy and the month's name.
    status = leap_adjustment(month.year_number, lunar.month, lunar.day, lunar.is_leap,
                             month.month_name, record.leap_month_strategy, &effective);
    if (status != kStatusOk) return status;

    summary->effective_target_year = effective.year;
    // A written month of 13 is stored as 12, so target_month stays in 1..12.
    summary->target_month = static_cast<std::uint8_t>(std::min(lunar.month, 12));
    summary->target_day = static_cast<std::uint8_t>(lunar.day);
    summary->target_month_is_leap = static_cast<std::uint8_t>(lunar.is_leap);
    summary->target_month_sequence = month.sequence;
    summary->target_month_name = month.month_name;
    summary->target_month_building_branch = month.building_branch;
    // Both the written month number and the effective month are passed; month_count_mode selects
    // which one the month layer counts by.
    return flow_month_lunar(chart, month.year_number, effective.year, summary->target_month,
                            effective.month, month.sequence, lunar.is_leap, month.building_branch,
                            options.month_count_mode, record.facts.effective_lunar_month,
                            record.facts.solar_pillars[kHourPillar].branch, &summary->month);
}

// The month data of a jie-basis target: years from the year pillars, day count from the jie.
EngineStatus jie_month_target(const CalendarLink& link, const BirthRecord& record,
                              const NatalChart& chart,
                              const vorlix::SplitJulianDate& target_instant,
                              const vorlix::CalendarDateTime& local, const ClockSpec& clock,
                              const FlowOptions& options, const FourPillars& target,
                              FlowSummary* summary) {
    // On the jie basis both years come from the year pillars: the birth's from the year of its
    // virtual time, the target's from the year of its local time.
    if (!year_of_pillar(record.facts.virtual_time.year, record.facts.solar_pillars[kYearPillar],
                        &summary->effective_birth_year) ||
        !year_of_pillar(local.year, target[kYearPillar], &summary->effective_target_year)) {
        return kStatusInternalError;
    }
    const Branch month_branch = target[kMonthPillar].branch;
    // The month number counts the month pillar's branch from branch 2, so branch 2 gives month 1.
    const auto month = static_cast<std::uint8_t>(wrap(month_branch - 2, 12) + 1);
    summary->target_month = month;
    // Jie months have no separate sequence, name or leap flag; the sequence equals the month
    // number.
    summary->target_month_sequence = month;
    summary->target_month_name = 0;
    summary->target_month_building_branch = month_branch;
    summary->target_month_is_leap = 0;
    std::uint16_t day_count = 0;
    const EngineStatus status = day_count_from_previous_jie(
        link, target_instant, local, options.rat_hour_mode, clock, &day_count);
    if (status != kStatusOk) return status;
    // The range check also keeps the cast to uint8_t exact.
    if (day_count < 1 || day_count > kMaxJieDayCount) return kStatusInternalError;
    summary->target_day = static_cast<std::uint8_t>(day_count);
    return flow_month_jie(chart, summary->effective_target_year, month, month, 0,
                          record.facts.effective_lunar_month,
                          record.facts.solar_pillars[kHourPillar].branch, &summary->month);
}

// 1 when the age counts from the lunar birthday and the target's lunar (month, day), months
// as written, is on or before the birth's in a year after the birth year; else 0.
std::int64_t birthday_shift(const BirthRecord& record, const FlowSummary& result,
                            const FlowOptions& options, const FlowSettings& settings) {
    // Applies only when the age grows after the birthday and the target is read in lunar months.
    if (settings.age_divide != 1 || options.month_basis != 1) return 0;
    // A target in the birth year or earlier never lowers the age.
    if (result.effective_target_year <= result.effective_birth_year) return 0;
    // The birth month is capped at 12 in the same way as the target month, so both compare on one
    // scale. For a birth on 8/15, a target on 8/15 gives 1 and one on 8/16 gives 0.
    const int birth_month = std::min<int>(record.facts.lunar.lunar_month, 12);
    const int birth_day = record.facts.lunar.lunar_day;
    const int month = result.target_month;
    return month < birth_month || (month == birth_month && result.target_day <= birth_day) ? 1
                                                                                             : 0;
}

// The branch of the month pillar whose stem a month coordinate carries: the month index v
// (the effective month for a leap month, else from the building branch) counted from yin.
Branch month_pillar_branch(const MonthCoordinate& month) {
    // For a leap month the effective month gives the index; otherwise the building branch is
    // counted from branch 2.
    const int index =
        month.is_leap ? month.effective_month - 1 : wrap(month.building_branch - 2, 12);
    // Adds 2 to turn the index back into a branch, so index 0 gives branch 2.
    return static_cast<Branch>(wrap(index + 2, 12));
}

}  // namespace

std::uint8_t rat_hour_segment(Branch hour_branch, std::int32_t rat_hour_mode,
                              std::int32_t local_hour) {
    if (hour_branch != 0) return 0;
    if (rat_hour_mode == 0) return 1;
    return local_hour == 23 ? 3 : 2;
}

bool flow_options_in_range(const FlowOptions& options) {
    // The uint8_t options need only an upper bound; rat_hour_mode is signed, so both ends are
    // checked.
    return options.month_basis <= 1 && options.rat_hour_mode >= 0 && options.rat_hour_mode <= 2 &&
           options.childhood_mode <= 1 && options.month_count_mode <= 1;
}

EngineStatus build_flow_layers(const NatalChart& chart, const FlowSummary& summary,
                               std::int32_t level, const CompiledRuleset& ruleset,
                               FlowLayerList* layers) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (layers == nullptr || level < 0 || level > kFlowLevelHour) {
            return kStatusInvalidArgument;
        }
        // The array order is level order 0..4, so the first level + 1 entries give the layers
        // asked for.
        const LayerCoordinate coordinates[kFlowLevelCount] = {
            summary.decade.coordinate, summary.year.coordinate, summary.month.coordinate,
            summary.day.coordinate, summary.hour.coordinate};
        return build_flow_layer_list(chart, coordinates, static_cast<std::size_t>(level) + 1,
                                     ruleset, layers);
    });
}

EngineStatus set_flow(const CalendarLink& link, const BirthRecord& record, const NatalChart& chart,
                      const vorlix::SplitJulianDate& target_instant,
                      const vorlix::CalendarDateTime& target_local_time, const ClockSpec& clock,
                      const FlowOptions& options, std::int32_t level,
                      const CompiledRuleset& ruleset, FlowLayerList* layers,
                      FlowSummary* summary) noexcept {
    // Default settings: the age grows at the lunar new year, and flow stars read the layers'
    // palace branches.
    return set_flow(link, record, chart, target_instant, target_local_time, clock, options,
                    FlowSettings{}, level, ruleset, layers, summary);
}

EngineStatus set_flow(const CalendarLink& link, const BirthRecord& record, const NatalChart& chart,
                      const vorlix::SplitJulianDate& target_instant,
                      const vorlix::CalendarDateTime& target_local_time, const ClockSpec& clock,
                      const FlowOptions& options, const FlowSettings& settings,
                      std::int32_t level, const CompiledRuleset& ruleset, FlowLayerList* layers,
                      FlowSummary* summary) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!calendar_link_is_set(link) || layers == nullptr || summary == nullptr ||
            !link.api->instant_is_valid(target_instant) || !flow_options_in_range(options) ||
            settings.age_divide > 1 || settings.flow_star_branch > 1 || level < 0 ||
            level > kFlowLevelHour) {
            return kStatusInvalidArgument;
        }
        const vorlix::CalendarApi& api = *link.api;
        if (!record_belongs_to(record, chart)) return kStatusInvalidArgument;
        // A target before the birth is rejected; a target at the birth instant itself passes.
        if (api.instant_order_a(target_instant, record.facts.instant_utc)) {
            return kStatusInvalidArgument;
        }

        vorlix::CalendarDateTime local = target_local_time;
        EngineStatus status = kStatusOk;
        // With no clock the caller's local time is used; otherwise it is derived from the instant.
        // Either way it is normalized next.
        if (clock.mode != kClockNone) {
            status = local_time_of_instant(link, clock, target_instant, &local);
            if (status != kStatusOk) return status;
        }
        status = api.normalize_civil(local, &local);
        if (status != kStatusOk) return status;
        FourPillars target{};
        status =
            four_pillars_of_moment(link, target_instant, local, options.rat_hour_mode, &target);
        if (status != kStatusOk) return status;

        // Results go into a local summary so that on failure neither output is touched.
        FlowSummary result;
        status =
            options.month_basis == 1
                ? lunar_month_target(link, record, chart, target_instant, local, options, &result)
                : jie_month_target(link, record, chart, target_instant, local, clock, options,
                                   target, &result);
        if (status != kStatusOk) return status;

        const Pillar hour = target[kHourPillar];
        result.target_hour_index = hour.branch;
        result.target_rat_hour_segment =
            rat_hour_segment(hour.branch, options.rat_hour_mode, local.hour);

        // Counted in 64 bits. The upper bound keeps age_years + 1 and the birth year plus the age
        // inside int32_t.
        const std::int64_t years =
            std::int64_t{result.effective_target_year} - result.effective_birth_year;
        if (years < 0 || years > 2147483646) return kStatusInvalidArgument;

        // For example, with birth year 1990, target year 2000 and the target before the birthday
        // under age_divide 1, the age in years is 9, the decade uses year 1999 and the small limit
        // gets age 10.
        const std::int64_t age_years = years - birthday_shift(record, result, options, settings);
        status = decade_for_year(chart, result.effective_birth_year,
                                 static_cast<std::int32_t>(result.effective_birth_year + age_years),
                                 options.childhood_mode, &result.decade);
        if (status != kStatusOk) return status;
        status = small_limit(chart, record.facts.solar_pillars[kYearPillar].branch,
                             static_cast<std::int32_t>(age_years + 1), &result.small_limit);
        if (status != kStatusOk) return status;
        status = flow_year(chart, result.effective_target_year, &result.year);
        if (status != kStatusOk) return status;
        // Order matters: the day needs the month coordinate, and the hour needs the day
        // coordinate.
        status =
            flow_day(chart, result.month, result.target_day, target[kDayPillar].stem, &result.day);
        if (status != kStatusOk) return status;
        status = flow_hour(chart, result.day, hour, result.target_rat_hour_segment, &result.hour);
        if (status != kStatusOk) return status;

        FlowLayerList built;
        if (settings.flow_star_branch == 1) {
            const LayerCoordinate coordinates[kFlowLevelCount] = {
                result.decade.coordinate, result.year.coordinate, result.month.coordinate,
                result.day.coordinate, result.hour.coordinate};
            // Decade and year keep their palace branches; month, day and hour use the branches of
            // their own pillars.
            const Branch star_branches[kFlowLevelCount] = {
                result.decade.coordinate.branch, result.year.coordinate.branch,
                month_pillar_branch(result.month), target[kDayPillar].branch, hour.branch};
            status = build_flow_layer_list(chart, coordinates, star_branches,
                                           static_cast<std::size_t>(level) + 1, ruleset, &built);
        } else {
            status = build_flow_layers(chart, result, level, ruleset, &built);
        }
        if (status != kStatusOk) return status;
        *layers = std::move(built);
        *summary = result;
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
