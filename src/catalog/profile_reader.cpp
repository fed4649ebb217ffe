/*
 * Reads a profile's main TOML file and the rule files it names into one catalog snapshot,
 * reporting each fault as a RuleLoadError that names the file and key path. A ProfileLoader runs
 * one load: it reads the main file and the four required files, checks every format_version, then
 * fills the snapshot in a fixed order (natal stars, flow stars, placements, brightness, sihua,
 * optional masters and patterns), since later readers look star keys up in the registry the star
 * lists built. It then checks the main file's defaults and selection tables, writes the default
 * selection and proves the result by compiling it once. load_profile wraps the run so that foreign
 * errors also come out as RuleLoadError.
 */
#include "catalog/profile_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "catalog/compile_patterns.hpp"
#include "catalog/compile_selection.hpp"
#include "catalog/load_number.hpp"
#include "catalog/pattern_reader.hpp"
#include "catalog/longevity_check.hpp"
#include "catalog/profile_names.hpp"
#include "catalog/profile_path.hpp"
#include "catalog/toml_file.hpp"
#include "rules/rule_input_source.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei {

namespace {

using detail::array_elements;
using detail::has_key;
using detail::read_toml_file;

// A key path to an array element: list + "[" + index + "]".
std::string element_at(const char* list, std::size_t index) {
    // For list "placements" and index 3 this gives "placements[3]"; callers append a field such as
    // ".star".
    return std::string(list) + "[" + std::to_string(index) + "]";
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string unknown_star(const std::string& key) { return "unknown star key " + quoted(key); }

// The "option" of a rule entry, "option1" when absent; a non-string is the library's type error.
std::string option_of(const toml::value& entry) {
    // Presence is tested first so an omitted option is not the library's missing-key error; a
    // present non-string option still fails in toml::find.
    if (!has_key(entry, "option")) return std::string(kDefaultOption);
    return toml::find<std::string>(entry, "option");
}

void check_format_version(const toml::value& document, const std::string& path) {
    // A missing or non-integer format_version is the library's error, which load_profile rewraps
    // with the main file's path even when another file is at fault.
    const auto version = toml::find<std::int64_t>(document, "format_version");
    if (version != 1) {
        throw RuleLoadError(path, "format_version",
                            "expected format_version 1, actual " + std::to_string(version));
    }
}

// Keys of a TOML table in byte order, so that the first fault reported is the same every run.
std::vector<std::string> sorted_keys(const toml::value& table) {
    std::vector<std::string> keys;
    for (const auto& entry : table.as_table()) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// One load of one profile: the documents read so far and the snapshot being filled.
class ProfileLoader {
  public:
    // Only a reference to the path is kept, so the caller's string must outlive the loader;
    // load_profile's argument does, as the loader lives only within that call.
    explicit ProfileLoader(const std::string& main_path) : main_path_(main_path) {}

    std::shared_ptr<const detail::ZiweiCatalogSnapshot> run() {
        main_ = read_toml_file(main_path_);
        check_format_version(main_, main_path_);

        // brightness_rules and sihua_rules keep their raw values as well as their paths, because
        // check_selection_tables tests those raw values with names_main_file.
        stars_path_ = rule_file_path("stars");
        placement_value_ = toml::find<std::string>(main_, "placement_rules");
        placement_path_ = resolve_profile_path(placement_value_, main_path_);
        brightness_value_ = toml::find<std::string>(main_, "brightness_rules");
        brightness_path_ = resolve_profile_path(brightness_value_, main_path_);
        sihua_value_ = toml::find<std::string>(main_, "sihua_rules");
        sihua_path_ = resolve_profile_path(sihua_value_, main_path_);

        // All four required files are parsed before any version check, so a missing or malformed
        // later file is reported ahead of a wrong version in an earlier one.
        const toml::value stars = read_toml_file(stars_path_);
        const toml::value placements = read_toml_file(placement_path_);
        const toml::value brightness = read_toml_file(brightness_path_);
        const toml::value sihua = read_toml_file(sihua_path_);
        check_format_version(stars, stars_path_);
        check_format_version(placements, placement_path_);
        check_format_version(brightness, brightness_path_);
        check_format_version(sihua, sihua_path_);

        // The load number is taken only once every required file has parsed, so failures before
        // this point use up no number.
        snapshot_ = std::make_shared<detail::ZiweiCatalogSnapshot>();
        snapshot_->profile_path = main_path_;
        snapshot_->generation = detail::take_load_number();

        // natal_count is the registry size after the natal list alone, i.e. the number of natal
        // stars added.
        read_stars(stars, "natal_stars", true);
        snapshot_->natal_count = snapshot_->registry.size();
        read_stars(stars, "flow_stars", false);
        // Placements, brightness and sihua resolve star keys through star_at, so both star lists
        // must already be in the registry.
        read_placements(placements);
        check_longevity_variants(snapshot_->placement_rules, placement_path_);
        read_brightness(brightness);
        read_sihua(sihua);
        // Without a master_rules key master_tables stays empty, which check_defaults and
        // resolve_defaults both test.
        if (has_key(main_, "master_rules")) {
            const std::string masters_path = rule_file_path("master_rules");
            const toml::value masters = read_toml_file(masters_path);
            check_format_version(masters, masters_path);
            read_masters(masters, masters_path);
        }
        if (has_key(main_, "pattern_rules")) {
            const std::string patterns_path = rule_file_path("pattern_rules");
            const toml::value patterns = read_toml_file(patterns_path);
            check_format_version(patterns, patterns_path);
            read_pattern_file(patterns, patterns_path, &snapshot_->patterns);
        }
        // These checks come after masters and patterns are read, since they consult master_tables
        // and patterns.order; resolve_defaults relies on them having passed.
        if (has_key(main_, "defaults")) check_defaults();
        check_selection_tables();
        resolve_defaults();

        // The compile runs before the snapshot is returned, so a profile that does not compile
        // never leaves the loader.
        prove_profile(*snapshot_);
        return std::move(snapshot_);
    }

  private:
    // A missing key or a non-string value is the library's error.
    std::string rule_file_path(const char* key) const {
        return resolve_profile_path(toml::find<std::string>(main_, key), main_path_);
    }

    StarId star_at(const std::string& key, const std::string& file,
                   const std::string& location) const {
        // Every rule file names stars by key; an unknown key is reported at the given location of
        // the given file.
        const auto id = snapshot_->registry.find(key);
        if (!id) throw RuleLoadError(file, location, unknown_star(key));
        return *id;
    }

    void read_stars(const toml::value& document, const char* list, bool natal) {
        const auto& elements = array_elements(toml::find(document, list));
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const toml::value& element = elements[i];
            const std::string key = toml::find<std::string>(element, "key");
            const std::string word = toml::find<std::string>(element, "category");
            const auto category = star_category_from_word(word);
            if (!category) {
                throw RuleLoadError(stars_path_, element_at(list, i) + ".category",
                                    "unknown category " + quoted(word));
            }
            // The two exception types caught here are recast as RuleLoadError at the element's key
            // path; any other passes on to load_profile.
            try {
                snapshot_->registry.add(key, *category, natal);
            } catch (const std::invalid_argument& error) {
                throw RuleLoadError(stars_path_, element_at(list, i) + ".key", error.what());
            } catch (const std::overflow_error& error) {
                throw RuleLoadError(stars_path_, element_at(list, i) + ".key", error.what());
            }
        }
    }

    void read_placements(const toml::value& document) {
        const std::string& file = placement_path_;
        const auto& elements = array_elements(toml::find(document, "placements"));
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const toml::value& element = elements[i];
            const std::string at = element_at("placements", i);
            const std::string star = toml::find<std::string>(element, "star");
            const std::string option = option_of(element);
            CompiledRule rule;
            rule.star = star_at(star, file, at + ".star");
            const auto inputs = toml::find<std::vector<std::string>>(element, "inputs");
            const auto shape = toml::find<std::vector<std::int64_t>>(element, "shape");
            // The check on empty inputs keeps a rule from becoming a table of one position that
            // depends on no input.
            if (inputs.empty() || inputs.size() != shape.size()) {
                throw RuleLoadError(file, at,
                                    "inputs/shape must have the same non-zero dimensions");
            }
            rule.inputs.resize(inputs.size());
            rule.strides.resize(inputs.size());
            // Strides are built from the last dimension backwards, so the last input has stride 1
            // and positions are laid out row-major: with domains 12 then 10, strides are 10 and 1,
            // length is 120, and an input pair (a, b) selects positions[a * 10 + b].
            std::uint64_t length = 1;
            for (std::size_t d = inputs.size(); d-- > 0;) {
                const auto source = rule_input_source_from_name(inputs[d]);
                if (!source) {
                    throw RuleLoadError(file, at + ".inputs[" + std::to_string(d) + "]",
                                        "unknown input source " + quoted(inputs[d]));
                }
                const std::uint64_t domain = domain_size(*source);
                // Testing shape[d] < 1 before the cast keeps a negative entry from wrapping to a
                // huge unsigned value; passing this check also makes domain at least 1 for the
                // division below.
                if (shape[d] < 1 || static_cast<std::uint64_t>(shape[d]) != domain) {
                    throw RuleLoadError(file, at + ".shape",
                                        "shape entry " + std::to_string(d) + " expected " +
                                            std::to_string(domain) + ", actual " +
                                            std::to_string(shape[d]));
                }
                rule.inputs[d] = *source;
                rule.strides[d] = length;
                // length * domain would overflow exactly when length exceeds max / domain, so the
                // test runs before the multiplication.
                if (length > std::numeric_limits<std::uint64_t>::max() / domain) {
                    throw RuleLoadError(file, at, "flattened table size overflows size_t");
                }
                length *= domain;
            }
            const auto positions = toml::find<std::vector<std::int64_t>>(element, "positions");
            // The positions array must hold one entry per cell of the flattened table, the product
            // of all domain sizes.
            if (positions.size() != length) {
                throw RuleLoadError(file, at + ".positions",
                                    "expected " + std::to_string(length) + " positions, actual " +
                                        std::to_string(positions.size()));
            }
            rule.positions.resize(positions.size());
            for (std::size_t k = 0; k < positions.size(); ++k) {
                // Each position must be a branch index 0..11, which is why the narrowing to
                // uint8_t below loses nothing.
                if (positions[k] < 0 || positions[k] > 11) {
                    throw RuleLoadError(file, at + ".positions",
                                        "entry " + std::to_string(k) +
                                            " expected branch index 0..11, actual " +
                                            std::to_string(positions[k]));
                }
                rule.positions[k] = static_cast<std::uint8_t>(positions[k]);
            }
            // The map key is star, a line feed and option, e.g. "s\noption1"; two entries for the
            // same star that both omit option collide here as duplicates.
            if (!snapshot_->placement_rules.emplace(rule_key(star, option), std::move(rule))
                     .second) {
                throw RuleLoadError(file, at,
                                    "duplicate star/option entry " + quoted(star + "/" + option));
            }
        }
    }

    void read_brightness(const toml::value& document) {
        const std::string& file = brightness_path_;
        const auto& elements = array_elements(toml::find(document, "brightness"));
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const toml::value& element = elements[i];
            const std::string at = element_at("brightness", i);
            const std::string star = toml::find<std::string>(element, "star");
            const std::string option = option_of(element);
            // The returned id is discarded: brightness rows are keyed by star key, and this call
            // only rejects an unknown one.
            star_at(star, file, at + ".star");
            const auto values = toml::find<std::vector<std::int64_t>>(element, "values");
            // A row needs exactly 12 values; each is range-checked to -1..6 and stored as int8_t.
            if (values.size() != 12) {
                throw RuleLoadError(file, at,
                                    "expected 12 entries, actual " + std::to_string(values.size()));
            }
            BrightnessRow row{};
            for (std::size_t b = 0; b < values.size(); ++b) {
                if (values[b] < -1 || values[b] > 6) {
                    throw RuleLoadError(file, at, "brightness values must be in -1..6");
                }
                row[b] = static_cast<std::int8_t>(values[b]);
            }
            if (!snapshot_->brightness_rows.emplace(rule_key(star, option), row).second) {
                throw RuleLoadError(file, at,
                                    "duplicate star/option entry " + quoted(star + "/" + option));
            }
        }
    }

