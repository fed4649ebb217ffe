#pragma once
// Anchor computation: life and body palaces, palace stems, bureau, ziwei and tianfu.

#include <array>
#include <cstdint>
#include <optional>

#include "base/birth_records.hpp"
#include "base/engine_status.hpp"

namespace vorlix::ziwei {

struct AnchorSet {
    std::uint8_t bureau = 0;
    Branch ziwei = 0;
    Branch tianfu = 0;
    Branch body = 0;
    std::array<Branch, 12> palace_branches{};  // palace k sits on (life - k) mod 12
    std::array<Stem, 12> stems_by_branch{};    // indexed by branch, not by palace
};

/* compute_anchor_set: the anchors of a chart.
 * Given: lunar month 1..12, lunar day 1..30, hour branch 0..11, year stem 0..9, chart_mode 0..2
 * (0 standard life palace, 1 the body palace as life palace, 2 palace 10 of the standard
 * arrangement) and an optional bureau override 0..4.
 * Returns: 0 and the anchors in *out; -1 if out is null or an argument is out of range; -3 if
 * the life palace's stem is not valid for its branch (a consistency guard).
 * *out is written only on success. */
EngineStatus compute_anchor_set(int month, int day, int hour_branch, int year_stem, int chart_mode,
                                std::optional<int> bureau_override, AnchorSet* out) noexcept;

/* palace_stems: stems of the twelve palace positions by the five-tigers rule.
 * Given: the year stem 0..9.
 * Returns: 0 and the stems indexed by branch in *out; -1 for a stem above 9 or a null out. */
EngineStatus palace_stems(int year_stem, std::array<Stem, 12>* out) noexcept;

// The ChartInput of a chart with these pillars and anchors.
ChartInput chart_input_of(const FourPillars& solar_pillars, const FourPillars& lunar_pillars,
                          const AnchorSet& anchors);

/* compute_anchors: the ChartInput of a natal chart from its birth facts.
 * Given: the facts and the option bytes wu_hu_dun_boundary, sihua_boundary,
 * body_master_boundary (each 0..1) and chart_mode (0..2).
 * Returns: 0 with *out_input (both pillar sets unchanged, then the anchors) and *out_body; -1 if
 * an output place is null, a pillar is invalid, the effective lunar month is outside 1..12, the
 * lunar day outside 1..30 or an option out of range; otherwise the anchor status.
 * The outputs are written only on success. */
EngineStatus compute_anchors(const BirthFacts& facts, std::uint8_t wu_hu_dun_boundary,
                             std::uint8_t sihua_boundary, std::uint8_t body_master_boundary,
                             std::uint8_t chart_mode, ChartInput* out_input,
                             Branch* out_body) noexcept;

}  // namespace vorlix::ziwei
