/*
 * Merges user rule modules into a copy of a catalog snapshot. extend_snapshot copies the base,
 * records its star count, runs one ModuleMerge per module in list order, and then checks the
 * merged result as a whole. Each ModuleMerge first refuses a label that is already used as an
 * option, then registers the module's new stars, then stores its placements, brightness rows,
 * sihua rows, master table and patterns. Every stored entry is keyed by rule_key(subject, label),
 * except the master table, which is keyed by the label itself. Any fault throws RuleLoadError, and
 * the partly merged copy is discarded.
 */
#include "catalog/module_merge.hpp"

#include <set>
#include <string>
#include <vector>

#include "catalog/compile_patterns.hpp"
#include "catalog/longevity_check.hpp"
#include "catalog/profile_names.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei {
namespace {

using detail::MasterPatch;
using detail::StarReference;
using detail::ZiweiCatalogSnapshot;
using detail::ZiweiRuleModuleData;

// One module's merge into the extended snapshot S; base_count is the number of catalog stars.
class ModuleMerge {
  public:
    // label_ refers into the module's own label, so the module must outlive this merge. base_count
    // is the registry size before any module ran.
    ModuleMerge(ZiweiCatalogSnapshot& snapshot, const ZiweiRuleModuleData& module,
                std::size_t base_count)
        : s_(snapshot), m_(module), label_(module.label), base_count_(base_count) {}

    // The order is required. declare_stars must run before the rule, brightness and sihua steps,
    // because those look up the module's new stars in the registry. store_brightness also reads
    // declared_, which declare_stars fills.
    void run() {
        check_option_is_new();
        declare_stars();
        store_rules(m_.natal_rules, true);
        store_rules(m_.flow_rules, false);
        store_brightness();
        store_sihua();
        store_masters();
        store_patterns();
    }

  private:
    // Every module fault is reported under the module's label. The one exception, a missing base
    // sihua option, is thrown at the profile path in store_sihua.
    [[noreturn]] void fail(const std::string& location, const std::string& message) const {
        throw RuleLoadError(label_, location, message);
    }

    std::string keyed(const std::string& subject) const { return rule_key(subject, label_); }

    // Scans every key linearly. The result is true as soon as one key's option part equals the
    // label.
    template <typename Map>
    bool label_is_an_option_of(const Map& rules) const {
        for (const auto& entry : rules) {
            if (rule_key_option(entry.first) == label_) return true;
        }
        return false;
    }

    // Earlier modules have already been merged into s_. A later module with the same label is
    // therefore refused here too, once the earlier one stored any entry. Master tables are keyed
    // by option name directly, so a count is enough for them.
    void check_option_is_new() const {
        if (label_is_an_option_of(s_.placement_rules) ||
            label_is_an_option_of(s_.brightness_rows) || label_is_an_option_of(s_.sihua_entries) ||
            label_is_an_option_of(s_.patterns.definitions) || s_.master_tables.count(label_) != 0) {
            fail("option", "the catalog or another module already defines option '" + label_ + "'");
        }
    }

    // A star that already exists, from the catalog or an earlier module, is only checked: its
    // scope must match, and so must its category when one is given. A new star is registered and
    // counted in natal_count when natal. Its default placement and brightness options are set to
    // this label, so its own rules are used unless a selection says otherwise.
    void declare_stars() {
        for (const auto& declaration : m_.declarations) {
            const auto existing = s_.registry.find(declaration.key);
            if (existing) {
                const StarRecord& record = s_.registry.at(*existing);
                if (record.is_natal != declaration.is_natal) {
                    fail(declaration.key, "cannot change natal/flow scope");
                }
                if (declaration.category_given && declaration.category != record.category) {
                    fail(declaration.key, "cannot replace a catalog star category");
                }
                // Redeclaring a known star is allowed. It does not enter declared_, and its
                // default options stay as they are.
                continue;
            }
            s_.registry.add(declaration.key, declaration.category, declaration.is_natal);
            if (declaration.is_natal) ++s_.natal_count;
            s_.module_stars.insert(declaration.key);
            s_.default_selection.placement[declaration.key] = label_;
            s_.default_selection.brightness[declaration.key] = label_;
            declared_.insert(declaration.key);
        }
    }

