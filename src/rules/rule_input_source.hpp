#pragma once
// The chart values a compiled placement table can be indexed by: their codes, names and
// domain sizes.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorlix::ziwei {

enum class RuleInputSource : std::uint8_t {
    solar_year_stem = 0,
    solar_year_branch = 1,
    solar_month_stem = 2,
    solar_month_branch = 3,
    solar_day_stem = 4,
    solar_day_branch = 5,
    solar_hour_stem = 6,
    solar_hour_branch = 7,
    lunar_year_stem = 8,
    lunar_year_branch = 9,
    lunar_month_stem = 10,
    lunar_month_branch = 11,
    lunar_day_stem = 12,
    lunar_day_branch = 13,
    lunar_hour_stem = 14,
    lunar_hour_branch = 15,
    anchor_bureau = 16,
    anchor_ziwei = 17,
    anchor_tianfu = 18,
    anchor_life = 19,
    anchor_body = 20,
    solar_zheng_kong = 21,
    solar_fu_kong = 22,
    lunar_zheng_kong = 23,
    lunar_fu_kong = 24,
    solar_month_index = 25,
    lunar_month_index = 26,
    lunar_day_index = 27,
    solar_day_index = 28,
    birth_gender = 29,
};

inline constexpr int kRuleInputSourceCount = 30;

inline constexpr std::array<std::string_view, kRuleInputSourceCount> kRuleInputSourceNames = {
    "solar.year_stem", "solar.year_branch", "solar.month_stem",  "solar.month_branch",
    "solar.day_stem",  "solar.day_branch",  "solar.hour_stem",   "solar.hour_branch",
    "lunar.year_stem", "lunar.year_branch", "lunar.month_stem",  "lunar.month_branch",
    "lunar.day_stem",  "lunar.day_branch",  "lunar.hour_stem",   "lunar.hour_branch",
    "anchor.bureau",   "anchor.ziwei",      "anchor.tianfu",     "anchor.life",
    "anchor.body",     "solar.zheng_kong",  "solar.fu_kong",     "lunar.zheng_kong",
    "lunar.fu_kong",   "solar.month_index", "lunar.month_index", "lunar.day_index",
    "solar.day_index", "birth.gender"};

/* domain_size: number of values a source takes.
 * Given: a source code (any byte).
 * Returns: stems 10, branches 12, "anchor.bureau" 5, sources 17..26 12, "lunar.day_index" 30,
 * "solar.day_index" 33, "birth.gender" 2; 0 for a code above 29. */
// clang-format off
inline constexpr std::array<std::uint8_t, kRuleInputSourceCount> kDomainSizes = {
    10, 12, 10, 12, 10, 12, 10, 12,  // solar pillars
    10, 12, 10, 12, 10, 12, 10, 12,  // lunar pillars
    5, 12, 12, 12, 12,               // anchors
    12, 12, 12, 12,                  // void branches
    12, 12, 30, 33, 2};              // month and day indexes, gender
// clang-format on
inline std::uint64_t domain_size(std::uint8_t source) {
    return source < kRuleInputSourceCount ? kDomainSizes[source] : 0;
}

// Source code for a name such as "solar.year_stem", or nothing for an unknown name.
std::optional<std::uint8_t> rule_input_source_from_name(std::string_view name);

// Whether a flow rule may read the source: the year stems and branches (read from the flow
// period), the anchors 16..19, the body palace and the gender.
bool is_flow_source(std::uint8_t source);

}  // namespace vorlix::ziwei
