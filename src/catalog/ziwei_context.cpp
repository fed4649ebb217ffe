#include "catalog/ziwei_context.hpp"

#include <stdexcept>
#include <utility>

#include "catalog/compile_patterns.hpp"
#include "catalog/compile_selection.hpp"
#include "catalog/module_merge.hpp"
#include "rules/ruleset_seal.hpp"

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

bool is_sealed(const CompiledRuleset& ruleset) {
    return ruleset.validation_seal.holds(ruleset.digest, ruleset.star_count);
}

// Seals a copied or moved ruleset when its source was sealed. The move constructor reads the
// source's seal after the move, which leaves the source's scalar fields and seal in place.
void reseal_like(const CompiledRuleset& source, CompiledRuleset& copy) {
    if (is_sealed(source)) mark_validated(copy);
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
    // compile_selection has validated it; the seal lets every chart drawn with this context
    // trust that one validation, since the context never changes its ruleset.
    if (!mark_validated(ruleset_)) {
        throw std::logic_error("ZiweiContext: the compiled ruleset does not validate");
    }
    selection_ = std::move(compiled.selection);
    patterns_ = std::move(patterns.set);
}

ZiweiContext::ZiweiContext(const ZiweiContext& other)
    : snapshot_(other.snapshot_),
      registry_(other.registry_),
      ruleset_(other.ruleset_),
      selection_(other.selection_) {
    reseal_like(other.ruleset_, ruleset_);
}

ZiweiContext::ZiweiContext(ZiweiContext&& other)
    : snapshot_(std::move(other.snapshot_)),
      registry_(std::move(other.registry_)),
      ruleset_(std::move(other.ruleset_)),
      selection_(std::move(other.selection_)) {
    reseal_like(other.ruleset_, ruleset_);
}

ZiweiContext& ZiweiContext::operator=(const ZiweiContext& other) {
    if (this != &other) *this = ZiweiContext(other);
    return *this;
}

ZiweiContext& ZiweiContext::operator=(ZiweiContext&& other) {
    if (this == &other) return *this;
    const bool sealed = is_sealed(other.ruleset_);
    snapshot_ = std::move(other.snapshot_);
    registry_ = std::move(other.registry_);
    ruleset_ = std::move(other.ruleset_);
    selection_ = std::move(other.selection_);
    if (sealed) mark_validated(ruleset_);
    return *this;
}

const StarRegistry& ZiweiContext::registry() const {
    if (!registry_) throw std::logic_error("ZiweiContext is not initialized");
    return *registry_;
}

}  // namespace vorlix::ziwei
