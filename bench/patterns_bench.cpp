// Pattern benchmarks on the default profile: judging one chart against all 78 patterns, and
// composing a context with and without its pattern document.

#include <benchmark/benchmark.h>

#include <memory>

#include "catalog/compile_patterns.hpp"
#include "catalog/data_catalog.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/patterns/evaluate_patterns.hpp"
#include "lunar_facts.hpp"

namespace vorlix::ziwei {
namespace {

const ZiweiDataCatalog& default_catalog() {
    static const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    return catalog;
}

// The second worked birth (jia-zi year, month 3, day 6, yin hour): nine patterns form.
void BM_EvaluatePatterns78(benchmark::State& state) {
    const ZiweiContext context(default_catalog());
    NatalChart chart;
    if (testing::lunar_chart(0, 3, 6, 2, context.ruleset(), &chart) != kStatusOk) {
        state.SkipWithError("chart not drawn");
        return;
    }
    PatternResult result;
    for (auto _ : state) {
        const EngineStatus status =
            evaluate_patterns(context.patterns(), context.ruleset(), chart, &result);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(result.hits.data());
    }
    state.counters["hits"] = static_cast<double>(result.hits.size());
}
BENCHMARK(BM_EvaluatePatterns78);

// Composing a context of the default profile (its patterns compiled as part of it).
void BM_ComposeDefaultContext(benchmark::State& state) {
    const ZiweiDataCatalog& catalog = default_catalog();
    for (auto _ : state) {
        const ZiweiContext context(catalog);
        benchmark::DoNotOptimize(&context);
    }
}
BENCHMARK(BM_ComposeDefaultContext)->Unit(benchmark::kMicrosecond);

// The pattern part of that composition alone: what the pattern document adds.
void BM_CompilePatterns78(benchmark::State& state) {
    const ZiweiContext context(default_catalog());
    const auto snapshot = default_catalog().snapshot();
    for (auto _ : state) {
        CompiledPatterns compiled =
            compile_patterns(*snapshot, OptionSelection{}, context.ruleset());
        benchmark::DoNotOptimize(compiled.set.get());
    }
}
BENCHMARK(BM_CompilePatterns78)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlix::ziwei
