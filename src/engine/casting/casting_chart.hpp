#pragma once
// The casting chart: a chart drawn without a birth, from five numbers given directly, from a
// casting number, from a text of digits or from the random source.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_status.hpp"
#include "engine/casting/casting_draws.hpp"
#include "engine/casting/edit_state.hpp"
#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "engine/natal/transforms.hpp"
#include "rules/compiled_ruleset.hpp"
#include "rules/dynamic_bitset.hpp"
#include "rules/inline_vector.hpp"

namespace vorlix::ziwei {

// How a casting chart was drawn.
inline constexpr std::uint8_t kCastExplicit = 0;
inline constexpr std::uint8_t kCastNumber = 1;
inline constexpr std::uint8_t kCastText = 2;
inline constexpr std::uint8_t kCastRandom = 3;

// A casting chart; immutable once built and shared by reference counting.
struct CastingChart {
    std::uint64_t digest = 0;  // digest of the ruleset that built the chart
    CastingInput input;
    AnchorSet anchors;
    std::uint8_t gender = 0;
    StarId life_master = kNoStar;
    StarId body_master = kNoStar;
    Stem year_transform_stem = 0;
    SihuaRow year_transforms{kNoStar, kNoStar, kNoStar, kNoStar};
    std::array<DynamicBitset, 12> palace_stars;  // indexed by branch, star_count bits each
    InlineVector<std::uint8_t, kInlineStarCapacity>
        star_branches;          // one per star, kNoBranch for none
    StarMasks transform_masks;  // one per star
    std::vector<OmittedPlacement> omitted_placements;
    std::uint8_t chart_mode = 0;
    std::uint8_t method = kCastExplicit;
    std::int32_t index = -1;  // the casting number; -1 for explicit input
    std::string number;       // the canonical digit text of a text casting; empty otherwise
    EditState edit;
    std::shared_ptr<const CastingChart> base;  // the unedited chart of an edited one
};

/* cast_from_input: a casting chart from explicit values.
 * Given: the input (year stem 0..9 and branch 0..11 of any parity, month 1..12, day 1..30, hour
 * branch 0..11), gender 0..1, chart_mode 0..2, an optional bureau code 0..4 that replaces the
 * computed bureau, and the context's ruleset.
 * Returns: 0 and the chart (method 0, index -1) in *out; -1 for a null out, a value out of range
 * or a ruleset that fails validate or holds a table that cannot be read; -2 or -3 for a caught
 * exception. *out is written only on success. */
EngineStatus cast_from_input(const CastingInput& input, std::uint8_t gender,
                             std::uint8_t chart_mode, std::optional<int> bureau,
                             const CompiledRuleset& ruleset, CastingChart* out) noexcept;

/* cast_from_number: a casting chart from a casting number 0..259199 (decode_casting_number).
 * Returns: as cast_from_input, with method 1 and index the number; -1 for a number above
 * 259199. */
EngineStatus cast_from_number(std::uint32_t number, std::uint8_t gender, std::uint8_t chart_mode,
                              const CompiledRuleset& ruleset, CastingChart* out) noexcept;

/* cast_from_text: a casting chart from a text of ASCII digits (text_casting_number).
 * Returns: as cast_from_input, with method 2, index the derived number and number the text
 * without leading zeros; -1 for an empty text or one with a byte that is not a digit; -3 when
 * no draw of the text's generator is usable. */
EngineStatus cast_from_text(std::string_view text, std::uint8_t gender, std::uint8_t chart_mode,
                            const CompiledRuleset& ruleset, CastingChart* out) noexcept;

/* cast_at_random: a casting chart from the random source (random_casting_number).
 * Given: gender, chart_mode, the ruleset and the source of 32-bit values (by default four bytes
 * of /dev/urandom per draw).
 * Returns: as cast_from_input, with method 3 and index the drawn number; a failing draw's status
 * (a positive one as -1); -3 after 128 rejected draws. */
EngineStatus cast_at_random(std::uint8_t gender, std::uint8_t chart_mode,
                            const CompiledRuleset& ruleset, CastingChart* out,
                            const RandomSource& source = read_urandom) noexcept;

}  // namespace vorlix::ziwei
