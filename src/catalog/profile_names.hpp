#pragma once
// The fixed words of a profile: the default option name, the rule components, the stem keys,
// the twelve life-stage star keys and the category words; and the rule keys built from them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

// The option name of every rule that names none, and of every choice that nobody made.
inline constexpr std::string_view kDefaultOption = "option1";

// The rule components, as they are named in keys and messages.
inline constexpr std::string_view kPlacementComponent = "placement";
inline constexpr std::string_view kBrightnessComponent = "brightness";
inline constexpr std::string_view kSihuaComponent = "sihua";
inline constexpr std::string_view kMastersComponent = "masters";
inline constexpr std::string_view kLongevityComponent = "longevity";
inline constexpr std::array<std::string_view, 5> kRuleComponents = {
    kPlacementComponent, kBrightnessComponent, kSihuaComponent, kMastersComponent,
    kLongevityComponent};

// The main file's keys that name the files a load reads, in the order it reads them: the first
// kRequiredRuleFiles must be there, the others may be absent.
inline constexpr std::array<std::string_view, 6> kRuleFileKeys = {
    "stars", "placement_rules", "brightness_rules", "sihua_rules", "master_rules", "pattern_rules"};
inline constexpr std::size_t kRequiredRuleFiles = 4;

// The pattern component: chosen like the rule components, per pattern key.
inline constexpr std::string_view kPatternsComponent = "patterns";

// The words a master table's optional "life_source" and "body_source" take, by selector
// (kMasterByLifePalace, kMasterByOptionYear, kMasterByLunarYear, kMasterBySolarYear).
inline constexpr std::array<std::string_view, 4> kMasterSourceWords = {
    "life_palace", "year", "lunar_year", "solar_year"};

// Stem keys in stem order 0..9.
inline constexpr std::array<std::string_view, 10> kStemKeys = {
    "jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui"};

// The twelve life-stage stars, in stage order; natal ones are placed by the longevity option.
inline constexpr std::array<std::string_view, 12> kLifeStageKeys = {
    "changsheng", "muyu", "guandai", "linguan", "diwang", "shuai",
    "bing",       "si",   "mu",      "jue",     "tai",    "yang"};

// Transform keys of a sihua entry, in the order lu, quan, ke, ji.
inline constexpr std::array<std::string_view, 4> kTransformKeys = {"lu", "quan", "ke", "ji"};

// Stem index 0..9 of a stem key, or nothing; case-sensitive.
inline std::optional<int> stem_index(std::string_view key) {
    for (int stem = 0; stem < static_cast<int>(kStemKeys.size()); ++stem) {
        if (kStemKeys[stem] == key) return stem;
    }
    return std::nullopt;
}

inline bool is_life_stage_key(std::string_view key) {
    for (const std::string_view stage : kLifeStageKeys) {
        if (stage == key) return true;
    }
    return false;
}

inline bool is_rule_component(std::string_view key) {
    for (const std::string_view component : kRuleComponents) {
        if (component == key) return true;
    }
    return false;
}

/* star_category_from_word: the category a profile word names.
 * Given: "major", "lucky", "minor", "bad" or "malefic", "cycle", "other" (case-sensitive).
 * Returns: the StarCategory, or nothing for any other word. */
inline std::optional<StarCategory> star_category_from_word(std::string_view word) {
    if (word == "major") return StarCategory::major;
    if (word == "lucky") return StarCategory::lucky;
    if (word == "minor") return StarCategory::minor;
    if (word == "bad" || word == "malefic") return StarCategory::malefic;
    if (word == "cycle") return StarCategory::cycle;
    if (word == "other") return StarCategory::other;
    return std::nullopt;
}

// Separates the star or stem key from the option name in a rule key.
inline constexpr char kRuleKeySeparator = '\n';

// The key of a placement, brightness or sihua rule: key, a line feed, the option name.
inline std::string rule_key(std::string_view key, std::string_view option) {
    std::string joined;
    joined.reserve(key.size() + 1 + option.size());
    joined.append(key);
    joined.push_back(kRuleKeySeparator);
    joined.append(option);
    return joined;
}

// The option part of a rule key: the text after its first line feed, empty without one.
inline std::string_view rule_key_option(std::string_view rule) {
    const auto at = rule.find(kRuleKeySeparator);
    return at == std::string_view::npos ? std::string_view() : rule.substr(at + 1);
}

// The star or stem part of a rule key: the text before its first line feed.
inline std::string_view rule_key_subject(std::string_view rule) {
    return rule.substr(0, rule.find(kRuleKeySeparator));
}

}  // namespace vorlix::ziwei
