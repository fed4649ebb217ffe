#pragma once
// The loaded form of a profile: one immutable snapshot of stars, rules keyed by option and the
// profile's default selection.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "catalog/option_selection.hpp"
#include "rules/compiled_ruleset.hpp"
#include "rules/pattern_definition.hpp"
#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

// A life and body master table, copied unchanged into a ruleset's master fields.
struct MasterTable {
    bool present = true;
    std::uint8_t life_master_source = kMasterByLifePalace;
    std::uint8_t body_master_source = kMasterByOptionYear;
    std::array<StarId, 12> life_masters{};
    std::array<StarId, 12> body_masters{};
};

namespace detail {

/* ZiweiCatalogSnapshot: a profile as loaded. Placement and brightness rules are keyed by
 * star key + "\n" + option, sihua entries by stem key + "\n" + option, master tables by option.
 * Published behind std::shared_ptr<const ZiweiCatalogSnapshot> and never changed afterwards;
 * a context with user modules works on its own copy. */
struct ZiweiCatalogSnapshot {
    std::string profile_path;      // the main file's path exactly as passed to the loader
    std::uint64_t generation = 0;  // load number, unique in the process
    StarRegistry registry;
    std::uint64_t natal_count = 0;
    OptionSelection default_selection;  // every star and stem mapped to its default option
    std::unordered_map<std::string, CompiledRule> placement_rules;
    std::unordered_map<std::string, BrightnessRow> brightness_rows;
    std::unordered_map<std::string, SihuaRow> sihua_entries;
    std::unordered_map<std::string, MasterTable> master_tables;
    std::set<std::string> module_stars;  // stars declared by user modules; empty when loaded
    PatternDocument patterns;            // empty without a pattern file or module patterns
};

}  // namespace detail
}  // namespace vorlix::ziwei
