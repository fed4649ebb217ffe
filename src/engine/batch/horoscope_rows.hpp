#pragma once
// Horoscopes of many births: the decade, year and (optionally) month layers of each birth's
// chart at a target moment, written column by column.

#include <array>
#include <cstdint>

#include "base/engine_status.hpp"
#include "engine/batch/natal_rows.hpp"
#include "engine/flows/flow_target.hpp"
#include "engine/moments/calendar_link.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

// The columns of a horoscope run; every pointer but status may be null. Index 0 is the decade
// layer, 1 the year, 2 the month.
struct HoroscopeColumns {
    std::int32_t* status = nullptr;                             // row codes, see kRowOk
    std::array<std::uint8_t*, 3> palace{};                      // the layer's life palace (branch)
    std::array<std::uint8_t*, 3> stem{};                        // the layer's stem
    std::array<std::array<std::uint16_t*, 4>, 3> transforms{};  // lu, quan, ke, ji star ids
    std::int32_t* decade_start_age = nullptr;
    std::int32_t* decade_end_age = nullptr;
};

/* horoscope_rows: the layers of rows [begin, end) of a run at their target moments.
 * Given: the calendar link of the current context; the context's ruleset; the births; the
 * target times (the births' units, read under the same clock as each birth); the flow options
 * and the flow settings of set_flow; the deepest layer, 1 (year) or 2 (month); the columns.
 * Computes per row: the natal chart of the birth and set_flow for its target.
 * Writes: the status of every row (kRowMissingTarget, kRowTargetOutOfRange and
 * kRowTargetBeforeBirth beside the natal codes); the other columns only for rows whose status
 * is 0. Returns: 0; -1 for an unset link or a level other than 1 or 2; -2 or -3 for a caught
 * exception outside the rows. */
EngineStatus horoscope_rows(const CalendarLink& link, const CompiledRuleset& ruleset,
                            const BirthColumns& births, const std::int64_t* targets,
                            const FlowOptions& options, const FlowSettings& settings,
                            std::int32_t level, const HoroscopeColumns& columns,
                            std::size_t begin, std::size_t end) noexcept;

}  // namespace vorlix::ziwei
