#pragma once
// The star registry: dense StarIds for star keys, with category and scope per star.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorlix::ziwei {

using StarId = std::uint16_t;
inline constexpr StarId kNoStar = 0xFFFF;
// At most 65535 stars: identifiers 0..65534; 65535 is never assigned.
inline constexpr std::size_t kMaxStarCount = 65535;
// Seed of the registry digest: any fixed constant serves, since the digest never leaves the
// process.
inline constexpr std::uint64_t kRegistryDigestSeed = 0x7a1d5e0b3c9f4261ull;

enum class StarCategory : std::uint8_t {
    major = 0,
    lucky = 1,
    minor = 2,
    malefic = 3,
    cycle = 4,
    other = 5,
};

struct StarRecord {
    std::string key;  // compared byte for byte
    StarCategory category = StarCategory::other;
    bool is_natal = true;  // false: a flow star, placed per flow layer
};

class StarRegistry {
  public:
    /* add: registers a star and returns its StarId (the number of stars before the call).
     * Throws std::invalid_argument "star key must not be empty" or "duplicate star key: " + key,
     * std::overflow_error "star registry exceeds the StarId range" when 65535 stars are present;
     * the registry is unchanged on any failure, an allocation failure included. */
    StarId add(std::string_view key, StarCategory category, bool is_natal);

    // Exact byte-wise lookup of a key.
    std::optional<StarId> find(std::string_view key) const;

    // The record of a StarId; std::out_of_range for an id not below size().
    const StarRecord& at(std::size_t id) const;

    std::size_t size() const { return records_.size(); }

    /* digest: FNV-style hash of the records in StarId order (category, scope, key bytes, 0xFF),
     * seeded with kRegistryDigestSeed; an empty registry yields the seed. */
    std::uint64_t digest() const;

  private:
    std::vector<StarRecord> records_;
    std::unordered_map<std::string, StarId> index_;
};

}  // namespace vorlix::ziwei