    // Each rule's star must be registered with the same natal or flow scope. The rule is copied
    // with its star field set to the registry id and stored under keyed(key). For example, key "X"
    // in module "L" is stored at rule_key("X", "L").
    void store_rules(const std::map<std::string, CompiledRule>& rules, bool natal) {
        const char* section = natal ? "natalPlacements." : "flowPlacements.";
        const char* scope_fault = natal ? "unknown or non-natal star" : "unknown or non-flow star";
        for (const auto& [key, rule] : rules) {
            const auto id = s_.registry.find(key);
            if (!id || s_.registry.at(*id).is_natal != natal) fail(section + key, scope_fault);
            CompiledRule placed = rule;
            placed.star = *id;
            if (!s_.placement_rules.emplace(keyed(key), std::move(placed)).second) {
                fail("placement." + key, "option '" + label_ + "' already exists");
            }
        }
    }

    // A brightness row may be given for any registered star, catalog or module, with no scope
    // check.
    void store_brightness() {
        for (const auto& [key, row] : m_.brightness) {
            if (!s_.registry.find(key)) fail("brightness." + key, "unknown star key");
            if (!s_.brightness_rows.emplace(keyed(key), row).second) {
                fail("brightness." + key, "option '" + label_ + "' already exists");
            }
        }
        // Every star this module declared without a row gets a row of -1. This way the star's
        // default brightness option, set to the label in declare_stars, has a row to find.
        BrightnessRow none;
        none.fill(-1);
        for (const std::string& key : declared_) {  // std::set: key order
            if (m_.brightness.count(key) == 0) s_.brightness_rows.emplace(keyed(key), none);
        }
    }

    // A key reference may name any registered star. A numeric one must be below base_count_, so it
    // can name catalog stars only, because ids of added stars depend on module order. For example,
    // with 100 catalog stars, id 100 is refused as unstable even if a module added that star.
    StarId resolve(const StarReference& reference, const std::string& location) const {
        if (reference.is_numeric) {
            if (reference.id >= s_.registry.size()) fail(location, "unknown numeric star id");
            if (reference.id >= base_count_) {
                fail(location,
                     "numeric references to user-added stars are unstable; use the star key "
                     "instead");
            }
            return reference.id;
        }
        const auto id = s_.registry.find(reference.key);
        if (!id) fail(location, "unknown star key '" + reference.key + "'");
        return *id;
    }

    // Each patched stem starts from a copy of the row of its currently selected default option, or
    // "option1" when none is selected. Transform kinds the patch leaves out keep the base row's
    // stars. The result is stored as an extra option under the label. The stem's default selection
    // is not changed.
    void store_sihua() {
        for (const auto& [stem, patch] : m_.sihua) {
            const std::string location = "sihua." + stem;
            if (!stem_index(stem)) fail(location, "unknown stem key");
            const auto chosen = s_.default_selection.sihua.find(stem);
            const std::string base_option =
                chosen != s_.default_selection.sihua.end() ? chosen->second : "option1";
            const auto base = s_.sihua_entries.find(rule_key(stem, base_option));
            if (base == s_.sihua_entries.end()) {
                throw RuleLoadError(s_.profile_path, location,
                                    "missing selected option '" + base_option + "'");
            }
            SihuaRow row = base->second;
            for (int kind = 0; kind < kTransformKindCount; ++kind) {
                if (patch.transforms[kind]) row[kind] = resolve(*patch.transforms[kind], location);
            }
            if (!s_.sihua_entries.emplace(keyed(stem), row).second) {
                fail(location, "option '" + label_ + "' already exists");
            }
        }
    }

    // Replaces the side's source and all 12 branch entries. Each entry is resolved, so a bad
    // reference fails with the given location.
    void apply_master_patch(const MasterPatch& patch, std::uint8_t& source,
                            std::array<StarId, 12>& masters, const std::string& location) const {
        source = patch.source;
        for (int branch = 0; branch < 12; ++branch) {
            masters[branch] = resolve(patch.masters[branch], location);
        }
    }

