#pragma once
// Heavenly stems, earthly branches, pillars and the five-element bureau codes.

#include <array>
#include <cstdint>

namespace vorlix::ziwei {

using Stem = std::uint8_t;    // 0..9, "jia" .. "gui"; even stems are yang
using Branch = std::uint8_t;  // 0..11, "zi" .. "hai"; a palace position is a branch

inline constexpr int kStemCount = 10;
inline constexpr int kBranchCount = 12;
inline constexpr int kBureauCount = 5;
inline constexpr int kTransformKindCount = 4;  // "lu", "quan", "ke", "ji"
inline constexpr std::uint8_t kNoBranch = 0xFF;

// Bureau codes; the bureau number is code + 2.
inline constexpr std::uint8_t kBureauWater2 = 0;
inline constexpr std::uint8_t kBureauWood3 = 1;
inline constexpr std::uint8_t kBureauMetal4 = 2;
inline constexpr std::uint8_t kBureauEarth5 = 3;
inline constexpr std::uint8_t kBureauFire6 = 4;

inline constexpr std::array<const char*, kStemCount> kStemNames = {
    "jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui"};
inline constexpr std::array<const char*, kBranchCount> kBranchNames = {
    "zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai"};
inline constexpr std::array<const char*, kBureauCount> kBureauNames = {"water2", "wood3", "metal4",
                                                                       "earth5", "fire6"};
inline constexpr std::array<const char*, kTransformKindCount> kTransformKindNames = {"lu", "quan",
                                                                                     "ke", "ji"};

// A stem and a branch, stem first.
struct Pillar {
    Stem stem = 0;
    Branch branch = 0;
    friend bool operator==(const Pillar& a, const Pillar& b) {
        return a.stem == b.stem && a.branch == b.branch;
    }
    friend bool operator!=(const Pillar& a, const Pillar& b) { return !(a == b); }
};

// Year, month, day and hour pillars, in that order.
using FourPillars = std::array<Pillar, 4>;
inline constexpr int kYearPillar = 0;
inline constexpr int kMonthPillar = 1;
inline constexpr int kDayPillar = 2;
inline constexpr int kHourPillar = 3;

// True for stem <= 9, branch <= 11 and equal parity (the 60 pillars of the cycle).
constexpr bool pillar_is_valid(Pillar p) {
    return p.stem <= 9 && p.branch <= 11 && ((p.stem ^ p.branch) & 1) == 0;
}

// A pillar packed as 16 * stem + branch (the calendar's and the module surface's form); the
// result may be invalid and must be checked with pillar_is_valid.
constexpr Pillar unpack_pillar(std::uint8_t packed) {
    return Pillar{static_cast<Stem>(packed >> 4), static_cast<Branch>(packed & 0x0F)};
}

// Place of a valid pillar in the sexagenary cycle: jia-zi 0, yi-chou 1, jia-xu 10.
constexpr int sexagenary_index(Pillar p) { return (6 * p.stem - 5 * p.branch + 60) % 60; }

// Wraps any integer into 0..modulus-1.
constexpr int wrap(int value, int modulus) { return ((value % modulus) + modulus) % modulus; }

// The two void branches (kong) of a valid pillar's decade: the principal ("zheng_kong") is the
// even one for a yang stem and the odd one for a yin stem; the secondary ("fu_kong") the other.
struct VoidBranches {
    Branch principal = 0;
    Branch secondary = 0;
};
constexpr VoidBranches void_branches(Pillar p) {
    const int decade = sexagenary_index(p) / 10;
    const auto even = static_cast<Branch>(10 - 2 * decade);
    const auto odd = static_cast<Branch>(11 - 2 * decade);
    return (p.stem % 2 == 0) ? VoidBranches{even, odd} : VoidBranches{odd, even};
}

// Index of a solar month counted from the yin month: yin 0, zi 10, chou 11.
constexpr int solar_month_index(Branch month_branch) { return (month_branch + 10) % 12; }

}  // namespace vorlix::ziwei