    void read_sihua(const toml::value& document) {
        const std::string& file = sihua_path_;
        const auto& elements = array_elements(toml::find(document, "sihua"));
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const toml::value& element = elements[i];
            const std::string at = element_at("sihua", i);
            const std::string stem = toml::find<std::string>(element, "stem");
            // The stem must be one of the ten stem keys, matched case-sensitively; the row is
            // still stored under the key text, not the index.
            if (!stem_index(stem)) {
                throw RuleLoadError(file, at + ".stem", "unknown stem key " + quoted(stem));
            }
            const std::string option = option_of(element);
            SihuaRow row{};
            // Each of lu, quan, ke and ji must be present and name a known star; row slot t
            // follows kTransformKeys order.
            for (std::size_t t = 0; t < kTransformKeys.size(); ++t) {
                const std::string name(kTransformKeys[t]);
                row[t] = star_at(toml::find<std::string>(element, name), file, at + "." + name);
            }
            // Duplicate stem/option pairs are rejected the same way as placement duplicates, via
            // rule_key.
            if (!snapshot_->sihua_entries.emplace(rule_key(stem, option), row).second) {
                throw RuleLoadError(file, at,
                                    "duplicate stem/option entry " + quoted(stem + "/" + option));
            }
        }
    }

    // The branch a master table is indexed by: the optional key's word, else `fallback`.
    static std::uint8_t master_source(const toml::value& element, const char* key,
                                      std::uint8_t fallback, const std::string& file,
                                      const std::string& at) {
        // The returned value is the word's index in kMasterSourceWords, e.g. "year" gives 1; any
        // unlisted word is an error naming the four accepted ones.
        if (!has_key(element, key)) return fallback;
        const auto word = toml::find<std::string>(element, key);
        for (std::size_t i = 0; i < kMasterSourceWords.size(); ++i) {
            if (kMasterSourceWords[i] == word) return static_cast<std::uint8_t>(i);
        }
        throw RuleLoadError(file, at + "." + key,
                            "expected 'life_palace', 'year', 'lunar_year' or 'solar_year', "
                            "actual " + quoted(word));
    }

    void read_masters(const toml::value& document, const std::string& file) {
        const auto& elements = array_elements(toml::find(document, "masters"));
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const toml::value& element = elements[i];
            const std::string at = element_at("masters", i);
            const std::string option = option_of(element);
            const auto life = toml::find<std::vector<std::string>>(element, "life");
            const auto body = toml::find<std::vector<std::string>>(element, "body");
            // Both tables need exactly 12 star keys, one per k in 0..11 below.
            if (life.size() != 12 || body.size() != 12) {
                throw RuleLoadError(file, at,
                                    "life and body tables must each contain 12 star keys");
            }
            MasterTable table;
            table.present = true;
            // Without life_source the life master is chosen by life palace, and without
            // body_source the body master by the option's year.
            table.life_master_source =
                master_source(element, "life_source", kMasterByLifePalace, file, at);
            table.body_master_source =
                master_source(element, "body_source", kMasterByOptionYear, file, at);
            for (std::size_t k = 0; k < 12; ++k) {
                // A bad key is reported at ".life" or ".body" without its index k.
                table.life_masters[k] = star_at(life[k], file, at + ".life");
                table.body_masters[k] = star_at(body[k], file, at + ".body");
            }
            // Master tables are keyed by option alone, so two entries sharing an option, or both
            // omitting it, are duplicates.
            if (!snapshot_->master_tables.emplace(option, table).second) {
                throw RuleLoadError(file, at, "duplicate option " + quoted(option));
            }
        }
    }

    void check_defaults() const {
        const toml::value& defaults = toml::find(main_, "defaults");
        // A present defaults key must be a table; each of its keys must be a rule component or
        // "patterns" and each value a string.
        if (!defaults.is_table()) {
            throw RuleLoadError(main_path_, "defaults", "expected an option-default table");
        }
        for (const std::string& key : sorted_keys(defaults)) {
            const std::string at = "defaults." + key;
            if (!is_rule_component(key) && key != kPatternsComponent) {
                throw RuleLoadError(main_path_, at, "unknown rule component");
            }
            if (!toml::find(defaults, key).is_string()) {
                throw RuleLoadError(main_path_, at, "expected a string option name");
            }
            // A masters default is refused when no master table was read; this is valid only
            // because check_defaults runs after read_masters.
            if (key == kMastersComponent && snapshot_->master_tables.empty()) {
                throw RuleLoadError(main_path_, at, "masters resource is not available");
            }
        }
    }

    // Whether the main file's "brightness" or "sihua" key holds the rule array itself.
    bool holds_own_rules(const toml::value& value, const std::string& rules_value) const {
        // The brightness or sihua key holds rules only when it is an array and the matching
        // *_rules value names the main file, so that file is read as the rule file too.
        return value.is_array() && names_main_file(rules_value, main_path_);
    }

    void check_selection_tables() const {
        // Placement and patterns have no rule-array form, so they carry no raw value to test.
        const std::pair<std::string_view, const std::string*> components[] = {
            {kPlacementComponent, nullptr},
            {kPatternsComponent, nullptr},
            {kBrightnessComponent, &brightness_value_},
            {kSihuaComponent, &sihua_value_}};
        for (const auto& [name, rules_value] : components) {
            const std::string component(name);
            if (!has_key(main_, component)) continue;
            const toml::value& table = toml::find(main_, component);
            // An array in the main file that is the component's own rule list is skipped here; any
            // other non-table is an error.
            if (rules_value != nullptr && holds_own_rules(table, *rules_value)) continue;
            if (!table.is_table()) {
                throw RuleLoadError(main_path_, component, "expected an option-selection table");
            }
            for (const std::string& key : sorted_keys(table)) {
                const std::string at = component + "." + key;
                // Only keys are checked; a non-string value fails later in choose with the
                // library's type error, which load_profile rewraps.
                if (name == kSihuaComponent) {
                    if (!stem_index(key)) throw RuleLoadError(main_path_, at, "unknown stem key");
                    continue;
                }
                // Pattern keys are checked against patterns.order, which stays empty when no
                // pattern file was read, so any key is then unknown.
                if (name == kPatternsComponent) {
                    const auto& order = snapshot_->patterns.order;
                    if (std::find(order.begin(), order.end(), key) == order.end()) {
                        throw RuleLoadError(main_path_, at, "unknown pattern key");
                    }
                    continue;
                }
                // Placement and brightness selections are keyed by star keys from either star
                // list.
                if (!snapshot_->registry.find(key)) {
                    throw RuleLoadError(main_path_, at, "unknown star key");
                }
                // Life-stage stars are placed through the longevity option, so a per-star
                // placement choice for them is refused.
                if (name == kPlacementComponent && is_life_stage_key(key)) {
                    throw RuleLoadError(main_path_, at,
                                        "twelve-life-stage stars must use the longevity option");
                }
            }
        }
    }

    // The main file's table under a component key, or null when absent or not a table.
    const toml::value* selection_table(std::string_view component) const {
        const std::string key(component);
        if (!has_key(main_, key)) return nullptr;
        const toml::value& value = toml::find(main_, key);
        // An array under the key, the main file's own rule list, also yields null, so every star
        // then gets the component default.
        return value.is_table() ? &value : nullptr;
    }

    // "defaults".component when given, else "option1".
    std::string component_default(std::string_view component) const {
        if (has_key(main_, "defaults")) {
            const toml::value& defaults = toml::find(main_, "defaults");
            const std::string key(component);
            // check_defaults has already required this value to be a string when the defaults key
            // exists.
            if (has_key(defaults, key)) return toml::find<std::string>(defaults, key);
        }
        return std::string(kDefaultOption);
    }

    static std::string choose(const toml::value* table, const std::string& key,
                              const std::string& fallback) {
        // A star or stem absent from the selection table, or a missing table, gets the component
        // default.
        if (table != nullptr && has_key(*table, key)) return toml::find<std::string>(*table, key);
        return fallback;
    }

    void resolve_defaults() {
        OptionSelection& selection = snapshot_->default_selection;
        const toml::value* placement = selection_table(kPlacementComponent);
        const toml::value* brightness = selection_table(kBrightnessComponent);
        const toml::value* sihua = selection_table(kSihuaComponent);
        const std::string placement_default = component_default(kPlacementComponent);
        const std::string brightness_default = component_default(kBrightnessComponent);
        const std::string sihua_default = component_default(kSihuaComponent);
        const StarRegistry& registry = snapshot_->registry;
        // Every registry star, natal and flow, gets a placement and brightness choice, whether or
        // not any rule names it.
        for (std::size_t id = 0; id < registry.size(); ++id) {
            const std::string& key = registry.at(id).key;
            selection.placement[key] = choose(placement, key, placement_default);
            selection.brightness[key] = choose(brightness, key, brightness_default);
        }
        // All ten stems get a sihua choice, listed or not in the sihua table.
        for (const std::string_view stem : kStemKeys) {
            const std::string key(stem);
            selection.sihua[key] = choose(sihua, key, sihua_default);
        }
        // masters stays empty when no master table was read, since check_defaults refuses a
        // masters default in that case.
        selection.masters =
            snapshot_->master_tables.empty() ? std::string() : component_default(kMastersComponent);
        selection.longevity = component_default(kLongevityComponent);
        const toml::value* patterns = selection_table(kPatternsComponent);
        const std::string patterns_default = component_default(kPatternsComponent);
        // Each pattern in patterns.order gets a choice, from the patterns table or the patterns
        // default.
        for (const std::string& key : snapshot_->patterns.order) {
            selection.patterns[key] = choose(patterns, key, patterns_default);
        }
    }

    // A reference to the caller's path; see the constructor.
    const std::string& main_path_;
    toml::value main_;
    std::string stars_path_;
    std::string placement_value_, placement_path_;
    std::string brightness_value_, brightness_path_;
    std::string sihua_value_, sihua_path_;
    // Filled by run and moved out at its end; no other member function creates it.
    std::shared_ptr<detail::ZiweiCatalogSnapshot> snapshot_;
};

}  // namespace