    // A module with no master patch stores nothing. A one-sided patch copies the other side from
    // the base table, which is the default master option or "option1". Without a base table both
    // sides are required.
    void store_masters() {
        if (!m_.life_master.present && !m_.body_master.present) return;
        const std::string base_option =
            s_.default_selection.masters.empty() ? "option1" : s_.default_selection.masters;
        const auto base = s_.master_tables.find(base_option);
        if (base == s_.master_tables.end() && !(m_.life_master.present && m_.body_master.present)) {
            fail("masters", "a one-sided master patch requires a catalog master table");
        }
        MasterTable table;
        if (base != s_.master_tables.end()) {
            table = base->second;
        } else {
            // Used only when both sides are given, and both are then overwritten in full by
            // apply_master_patch.
            table.life_masters.fill(kNoStar);
            table.body_masters.fill(kNoStar);
        }
        if (m_.life_master.present) {
            apply_master_patch(m_.life_master, table.life_master_source, table.life_masters,
                               "masters.life");
        }
        if (m_.body_master.present) {
            apply_master_patch(m_.body_master, table.body_master_source, table.body_masters,
                               "masters.body");
        }
        if (!s_.master_tables.emplace(label_, table).second) {
            fail("masters", "option '" + label_ + "' already exists");
        }
    }

    // Sets and clauses are added under new names only; a pattern is added under the label as
    // its option. A new pattern key defaults to the label; for a key the catalog or an earlier
    // module has, the label is one more option that a selection can choose.
    void store_patterns() {
        PatternDocument& doc = s_.patterns;
        for (const auto& [name, set] : m_.patterns.sets) {
            if (!doc.sets.emplace(name, set).second) {
                fail("sets." + name,
                     "the catalog or another module already defines set '" + name + "'");
            }
        }
        for (const auto& [name, clause] : m_.patterns.clauses) {
            if (!doc.clauses.emplace(name, clause).second) {
                fail("clauses." + name,
                     "the catalog or another module already defines clause '" + name + "'");
            }
        }
        // Each key in the module's order must have its definition stored under keyed(key) in the
        // module's definitions. Otherwise at throws std::out_of_range.
        for (const std::string& key : m_.patterns.order) {
            const std::string stored = keyed(key);
            if (!doc.definitions.emplace(stored, m_.patterns.definitions.at(stored)).second) {
                fail("patterns." + key, "option '" + label_ + "' already exists");
            }
            // Only a key with no default option yet gets the label as its default and is appended
            // to doc.order. A key that already has a default keeps it and keeps its place in the
            // order.
            if (s_.default_selection.patterns.emplace(key, label_).second) doc.order.push_back(key);
        }
    }

    ZiweiCatalogSnapshot& s_;
    const ZiweiRuleModuleData& m_;
    const std::string& label_;
    const std::size_t base_count_;
    // Keys of the stars this module newly registered, read by store_brightness.
    std::set<std::string> declared_;
};

}  // namespace

std::shared_ptr<const ZiweiCatalogSnapshot> extend_snapshot(const ZiweiCatalogSnapshot& base,
                                                            const RuleModuleList& modules) {
    // The merge works on a copy, so base stays unchanged. If a module throws, the copy is dropped
    // with it.
    auto extended = std::make_shared<ZiweiCatalogSnapshot>(base);
    // Taken once before any module runs. Numeric references from every module, including later
    // ones, can therefore address catalog stars only.
    const std::size_t base_count = base.registry.size();
    for (const ZiweiRuleModule& module : modules) {
        ModuleMerge(*extended, *module, base_count).run();
    }
    // These checks run once, after all modules, over the fully merged placement rules and
    // patterns.
    check_longevity_variants(extended->placement_rules, extended->profile_path);
    check_pattern_definitions(*extended);
    return extended;
}

}  // namespace vorlix::ziwei
