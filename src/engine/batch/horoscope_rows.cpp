/*
 * Computes, for each row of a batch, the natal chart at the birth moment and then the flow layers
 * at the row's target moment, and writes the row's status and each layer column the caller
 * supplied. Each row runs under its own exception guard, so a failing row only sets its own
 * status, and the whole loop runs under an outer guard.
 */
#include "engine/batch/horoscope_rows.hpp"

#include "engine/moments/birth_from_instant.hpp"
#include "engine/natal/natal_chart.hpp"

namespace vorlix::ziwei {
namespace {

// A target code from the birth codes row_moment gives for the target's time.
std::int32_t target_code(std::int32_t code) {
    // row_moment reports a missing or out-of-range time with the birth codes; for the target's
    // time they become the matching target codes, so the caller can tell which of the two times
    // failed.
    if (code == kRowMissingTime) return kRowMissingTarget;
    if (code == kRowOutOfRange) return kRowTargetOutOfRange;
    return code;
}

std::int32_t horoscope_row(const CalendarLink& link, const CompiledRuleset& ruleset,
                           const BirthColumns& births, const std::int64_t* targets,
                           const FlowOptions& options, const FlowSettings& settings,
                           std::int32_t level, std::size_t row, FlowLayerList* layers,
                           FlowSummary* summary) {
    RowMoment birth;
    std::int32_t code = row_moment(link, births, births.times, row, &birth);
    if (code != kRowOk) return code;
    // A per-row gender column wins over the run's single gender, and only 0 and 1 are accepted.
    const std::uint8_t gender = births.genders != nullptr ? births.genders[row] : births.gender;
    if (gender > 1) return kRowInvalidGender;
    RowMoment target;
    code = row_moment(link, births, targets, row, &target);
    if (code != kRowOk) return target_code(code);
    if (link.api->days_between(target.instant, birth.instant) < 0) return kRowTargetBeforeBirth;
    NatalChart chart;
    BirthRecord record;
    const EngineStatus status =
        create_chart_from_instant(link, birth.instant, birth.local, birth.clock, gender,
                                  births.options, ruleset, &chart, &record);
    if (status != kStatusOk) return status;
    return set_flow(link, record, chart, target.instant, target.local, target.clock, options,
                    settings, level, ruleset, layers, summary);
}

}  // namespace

EngineStatus horoscope_rows(const CalendarLink& link, const CompiledRuleset& ruleset,
                            const BirthColumns& births, const std::int64_t* targets,
                            const FlowOptions& options, const FlowSettings& settings,
                            std::int32_t level, const HoroscopeColumns& columns,
                            std::size_t begin, std::size_t end) noexcept {
    // Checked once for the whole range, so with a wrong link or level no row status is written at
    // all.
    if (!calendar_link_is_set(link) || (level != 1 && level != 2)) return kStatusInvalidArgument;
    return detail::run_guarded([&]() -> EngineStatus {
        // The layer list and summary are shared by all rows and are read only after a row has
        // reported kRowOk.
        FlowLayerList layers;
        FlowSummary summary;
        for (std::size_t row = begin; row < end; ++row) {
            const std::int32_t code = detail::run_guarded([&]() -> EngineStatus {
                return horoscope_row(link, ruleset, births, targets, options, settings, level,
                                     row, &layers, &summary);
            });
            columns.status[row] = code;
            if (code != kRowOk) continue;
            // Stops at the list's size or at three, the size of the column arrays, so a shorter
            // list leaves the deeper layers' columns of this row untouched.
            for (std::size_t layer = 0; layer < layers.size() && layer < 3; ++layer) {
                const FlowLayer& flow = layers[layer];
                if (columns.palace[layer] != nullptr) columns.palace[layer][row] = flow.life_palace;
                if (columns.stem[layer] != nullptr) {
                    columns.stem[layer][row] = flow.coordinate_stem;
                }
                for (std::size_t kind = 0; kind < 4; ++kind) {
                    if (columns.transforms[layer][kind] != nullptr) {
                        columns.transforms[layer][kind][row] = flow.transforms[kind];
                    }
                }
            }
            if (columns.decade_start_age != nullptr) {
                columns.decade_start_age[row] = summary.decade.start_age;
            }
            if (columns.decade_end_age != nullptr) {
                columns.decade_end_age[row] = summary.decade.end_age;
            }
        }
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
