#pragma once
// Compiling a snapshot under an option selection into the ruleset of a context.

#include "catalog/catalog_snapshot.hpp"
#include "catalog/option_selection.hpp"
#include "rules/compiled_ruleset.hpp"

namespace vorlix::ziwei {

// A compiled ruleset and the selection that chose its rules.
struct CompiledSelection {
    CompiledRuleset ruleset;
    OptionSelection selection;  // effective: the option actually used per star, stem, component
};

/* compile_selection: one placement rule and brightness row per star, one sihua entry per stem
 * and at most one master table, chosen by the selection over the snapshot's defaults.
 * Given: the snapshot S and the selection Q. Per key the option is Q's entry, else Q's
 * component-wide string (not applied to stars declared by user modules), else S's default,
 * else "option1"; natal life-stage stars take Q.longevity, else S's longevity default.
 * Returns: the digested, validated ruleset and the effective selection, whose component-wide
 * strings are empty and whose maps name every star (placement: those not placed by the
 * longevity option) and every stem.
 * Errors: RuleLoadError with S.profile_path as source: "unknown star key" at
 * overrides.placement.<key> or overrides.brightness.<key>, "twelve-life-stage stars must use
 * the longevity option" at overrides.placement.<key>, "unknown stem key" at
 * overrides.sihua.<key>, "missing selected option '<option>'" at placement.<key>,
 * longevity.<key>, brightness.<key>, sihua.<stem> or masters, "masters resource is not
 * available" at overrides.masters, "compiled invariant validation failed" at compiled_tables.
 * The snapshot is never changed. */
CompiledSelection compile_selection(const detail::ZiweiCatalogSnapshot& snapshot,
                                    const OptionSelection& selection);

}  // namespace vorlix::ziwei
