#pragma once
// The five casting inputs and the ways a casting number is drawn: decoding a number, deriving
// one from a text of digits, drawing one from a random source.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/engine_status.hpp"

namespace vorlix::ziwei {

// The five values a casting chart is placed from. Stem and branch need not share parity.
struct CastingInput {
    std::int32_t year_stem = 0;    // 0..9
    std::int32_t year_branch = 0;  // 0..11
    std::int32_t month = 1;        // 1..12
    std::int32_t day = 1;          // 1..30
    std::int32_t hour_branch = 0;  // 0..11

    friend bool operator==(const CastingInput& a, const CastingInput& b) {
        return a.year_stem == b.year_stem && a.year_branch == b.year_branch && a.month == b.month &&
               a.day == b.day && a.hour_branch == b.hour_branch;
    }
    friend bool operator!=(const CastingInput& a, const CastingInput& b) { return !(a == b); }
};

// 60 years x 12 months x 30 days x 12 hours.
inline constexpr std::uint32_t kCastingNumberCount = 259200;
// The largest multiple of kCastingNumberCount not above 2^32: draws from here on are rejected so
// that every number is equally likely.
inline constexpr std::uint32_t kCastingDrawLimit = 4294944000u;
// Draws tried before a text or random casting gives up.
inline constexpr int kCastingDrawAttempts = 128;

/* decode_casting_number: the input a casting number stands for.
 * Given: m in 0..kCastingNumberCount-1 (not checked; callers check).
 * Returns: s = m / 4320 as the year (stem s mod 10, branch s mod 12), month (m / 360) mod 12 + 1,
 * day (m / 12) mod 30 + 1, hour m mod 12. */
CastingInput decode_casting_number(std::uint32_t m);

// 32-bit FNV-1a of a byte string (offset basis 0x811C9DC5, prime 16777619).
std::uint32_t fnv1a_32(std::string_view bytes);

// The k-th output (k >= 1) of the mulberry32 generator seeded with seed.
std::uint32_t mulberry32_output(std::uint32_t seed, std::uint32_t k);

/* text_casting_number: the casting number of a text of digits.
 * Given: the text; the canonical text is written to *canonical, the number to *number.
 * Returns: 0 on success; -1 for a null output, an empty text or a byte that is not an ASCII
 * digit; -3 when none of the 128 draws lies below kCastingDrawLimit. The canonical text is the
 * text without leading zeros ("0" for zeros only); the number is the first draw below the limit
 * of mulberry32 seeded with fnv1a_32("ziwei-casting-number-v1:" + canonical), modulo
 * kCastingNumberCount. Outputs are written only on success. */
EngineStatus text_casting_number(std::string_view text, std::string* canonical,
                                 std::uint32_t* number) noexcept;

/* A source of random 32-bit values: writes one to *value and returns 0, or returns a non-zero
 * status and leaves *value undefined. */
using RandomSource = std::function<EngineStatus(std::uint32_t* value)>;

/* read_urandom: the default random source.
 * Returns: 0 and four bytes of /dev/urandom in *value; -1 for a null value; -3 if the device
 * cannot be opened or gives fewer than four bytes. The device is opened and closed per call. */
EngineStatus read_urandom(std::uint32_t* value) noexcept;

/* random_casting_number: a casting number from a random source.
 * Returns: 0 and the number in *number; -1 for a null number or an empty source; a failing
 * draw's status, a positive one reported as -1; -3 when 128 draws all lie at or above
 * kCastingDrawLimit; -2 or -3 when the source throws. *number is written only on success. */
EngineStatus random_casting_number(const RandomSource& source, std::uint32_t* number) noexcept;

}  // namespace vorlix::ziwei
