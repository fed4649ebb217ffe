/*
 * Builds a birth record, and from it a natal chart, for one moment. facts_from_instant first
 * checks its inputs and normalizes the local time. It then fills the facts in a fixed order: the
 * lunar date under the rat-hour rule, the effective year and month under the leap strategy, the
 * calendar's four pillars, the lunar pillars, the day count since the previous jie, and last the
 * anchors. create_chart_from_instant can first derive the local time from the instant under the
 * clock, then calls facts_from_instant and passes that record's facts, input and body, with the
 * same boundary options, to assemble_natal_chart.
 */
#include "engine/moments/birth_from_instant.hpp"

#include "engine/moments/calendar_dates.hpp"
#include "engine/moments/leap_adjustment.hpp"
#include "engine/moments/lunar_pillars.hpp"
#include "engine/natal/anchors.hpp"

namespace vorlix::ziwei {
namespace {

// Folds every option check into one expression, so a single out-of-range value rejects the call
// with kStatusInvalidArgument before any calendar work starts.
bool options_in_range(std::uint8_t gender, const BirthOptions& options) {
    return gender <= 1 && options.rat_hour_mode >= 0 && options.rat_hour_mode <= 2 &&
           options.leap_month_strategy <= 2 && options.wu_hu_dun_boundary <= 1 &&
           options.sihua_boundary <= 1 && options.body_master_boundary <= 1 &&
           options.chart_mode <= 2;
}

}  // namespace

EngineStatus facts_from_instant(const CalendarLink& link, const vorlix::SplitJulianDate& instant,
                                const vorlix::CalendarDateTime& local_time, std::uint8_t gender,
                                const BirthOptions& options, const ClockSpec& clock,
                                BirthRecord* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        // calendar_link_is_set is tested first, so link.api is known to be non-null before
        // instant_is_valid is called through it.
        if (!calendar_link_is_set(link) || out == nullptr || !link.api->instant_is_valid(instant) ||
            !options_in_range(gender, options)) {
            return kStatusInvalidArgument;
        }
        const vorlix::CalendarApi& api = *link.api;
        // The record is built locally and copied to *out only at the very end, so any early return
        // leaves the caller's record untouched.
        BirthRecord record;
        BirthFacts& facts = record.facts;
        // Every later step reads facts.virtual_time, the normalized copy of local_time, never the
        // raw argument.
        EngineStatus status = api.normalize_civil(local_time, &facts.virtual_time);
        if (status != kStatusOk) return status;
        facts.instant_utc = instant;
        facts.gender = gender;

        vorlix::LunarDateRecord lunar;
        status = lunar_date_of_local_time(link, facts.virtual_time, options.rat_hour_mode, &lunar);
        if (status != kStatusOk) return status;
        EffectiveLunarMonth effective;
        // The raw lunar date and the effective year and month are both kept; only the effective
        // pair feeds the lunar year and month pillars.
        status = leap_adjustment(lunar.lunar_year, lunar.month, lunar.day, lunar.is_leap,
                                 lunar.month_name, options.leap_month_strategy, &effective);
        if (status != kStatusOk) return status;
        // The lunar month, day, leap flag and month name are narrowed to one byte each when
        // stored.
        facts.lunar.lunar_year = lunar.lunar_year;
        facts.lunar.second_year_number = lunar.second_year_number;
        facts.lunar.lunar_month = static_cast<std::uint8_t>(lunar.month);
        facts.lunar.lunar_day = static_cast<std::uint8_t>(lunar.day);
        facts.lunar.lunar_is_leap = static_cast<std::uint8_t>(lunar.is_leap);
        facts.lunar.lunar_month_name = static_cast<std::uint8_t>(lunar.month_name);
        facts.effective_lunar_year = effective.year;
        facts.effective_lunar_month = effective.month;

        // The calendar receives both the instant and the normalized local time, plus the rat-hour
        // mode, to choose its pillars.
        status = four_pillars_of_moment(link, instant, facts.virtual_time, options.rat_hour_mode,
                                        &facts.solar_pillars);
        if (status != kStatusOk) return status;

        // The lunar year and month pillars follow the effective year and month; the day and
        // hour pillars are the calendar's.
        Pillar year_pillar;
        Pillar month_pillar;
        // The inputs here come from the engine's own leap adjustment, so a rejection counts as an
        // internal error, not a caller error.
        if (!lunar_year_month_pillars(effective.year, effective.month, &year_pillar,
                                      &month_pillar)) {
            return kStatusInternalError;
        }
        facts.lunar_pillars = {year_pillar, month_pillar, facts.solar_pillars[kDayPillar],
                               facts.solar_pillars[kHourPillar]};

        // The clock only decides how the jie's local time is read; with mode -1 the birth's own
        // offset between instant and local time is reused.
        status =
            day_count_from_previous_jie(link, instant, facts.virtual_time, options.rat_hour_mode,
                                        clock, &facts.solar_day_from_previous_jie);
        if (status != kStatusOk) return status;

        // compute_anchors runs last because it reads the completed facts; it fills record.input
        // and record.body.
        status = compute_anchors(facts, options.wu_hu_dun_boundary, options.sihua_boundary,
                                 options.body_master_boundary, options.chart_mode, &record.input,
                                 &record.body);
        if (status != kStatusOk) return status;
        // The strategy is stored so the record shows which rule produced the effective month.
        record.leap_month_strategy = options.leap_month_strategy;
        *out = record;
        return kStatusOk;
    });
}

EngineStatus create_chart_from_instant(const CalendarLink& link,
                                       const vorlix::SplitJulianDate& instant,
                                       const vorlix::CalendarDateTime& local_time,
                                       const ClockSpec& clock, std::uint8_t gender,
                                       const BirthOptions& options, const CompiledRuleset& ruleset,
                                       NatalChart* out_chart, BirthRecord* out_record) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out_chart == nullptr) return kStatusInvalidArgument;
        vorlix::CalendarDateTime local = local_time;
        // With a clock, the local_time argument is ignored and replaced by the clock's reading of
        // the instant; the same clock is then passed on for the jie's local time.
        if (clock.mode != kClockNone) {
            const EngineStatus status = local_time_of_instant(link, clock, instant, &local);
            if (status != kStatusOk) return status;
        }
        BirthRecord record;
        EngineStatus status =
            facts_from_instant(link, instant, local, gender, options, clock, &record);
        if (status != kStatusOk) return status;
        // The assembly writes the chart only on success, and nothing after it can fail.
        status = assemble_natal_chart(record.facts, record.input, record.body,
                                      options.wu_hu_dun_boundary, options.sihua_boundary,
                                      options.body_master_boundary, ruleset, out_chart);
        if (status != kStatusOk) return status;
        // The record is copied only after the chart succeeds, and only when the caller asked for
        // it.
        if (out_record != nullptr) *out_record = record;
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
