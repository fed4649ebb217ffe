// Engine benchmarks: anchors and natal chart assembly on a ruleset of 120 natal stars whose
// tables read one to three inputs, as a traditional profile does.

#include <benchmark/benchmark.h>

#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "ruleset_fixture.hpp"

namespace vorlix::ziwei {
namespace {

BirthFacts sample_facts() {
    BirthFacts facts;
    facts.gender = 1;
    facts.solar_pillars = {Pillar{6, 6}, Pillar{7, 5}, Pillar{2, 4}, Pillar{4, 6}};
    facts.lunar_pillars = {Pillar{6, 6}, Pillar{7, 5}, Pillar{2, 4}, Pillar{4, 6}};
    facts.lunar.lunar_year = 1990;
    facts.lunar.second_year_number = 1990;
    facts.lunar.lunar_month = 4;
    facts.lunar.lunar_day = 23;
    facts.effective_lunar_year = 1990;
    facts.effective_lunar_month = 4;
    facts.solar_day_from_previous_jie = 12;
    return facts;
}

// 40 stars of one input, 40 of two and 40 of three, over the sources a profile reads.
const CompiledRuleset& profile_like_ruleset() {
    static testing::RulesetFixture fixture = [] {
        testing::RulesetFixture f;
        const auto spread = [](const std::vector<int>& v) {
            int sum = 0;
            for (std::size_t i = 0; i < v.size(); ++i) sum += static_cast<int>(i + 1) * v[i];
            return sum % 12;
        };
        // The shapes of a traditional profile: by an anchor, a year stem or branch, the hour or
        // the month; by year and hour, month and day, day and hour; by bureau, gender and stem.
        const std::vector<std::vector<std::uint8_t>> shapes = {
            {17},        {18},        {8},        {9},     {15}, {26},  // one input
            {9, 15},     {26, 27},    {27, 15},   {8, 29},              // two inputs
            {16, 29, 8}, {9, 15, 29}, {16, 29, 9}};                     // three inputs
        for (int star = 0; star < 120; ++star) {
            const int group = star / 40;  // 0: one input, 1: two, 2: three
            const int first = group == 0 ? 0 : group == 1 ? 6 : 10;
            const int span = group == 0 ? 6 : group == 1 ? 4 : 3;
            f.natal("star" + std::to_string(star), shapes[first + star % span], spread);
        }
        for (int stem = 0; stem < 10; ++stem) {
            f.ruleset.sihua[stem] = {static_cast<StarId>(stem), static_cast<StarId>(stem + 10),
                                     static_cast<StarId>(stem + 20),
                                     static_cast<StarId>(stem + 30)};
        }
        f.ruleset.masters_present = true;
        for (int b = 0; b < 12; ++b) {
            f.ruleset.life_masters[b] = static_cast<StarId>(b);
            f.ruleset.body_masters[b] = static_cast<StarId>(b + 12);
        }
        f.seal();
        return f;
    }();
    // Sealed where it lives, as a context seals its ruleset: a seal never travels with a copy.
    static const bool sealed = mark_validated(fixture.ruleset);
    (void)sealed;
    return fixture.ruleset;
}

void BM_ComputeAnchors(benchmark::State& state) {
    const BirthFacts facts = sample_facts();
    ChartInput input;
    Branch body = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(compute_anchors(facts, 1, 1, 1, 0, &input, &body));
        benchmark::ClobberMemory();
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComputeAnchors);

// Assembles the sample birth's chart with a ruleset in every iteration.
void run_assembly(benchmark::State& state, const CompiledRuleset& ruleset) {
    const BirthFacts facts = sample_facts();
    ChartInput input;
    Branch body = 0;
    compute_anchors(facts, 1, 1, 1, 0, &input, &body);
    NatalChart chart;
    for (auto _ : state) {
        const EngineStatus status =
            assemble_natal_chart(facts, input, body, 1, 1, 1, ruleset, &chart);
        if (status != kStatusOk) state.SkipWithError("assembly failed");
        benchmark::DoNotOptimize(chart);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AssembleNatalChart120(benchmark::State& state) {
    run_assembly(state, profile_like_ruleset());
}
BENCHMARK(BM_AssembleNatalChart120);

// The same assembly with an unsealed copy of the ruleset: validated in full before the chart.
void BM_AssembleNatalChart120Unsealed(benchmark::State& state) {
    const CompiledRuleset copy = profile_like_ruleset();
    run_assembly(state, copy);
}
BENCHMARK(BM_AssembleNatalChart120Unsealed);

void BM_ValidateRuleset120(benchmark::State& state) {
    const CompiledRuleset& ruleset = profile_like_ruleset();
    for (auto _ : state) benchmark::DoNotOptimize(validate(ruleset, ruleset.star_count));
}
BENCHMARK(BM_ValidateRuleset120);

}  // namespace
}  // namespace vorlix::ziwei

BENCHMARK_MAIN();
