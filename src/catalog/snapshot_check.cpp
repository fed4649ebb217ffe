/*
 * Checks a decoded catalog snapshot, piece by piece, against the bounds that a profile load gives
 * it. snapshot_is_sound runs the registry check first, then the default selection, placement,
 * brightness, sihua, master and pattern checks, stopping at the first that fails. The later checks
 * rely on the registry and natal_count that the first check vouches for. Rule keys are split into
 * subject and option by rule_key_subject and rule_key_option, and rule_star resolves a key's
 * subject to a star id through the registry.
 */
#include "catalog/snapshot_check.hpp"

#include <set>
#include <string>

#include "base/utf8_text.hpp"
#include "catalog/profile_names.hpp"
#include "rules/rule_input_source.hpp"

namespace vorlix::ziwei::detail {
namespace {

bool is_natal_star(const ZiweiCatalogSnapshot& snapshot, StarId star) {
    // Natal stars hold ids 0..natal_count-1, so a single comparison decides it; any id at or past
    // natal_count is not natal.
    return star < snapshot.natal_count;
}

// A rule key: a subject and a non-empty option, both UTF-8.
bool rule_key_is_sound(const std::string& key) {
    return key.find(kRuleKeySeparator) != std::string::npos && !rule_key_option(key).empty() &&
           is_valid_utf8(key);
}

// The star a rule key names, when the key is sound and the star known.
std::optional<StarId> rule_star(const ZiweiCatalogSnapshot& snapshot, const std::string& key) {
    if (!rule_key_is_sound(key)) return std::nullopt;
    return snapshot.registry.find(rule_key_subject(key));
}

bool registry_is_sound(const ZiweiCatalogSnapshot& snapshot) {
    const StarRegistry& registry = snapshot.registry;
    // natal_count may not exceed the number of stars present, and that number must stay below
    // kMaxStarCount.
    if (snapshot.natal_count > registry.size() || registry.size() >= kMaxStarCount) return false;
    for (std::size_t id = 0; id < registry.size(); ++id) {
        const StarRecord& record = registry.at(id);
        // The natal flags must form one leading run: with natal_count 3, ids 0..2 are natal and
        // every later id is not.
        if (record.is_natal != (id < snapshot.natal_count) || !is_valid_utf8(record.key)) {
            return false;
        }
    }
    // A loaded snapshot carries no module stars.
    return snapshot.module_stars.empty();
}

// A map whose keys are exactly the expected ones, each with a non-empty UTF-8 option.
template <typename Keys>
bool maps_exactly(const std::unordered_map<std::string, std::string>& map, const Keys& keys,
                  std::size_t count) {
    // With equal sizes and every expected key present, there is no room for an extra key, as long
    // as the expected keys are distinct.
    if (map.size() != count) return false;
    for (const auto& key : keys) {
        const auto found = map.find(std::string(key));
        if (found == map.end() || found->second.empty() || !is_valid_utf8(found->second)) {
            return false;
        }
    }
    return true;
}

bool selection_is_sound(const ZiweiCatalogSnapshot& snapshot) {
    const OptionSelection& selection = snapshot.default_selection;
    // Component-wide defaults must be empty, while masters and longevity only have to be UTF-8.
    if (!selection.placement_default.empty() || !selection.brightness_default.empty() ||
        !selection.sihua_default.empty() || !selection.patterns_default.empty() ||
        !is_valid_utf8(selection.masters) || !is_valid_utf8(selection.longevity)) {
        return false;
    }
    std::vector<std::string> stars;
    for (std::size_t id = 0; id < snapshot.registry.size(); ++id) {
        stars.push_back(snapshot.registry.at(id).key);
    }
    return maps_exactly(selection.placement, stars, stars.size()) &&
           maps_exactly(selection.brightness, stars, stars.size()) &&
           maps_exactly(selection.sihua, kStemKeys, kStemKeys.size()) &&
           maps_exactly(selection.patterns, snapshot.patterns.order,
                        snapshot.patterns.order.size());
}

bool placements_are_sound(const ZiweiCatalogSnapshot& snapshot) {
    for (const auto& [key, rule] : snapshot.placement_rules) {
        const auto star = rule_star(snapshot, key);
        // The subject of the key must resolve to the very star that the rule names.
        if (!star || rule.star != *star || !rule_is_well_formed(rule)) return false;
        // A star outside the natal run may read only flow sources.
        if (!is_natal_star(snapshot, rule.star)) {
            for (const std::uint8_t source : rule.inputs) {
                if (!is_flow_source(source)) return false;
            }
        }
    }
    return true;
}

bool brightness_is_sound(const ZiweiCatalogSnapshot& snapshot) {
    for (const auto& [key, row] : snapshot.brightness_rows) {
        if (!rule_star(snapshot, key)) return false;
        for (const std::int8_t value : row) {
            if (value < -1 || value > 6) return false;
        }
    }
    return true;
}

bool sihua_is_sound(const ZiweiCatalogSnapshot& snapshot) {
    for (const auto& [key, row] : snapshot.sihua_entries) {
        // The subject of the key must name a stem, and every star in the row must be natal.
        if (!rule_key_is_sound(key) || !stem_index(rule_key_subject(key))) return false;
        for (const StarId star : row) {
            if (!is_natal_star(snapshot, star)) return false;
        }
    }
    return true;
}

bool masters_are_sound(const ZiweiCatalogSnapshot& snapshot) {
    for (const auto& [option, table] : snapshot.master_tables) {
        // Sources above 3 are refused, and each of the 12 branches must name a natal star in both
        // rows.
        if (option.empty() || !is_valid_utf8(option) || table.life_master_source > 3 ||
            table.body_master_source > 3) {
            return false;
        }
        for (int branch = 0; branch < 12; ++branch) {
            if (!is_natal_star(snapshot, table.life_masters[branch]) ||
                !is_natal_star(snapshot, table.body_masters[branch])) {
                return false;
            }
        }
    }
    return true;
}

bool patterns_are_sound(const PatternDocument& document) {
    std::set<std::string> ordered;
    for (const std::string& key : document.order) {
        // insert(...).second is false on a repeat, so a key listed twice in the order fails.
        if (key.empty() || !is_valid_utf8(key) || !ordered.insert(key).second) return false;
    }
    std::set<std::string> defined;
    for (const auto& [name, definition] : document.definitions) {
        // The map's name must equal the rule key built from the definition's own key and option,
        // and that key must appear in the order.
        if (name != rule_key(definition.key, definition.option) || !rule_key_is_sound(name) ||
            definition.palaces.empty() || ordered.count(definition.key) == 0) {
            return false;
        }
        for (const std::uint8_t palace : definition.palaces) {
            if (palace > 11) return false;
        }
        defined.insert(definition.key);
    }
    for (const auto& [name, set] : document.sets) {
        if (set.members.empty()) return false;
    }
    // Every ordered key needs at least one definition; each definition's key was already checked
    // to be in the order.
    return defined == ordered;
}

}  // namespace

bool snapshot_is_sound(const ZiweiCatalogSnapshot& snapshot) {
    return registry_is_sound(snapshot) && selection_is_sound(snapshot) &&
           placements_are_sound(snapshot) && brightness_is_sound(snapshot) &&
           sihua_is_sound(snapshot) && masters_are_sound(snapshot) &&
           patterns_are_sound(snapshot.patterns);
}

}  // namespace vorlix::ziwei::detail
