/*
 * Builds a CompiledRuleset from a catalog snapshot and an option selection. The overrides are
 * checked first: their text must be UTF-8, and their star and stem keys must exist. Then each star
 * gets a placement rule and a brightness row, each stem a sihua entry, and at most one master
 * table is copied in. Every choice goes through resolve_option, and the option actually used is
 * recorded in the effective selection returned beside the ruleset. The finished ruleset is
 * digested and validated last, and every failure throws RuleLoadError with the profile path as
 * source.
 */
#include "catalog/compile_selection.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8_text.hpp"
#include "catalog/profile_names.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei {

namespace {

using StringMap = std::unordered_map<std::string, std::string>;

// Keys of a map in byte order, so that the first fault reported does not depend on hashing.
std::vector<std::string> sorted_keys(const StringMap& map) {
    std::vector<std::string> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The option for a key: the per-key choice, else the component-wide one, else the default
// for the key, else "option1".
const std::string& resolve_option(const std::string& key, const StringMap& per_key,
                                  const std::string& component_wide, const StringMap& defaults,
                                  const std::string& fallback) {
    // The result is a reference into one of the arguments, so the caller must keep them all alive;
    // compile_selection keeps the fallback in a named local for this reason.
    if (const auto it = per_key.find(key); it != per_key.end()) return it->second;
    // An empty component-wide string counts as not given and is skipped. For example, with no
    // per-key entry, an empty component-wide option and a default of "option2" for the key, the
    // result is "option2".
    if (!component_wide.empty()) return component_wide;
    if (const auto it = defaults.find(key); it != defaults.end()) return it->second;
    return fallback;
}

std::string missing_option(const std::string& option) {
    return "missing selected option '" + option + "'";
}

// Option names and keys of a selection come from the caller as bytes; they are quoted in
// messages and compared with the profile's text, so bytes that are not UTF-8 are refused.
void check_selection_text(const std::string& source, const OptionSelection& selection) {
    // The five component-wide names are checked in this fixed order, so the same selection always
    // reports the same first fault.
    const std::pair<const char*, const std::string*> names[] = {
        {"placement_default", &selection.placement_default},
        {"brightness_default", &selection.brightness_default},
        {"sihua_default", &selection.sihua_default},
        {"masters", &selection.masters},
        {"longevity", &selection.longevity},
    };
    for (const auto& [field, option] : names) {
        if (!is_valid_utf8(*option)) {
            throw RuleLoadError(source, std::string("overrides.") + field,
                                "option name is not valid UTF-8");
        }
    }
    const std::pair<const char*, const StringMap*> maps[] = {
        {"placement", &selection.placement},
        {"brightness", &selection.brightness},
        {"sihua", &selection.sihua},
    };
    for (const auto& [field, map] : maps) {
        for (const std::string& key : sorted_keys(*map)) {
            // The key is escaped before it goes into the location, so the error location stays
            // readable even when the key itself is the bad text.
            const std::string location =
                std::string("overrides.") + field + "." + escape_invalid_utf8(key);
            if (!is_valid_utf8(key))
                throw RuleLoadError(source, location, "key is not valid UTF-8");
            // at() cannot miss here, because the key was taken from this same map.
            if (!is_valid_utf8(map->at(key))) {
                throw RuleLoadError(source, location, "option name is not valid UTF-8");
            }
        }
    }
}

// Only the keys of the override maps are checked here; whether their option names exist is found
// later, when compile_selection looks each rule up.
void check_overrides(const detail::ZiweiCatalogSnapshot& snapshot,
                     const OptionSelection& selection) {
    const std::string& source = snapshot.profile_path;
    check_selection_text(source, selection);
    for (const std::string& key : sorted_keys(selection.placement)) {
        const std::string location = "overrides.placement." + key;
        if (!snapshot.registry.find(key)) throw RuleLoadError(source, location, "unknown star key");
        // A known life-stage key is still refused, because natal life-stage stars are placed by
        // the single longevity option and never read the placement map.
        if (is_life_stage_key(key)) {
            throw RuleLoadError(source, location,
                                "twelve-life-stage stars must use the longevity option");
        }
    }
    for (const std::string& key : sorted_keys(selection.brightness)) {
        if (!snapshot.registry.find(key)) {
            throw RuleLoadError(source, "overrides.brightness." + key, "unknown star key");
        }
    }
    for (const std::string& key : sorted_keys(selection.sihua)) {
        if (!stem_index(key)) {
            throw RuleLoadError(source, "overrides.sihua." + key, "unknown stem key");
        }
    }
}

}  // namespace

CompiledSelection compile_selection(const detail::ZiweiCatalogSnapshot& snapshot,
                                    const OptionSelection& selection) {
    const std::string& source = snapshot.profile_path;
    // A named local, so that resolve_option and the longevity choice can return a reference to it.
    const std::string fallback(kDefaultOption);
    const OptionSelection& defaults = snapshot.default_selection;
    // All override checks run before anything is built, so a bad selection fails without a partly
    // filled result.
    check_overrides(snapshot, selection);

    CompiledSelection result;
    CompiledRuleset& ruleset = result.ruleset;
    OptionSelection& effective = result.selection;
    const std::size_t star_count = snapshot.registry.size();
    ruleset.format_tag = kRulesetFormatTag;
    ruleset.star_count = star_count;
    ruleset.natal_count = snapshot.natal_count;
    ruleset.natal_flags.assign(star_count, 0);
    // natal_count is capped at star_count, so the subtraction on the next line cannot wrap. For
    // example, natal_count 40 and star_count 30 reserve 30 natal rules and 0 flow rules.
    ruleset.natal_rules.reserve(std::min<std::uint64_t>(snapshot.natal_count, star_count));
    ruleset.flow_rules.reserve(star_count -
                               std::min<std::uint64_t>(snapshot.natal_count, star_count));
    ruleset.brightness.resize(star_count);
    // Sihua rows start as kNoStar before the stem loop copies entries in.
    for (SihuaRow& row : ruleset.sihua) row.fill(kNoStar);
    // Masters start absent with kNoStar tables, and they stay that way unless a master table is
    // chosen below.
    ruleset.masters_present = false;
    ruleset.life_master_source = 0;
    ruleset.body_master_source = 0;
    ruleset.life_masters.fill(kNoStar);
    ruleset.body_masters.fill(kNoStar);

    // Longevity has no per-key choice: it is the selection's option, else the snapshot's default,
    // else kDefaultOption, and it is shared by every natal life-stage star.
    const std::string& longevity_option = !selection.longevity.empty()  ? selection.longevity
                                          : !defaults.longevity.empty() ? defaults.longevity
                                                                        : fallback;
    // Passed instead of the component-wide option for stars declared by modules, so those stars
    // resolve per-key, then snapshot default, then fallback.
    const std::string no_component_default;
    for (std::size_t id = 0; id < star_count; ++id) {
        const StarRecord& star = snapshot.registry.at(id);
        const std::string& key = star.key;
        const bool module_star = snapshot.module_stars.count(key) != 0;
        ruleset.natal_flags[id] = star.is_natal ? 1 : 0;

        // Only natal stars are placed by longevity; a non-natal star with a life-stage key goes
        // through the ordinary placement choice.
        const bool by_longevity = star.is_natal && is_life_stage_key(key);
        const std::string& placement_option =
            by_longevity
                ? longevity_option
                : resolve_option(key, selection.placement,
                                 module_star ? no_component_default : selection.placement_default,
                                 defaults.placement, fallback);
        const auto rule = snapshot.placement_rules.find(rule_key(key, placement_option));
        if (rule == snapshot.placement_rules.end()) {
            // The error names the longevity component for life-stage stars, so the location
            // matches where that option was chosen.
            const std::string_view component =
                by_longevity ? kLongevityComponent : kPlacementComponent;
            throw RuleLoadError(source, std::string(component) + "." + key,
                                missing_option(placement_option));
        }
        (star.is_natal ? ruleset.natal_rules : ruleset.flow_rules).push_back(rule->second);
        // Longevity-placed stars are left out of effective.placement; their one option is recorded
        // in effective.longevity instead.
        if (by_longevity) {
            effective.longevity = placement_option;
        } else {
            effective.placement[key] = placement_option;
        }

        // Brightness resolves like ordinary placement, with no longevity case, so every star gets
        // a brightness entry.
        const std::string& brightness_option =
            resolve_option(key, selection.brightness,
                           module_star ? no_component_default : selection.brightness_default,
                           defaults.brightness, fallback);
        const auto row = snapshot.brightness_rows.find(rule_key(key, brightness_option));
        if (row == snapshot.brightness_rows.end()) {
            throw RuleLoadError(source, "brightness." + key, missing_option(brightness_option));
        }
        ruleset.brightness[id] = row->second;
        effective.brightness[key] = brightness_option;
    }

    // Stems follow kStemKeys order, and ruleset.sihua is indexed the same way. The component-wide
    // sihua option applies to every stem, with no module exception.
    for (std::size_t stem = 0; stem < kStemKeys.size(); ++stem) {
        const std::string stem_key(kStemKeys[stem]);
        const std::string& option = resolve_option(
            stem_key, selection.sihua, selection.sihua_default, defaults.sihua, fallback);
        const auto entry = snapshot.sihua_entries.find(rule_key(stem_key, option));
        if (entry == snapshot.sihua_entries.end()) {
            throw RuleLoadError(source, "sihua." + stem_key, missing_option(option));
        }
        ruleset.sihua[stem] = entry->second;
        effective.sihua[stem_key] = option;
    }

    if (!snapshot.master_tables.empty()) {
        // Masters fall back only to the snapshot default, never to kDefaultOption. If both are
        // empty, no table is used and masters stay absent.
        const std::string& option =
            !selection.masters.empty() ? selection.masters : defaults.masters;
        if (!option.empty()) {
            const auto table = snapshot.master_tables.find(option);
            if (table == snapshot.master_tables.end()) {
                throw RuleLoadError(source, std::string(kMastersComponent), missing_option(option));
            }
            ruleset.masters_present = true;
            ruleset.life_master_source = table->second.life_master_source;
            ruleset.body_master_source = table->second.body_master_source;
            ruleset.life_masters = table->second.life_masters;
            ruleset.body_masters = table->second.body_masters;
            effective.masters = option;
        }
    } else if (!selection.masters.empty()) {
        throw RuleLoadError(source, "overrides.masters", "masters resource is not available");
    }

    // The digest covers the finished tables together with the registry digest, so a different star
    // set gives a different digest even with equal tables.
    ruleset.digest = ruleset_digest(ruleset, snapshot.registry.digest());
    // Validation runs over the complete ruleset; on failure it throws, and nothing is returned.
    if (!validate(ruleset, star_count)) {
        throw RuleLoadError(source, "compiled_tables", "compiled invariant validation failed");
    }
    return result;
}

}  // namespace vorlix::ziwei
