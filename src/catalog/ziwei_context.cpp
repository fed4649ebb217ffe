#include "catalog/ziwei_context.hpp"

#include <stdexcept>
#include <utility>

#include "catalog/compile_patterns.hpp"
#include "catalog/compile_selection.hpp"
#include "catalog/module_merge.hpp"

namespace vorlix::ziwei {

namespace {

ZiweiContext::SnapshotPtr require_snapshot(ZiweiContext::SnapshotPtr snapshot) {
    if (!snapshot) throw std::logic_error("ZiweiDataCatalog is not initialized");
    return snapshot;
}

// The catalog's own snapshot without modules, else the context's extended copy of it.
ZiweiContext::SnapshotPtr with_modules(ZiweiContext::SnapshotPtr snapshot,
                                       const RuleModuleList& modules) {
    if (modules.empty()) return snapshot;
    return extend_snapshot(*snapshot, modules);
}

}  // namespace

ZiweiContext::ZiweiContext(const ZiweiDataCatalog& catalog)
    : ZiweiContext(catalog, OptionSelection{}) {}

ZiweiContext::ZiweiContext(const ZiweiDataCatalog& catalog, const OptionSelection& selection)
    : ZiweiContext(catalog.snapshot(), selection) {}

ZiweiContext::ZiweiContext(const ZiweiDataCatalog& catalog, const OptionSelection& selection,
                           const RuleModuleList& modules)
    : ZiweiContext(with_modules(require_snapshot(catalog.snapshot()), modules), selection) {}

ZiweiContext::ZiweiContext(SnapshotPtr snapshot, const OptionSelection& selection) {
    SnapshotPtr held = require_snapshot(std::move(snapshot));
    CompiledSelection compiled = compile_selection(*held, selection);
    CompiledPatterns patterns = compile_patterns(*held, selection, compiled.ruleset);
    compiled.selection.patterns = std::move(patterns.selection);
    registry_ = std::shared_ptr<const StarRegistry>(held, &held->registry);
    snapshot_ = std::move(held);
    ruleset_ = std::move(compiled.ruleset);
    selection_ = std::move(compiled.selection);
    patterns_ = std::move(patterns.set);
}

const StarRegistry& ZiweiContext::registry() const {
    if (!registry_) throw std::logic_error("ZiweiContext is not initialized");
    return *registry_;
}

}  // namespace vorlix::ziwei
