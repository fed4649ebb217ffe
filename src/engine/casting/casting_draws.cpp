/*
 * Maps casting numbers to the five casting inputs, and draws such numbers either deterministically
 * from a digit text or from a random source. Both drawing paths reject draws at or above
 * kCastingDrawLimit and reduce the first accepted draw modulo kCastingNumberCount, trying at most
 * kCastingDrawAttempts times. The text path seeds mulberry32 with the FNV-1a hash of a fixed
 * prefix followed by the canonical digits.
 */
#include "engine/casting/casting_draws.hpp"

#include <cstdio>
#include <cstring>

namespace vorlix::ziwei {
namespace {

constexpr std::string_view kTextNumberPrefix = "ziwei-casting-number-v1:";

}  // namespace

CastingInput decode_casting_number(std::uint32_t m) {
    // 4320 is 12 months x 30 days x 12 hours, so for a valid m the quotient is a year index 0..59.
    // Because 10 and 12 are both even, the decoded stem and branch share that index's parity.
    // Example: m = 259199 gives year 59 (stem 9, branch 11), month 12, day 30, hour 11.
    const auto year = static_cast<std::int32_t>(m / 4320);
    CastingInput input;
    input.year_stem = year % 10;
    input.year_branch = year % 12;
    input.month = static_cast<std::int32_t>((m / 360) % 12) + 1;
    input.day = static_cast<std::int32_t>((m / 12) % 30) + 1;
    input.hour_branch = static_cast<std::int32_t>(m % 12);
    return input;
}

std::uint32_t fnv1a_32(std::string_view bytes) {
    std::uint32_t hash = 0x811C9DC5u;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    }
    return hash;
}

std::uint32_t mulberry32_output(std::uint32_t seed, std::uint32_t k) {
    // Unsigned arithmetic wraps modulo 2^32, so the k-th state is computed straight from the seed
    // without producing the earlier outputs.
    const std::uint32_t state = seed + k * 0x6D2B79F5u;
    std::uint32_t t = (state ^ (state >> 15)) * (state | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return t ^ (t >> 14);
}

EngineStatus text_casting_number(std::string_view text, std::string* canonical,
                                 std::uint32_t* number) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (canonical == nullptr || number == nullptr || text.empty()) {
            return kStatusInvalidArgument;
        }
        for (const char c : text) {
            if (c < '0' || c > '9') return kStatusInvalidArgument;
        }
        // Leading zeros are dropped so that 007 and 7 hash alike; a text of zeros only becomes 0.
        const std::size_t first = text.find_first_not_of('0');
        const std::string_view digits =
            first == std::string_view::npos ? std::string_view("0") : text.substr(first);
        std::string message(kTextNumberPrefix);
        message.append(digits);
        const std::uint32_t seed = fnv1a_32(message);
        for (std::uint32_t k = 1; k <= kCastingDrawAttempts; ++k) {
            const std::uint32_t draw = mulberry32_output(seed, k);
            // A draw at or above the limit is skipped and the next k is tried. The canonical text
            // and the number are both written only when a draw is accepted.
            if (draw < kCastingDrawLimit) {
                canonical->assign(digits);
                *number = draw % kCastingNumberCount;
                return kStatusOk;
            }
        }
        return kStatusInternalError;
    });
}

EngineStatus read_urandom(std::uint32_t* value) noexcept {
    if (value == nullptr) return kStatusInvalidArgument;
    std::FILE* device = std::fopen("/dev/urandom", "rb");
    if (device == nullptr) return kStatusInternalError;
    unsigned char bytes[4];
    const std::size_t read = std::fread(bytes, 1, sizeof bytes, device);
    // The device is closed before the byte count is checked, so a short read does not leave it
    // open. The four bytes are copied into value in host byte order.
    std::fclose(device);
    if (read != sizeof bytes) return kStatusInternalError;
    std::memcpy(value, bytes, sizeof bytes);
    return kStatusOk;
}

EngineStatus random_casting_number(const RandomSource& source, std::uint32_t* number) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (number == nullptr || !source) return kStatusInvalidArgument;
        for (int attempt = 0; attempt < kCastingDrawAttempts; ++attempt) {
            std::uint32_t draw = 0;
            const EngineStatus status = source(&draw);
            // A non-zero status from the source ends the draws at once: a positive one is returned
            // as -1, a negative one unchanged.
            if (status != kStatusOk) return status > 0 ? kStatusInvalidArgument : status;
            if (draw < kCastingDrawLimit) {
                *number = draw % kCastingNumberCount;
                return kStatusOk;
            }
        }
        return kStatusInternalError;
    });
}

}  // namespace vorlix::ziwei
