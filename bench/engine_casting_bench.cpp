// Engine benchmarks of casting and edits on the default profile (124 stars), so that the
// figures match what the Python surface pays per call.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "catalog/ziwei_context.hpp"
#include "default_profile_context.hpp"
#include "engine/casting/casting_chart.hpp"
#include "engine/casting/chart_edits.hpp"
#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"

namespace vorlix::ziwei {
namespace {

// Builds one fixed natal chart from hand-set birth facts. It returns null if either anchors or
// assembly fail, which the caller must check.
std::shared_ptr<const NatalChart> sample_chart(const CompiledRuleset& ruleset) {
    BirthFacts facts;
    facts.lunar_pillars = {Pillar{3, 1}, Pillar{2, 6}, Pillar{0, 0}, Pillar{3, 3}};
    facts.solar_pillars = facts.lunar_pillars;
    facts.effective_lunar_month = 5;
    facts.lunar.lunar_day = 17;
    facts.solar_day_from_previous_jie = 12;
    ChartInput input;
    Branch body = 0;
    // The chart is shared and const to callers, so `modify_natal` can read it without ever
    // changing it.
    auto chart = std::make_shared<NatalChart>();
    if (compute_anchors(facts, 1, 1, 1, 0, &input, &body) != kStatusOk ||
        assemble_natal_chart(facts, input, body, 1, 1, 1, ruleset, chart.get()) != kStatusOk) {
        return nullptr;
    }
    return chart;
}

// `kIsRate` divides the iteration count by elapsed time, which reports calls per second.
void rate(benchmark::State& state) {
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CastFromNumberDefault(benchmark::State& state) {
    const CompiledRuleset& ruleset = testing::default_profile_context().ruleset();
    CastingChart chart;
    std::uint32_t number = 0;
    for (auto _ : state) {
        if (cast_from_number(number, 0, 0, ruleset, &chart) != kStatusOk) {
            state.SkipWithError("casting failed");
        }
        // Stepping by 7,919 modulo `kCastingNumberCount` spreads the calls over the number range.
        // Starting from 0 it gives 0, 7,919, 15,838 and so on, wrapping at the count.
        number = (number + 7919) % kCastingNumberCount;
        benchmark::DoNotOptimize(chart);
    }
    rate(state);
}
BENCHMARK(BM_CastFromNumberDefault);

void BM_CastFromTextDefault(benchmark::State& state) {
    const CompiledRuleset& ruleset = testing::default_profile_context().ruleset();
    CastingChart chart;
    for (auto _ : state) {
        // The same text is cast every iteration, so this measures the text path on one repeated
        // input.
        if (cast_from_text("20240521", 0, 0, ruleset, &chart) != kStatusOk) {
            state.SkipWithError("casting failed");
        }
        benchmark::DoNotOptimize(chart);
    }
    rate(state);
}
BENCHMARK(BM_CastFromTextDefault);

void BM_ModifyNatalDefault(benchmark::State& state) {
    const CompiledRuleset& ruleset = testing::default_profile_context().ruleset();
    const auto chart = sample_chart(ruleset);
    // This returns before the loop is entered, so the benchmark is reported as an error instead of
    // timing nothing.
    if (!chart) {
        state.SkipWithError("no chart");
        return;
    }
    // One request is reused every iteration. Each call derives `edited` from the unchanged base
    // chart.
    const EditRequest request{InputOverrides{-1, -1, 3, 5, -1}, -1};
    NatalChart edited;
    for (auto _ : state) {
        if (modify_natal(chart, request, 1, 1, 1, 0, ruleset, &edited) != kStatusOk) {
            state.SkipWithError("modify failed");
        }
        benchmark::DoNotOptimize(edited);
    }
    rate(state);
}
BENCHMARK(BM_ModifyNatalDefault);

void BM_ValidateDefault(benchmark::State& state) {
    const CompiledRuleset& ruleset = testing::default_profile_context().ruleset();
    // This times a full validation of the default ruleset.
    for (auto _ : state) benchmark::DoNotOptimize(validate(ruleset, ruleset.star_count));
    rate(state);
}
BENCHMARK(BM_ValidateDefault);

}  // namespace
}  // namespace vorlix::ziwei
