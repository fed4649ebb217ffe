/*
 * Builds casting charts by four routes that differ only in where the five inputs come from:
 * explicit values, a casting number, a text of digits or a random draw. Each route runs inside
 * run_guarded and passes its input to cast. cast asks place_casting for the chart, then stamps the
 * route's method, index and number text on it.
 */
#include "engine/casting/casting_chart.hpp"

#include "engine/casting/place_casting.hpp"

namespace vorlix::ziwei {
namespace {

// Places a fresh casting and records how it was drawn; *out is written only on success.
EngineStatus cast(const CastingInput& input, std::uint8_t gender, std::uint8_t chart_mode,
                  std::optional<int> bureau, const CompiledRuleset& ruleset, std::uint8_t method,
                  std::int32_t index, std::string number, CastingChart* out) {
    if (out == nullptr) return kStatusInvalidArgument;
    CastingPlacement placement;
    placement.input = input;
    placement.gender = gender;
    placement.chart_mode = chart_mode;
    // Only cast_from_input passes a bureau. The other routes pass nullopt, so the bureau is
    // computed from the decoded input.
    placement.bureau_override = bureau;
    // place_casting writes *out only on success; how the chart was drawn is added after.
    const EngineStatus status = place_casting(placement, ruleset, out);
    if (status != kStatusOk) return status;
    // These three fields record the route, not the placement, so they are set only after
    // place_casting has succeeded.
    out->method = method;
    out->index = index;
    out->number = std::move(number);
    return kStatusOk;
}

}  // namespace

EngineStatus cast_from_input(const CastingInput& input, std::uint8_t gender,
                             std::uint8_t chart_mode, std::optional<int> bureau,
                             const CompiledRuleset& ruleset, CastingChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        return cast(input, gender, chart_mode, bureau, ruleset, kCastExplicit, -1, {}, out);
    });
}

EngineStatus cast_from_number(std::uint32_t number, std::uint8_t gender, std::uint8_t chart_mode,
                              const CompiledRuleset& ruleset, CastingChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        // The range check must come before decoding, because decode_casting_number does not check
        // its argument; 259200 and above are rejected here.
        if (number >= kCastingNumberCount) return kStatusInvalidArgument;
        return cast(decode_casting_number(number), gender, chart_mode, std::nullopt, ruleset,
                    kCastNumber, static_cast<std::int32_t>(number), {}, out);
    });
}

EngineStatus cast_from_text(std::string_view text, std::uint8_t gender, std::uint8_t chart_mode,
                            const CompiledRuleset& ruleset, CastingChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        std::string canonical;
        std::uint32_t number = 0;
        // A bad text or a run of rejected draws returns its status here, before any chart is
        // placed.
        const EngineStatus status = text_casting_number(text, &canonical, &number);
        if (status != kStatusOk) return status;
        return cast(decode_casting_number(number), gender, chart_mode, std::nullopt, ruleset,
                    kCastText, static_cast<std::int32_t>(number), std::move(canonical), out);
    });
}

EngineStatus cast_at_random(std::uint8_t gender, std::uint8_t chart_mode,
                            const CompiledRuleset& ruleset, CastingChart* out,
                            const RandomSource& source) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        std::uint32_t number = 0;
        const EngineStatus status = random_casting_number(source, &number);
        if (status != kStatusOk) return status;
        return cast(decode_casting_number(number), gender, chart_mode, std::nullopt, ruleset,
                    kCastRandom, static_cast<std::int32_t>(number), {}, out);
    });
}

}  // namespace vorlix::ziwei
