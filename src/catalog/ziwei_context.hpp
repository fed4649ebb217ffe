#pragma once
// A context: the registry, compiled ruleset and effective selection every chart is drawn with.

#include <cstdint>
#include <memory>

#include "catalog/catalog_snapshot.hpp"
#include "catalog/data_catalog.hpp"
#include "catalog/option_selection.hpp"
#include "engine/patterns/compiled_patterns.hpp"
#include "rules/compiled_ruleset.hpp"
#include "rules/rule_module.hpp"
#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

/* ZiweiContext: a snapshot compiled under an option selection; immutable once built and read
 * by any number of threads. It keeps its snapshot alive, so a later catalog reload does not
 * touch it. A default-constructed or moved-from context holds no snapshot. */
class ZiweiContext {
  public:
    using SnapshotPtr = std::shared_ptr<const detail::ZiweiCatalogSnapshot>;

    ZiweiContext() = default;

    // Copies and moves seal their own ruleset again when the source's was sealed (one full
    // validation), since a ruleset's seal never travels with it.
    ZiweiContext(const ZiweiContext& other);
    ZiweiContext(ZiweiContext&& other);
    ZiweiContext& operator=(const ZiweiContext& other);
    ZiweiContext& operator=(ZiweiContext&& other);
    ~ZiweiContext() = default;

    /* Composes from the catalog's current snapshot (one atomic load) and the selection; the
     * one-argument form uses an empty selection.
     * Errors: std::logic_error "ZiweiDataCatalog is not initialized" when the catalog holds no
     * snapshot; the RuleLoadError of compile_selection; std::bad_alloc. The catalog and its
     * snapshot are unchanged on failure. */
    explicit ZiweiContext(const ZiweiDataCatalog& catalog);
    ZiweiContext(const ZiweiDataCatalog& catalog, const OptionSelection& selection);

    /* Composes with user modules: without modules as above; with modules from the context's own
     * copy of the catalog's snapshot with every module merged in (extend_snapshot). The errors
     * of the merge come before those of compile_selection; the catalog is never changed. */
    ZiweiContext(const ZiweiDataCatalog& catalog, const OptionSelection& selection,
                 const RuleModuleList& modules);

    /* Composes from a given snapshot: the step that every composition ends with. Without
     * user modules the snapshot is the catalog's own. With modules, the composition takes the
     * catalog's snapshot, copies it, merges the modules into the copy in order, runs
     * check_longevity_variants over the copy's placement rules with its profile_path, and
     * hands the copy in here; that constructor (catalog, selection, modules) builds on this
     * one and keeps the empty-module case on the catalog's snapshot.
     * The snapshot's patterns are compiled under the same selection (compile_patterns) and the
     * effective selection names the option of every pattern.
     * Errors: std::logic_error "ZiweiDataCatalog is not initialized" for a null snapshot; the
     * RuleLoadError of compile_selection, then of compile_patterns; std::bad_alloc. */
    ZiweiContext(SnapshotPtr snapshot, const OptionSelection& selection);

    // The registry; std::logic_error "ZiweiContext is not initialized" without one.
    const StarRegistry& registry() const;

    // The registry as a shared pointer that keeps the snapshot alive; null without one.
    std::shared_ptr<const StarRegistry> registry_ptr() const { return registry_; }

    const CompiledRuleset& ruleset() const { return ruleset_; }
    const OptionSelection& selection() const { return selection_; }

    // The selected option of every pattern, compiled; an empty set without patterns.
    const CompiledPatternSet& patterns() const {
        static const CompiledPatternSet kNoPatterns;
        return patterns_ ? *patterns_ : kNoPatterns;
    }
    const SnapshotPtr& snapshot() const { return snapshot_; }

    // The generation of the snapshot the context was built from; 0 without one.
    std::uint64_t generation() const { return snapshot_ ? snapshot_->generation : 0; }

  private:
    SnapshotPtr snapshot_;
    std::shared_ptr<const StarRegistry> registry_;  // aliases snapshot_
    CompiledRuleset ruleset_;
    OptionSelection selection_;
    std::shared_ptr<const CompiledPatternSet> patterns_;
};

}  // namespace vorlix::ziwei
