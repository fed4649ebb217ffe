#pragma once
// 64-bit FNV-1a hashing, used for the registry and ruleset digests.

#include <cstdint>

namespace vorlix::ziwei::detail {

inline constexpr std::uint64_t kFnvPrime = 1099511628211ull;
inline constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;

class Fnv1a {
  public:
    explicit Fnv1a(std::uint64_t seed = kFnvOffsetBasis) : hash_(seed) {}

    void byte(std::uint8_t value) { hash_ = (hash_ ^ value) * kFnvPrime; }
    // The eight bytes of a 64-bit value, least significant first.
    void u64(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_;
};

}  // namespace vorlix::ziwei::detail