// The order matches run's reads: main file, stars, placements, brightness, sihua, then masters and
// patterns when named.
std::vector<std::string> profile_files(const std::string& main_path, const toml::value& main) {
    std::vector<std::string> files{main_path};
    for (std::size_t k = 0; k < kRuleFileKeys.size(); ++k) {
        const std::string key(kRuleFileKeys[k]);
        // The first kRequiredRuleFiles keys are looked up even when missing, so their absence is
        // the library's error; later ones are skipped.
        if (k >= kRequiredRuleFiles && !has_key(main, key)) continue;
        files.push_back(resolve_profile_path(toml::find<std::string>(main, key), main_path));
    }
    return files;
}

void prove_profile(const detail::ZiweiCatalogSnapshot& snapshot) {
    // The ruleset compiled from an empty OptionSelection is the one the patterns are compiled
    // against.
    const CompiledSelection compiled = compile_selection(snapshot, OptionSelection{});
    compile_patterns(snapshot, OptionSelection{}, compiled.ruleset);
    check_pattern_definitions(snapshot);
}

std::shared_ptr<const detail::ZiweiCatalogSnapshot> load_profile(const std::string& path) {
    try {
        return ProfileLoader(path).run();
    } catch (const RuleLoadError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // Foreign errors get the main path and an empty key path, whichever file actually caused
        // them.
        throw RuleLoadError(path, std::string(), error.what());
    }
}

}  // namespace vorlix::ziwei
