// JSON reader and rule module benchmarks: parsing a 1 MB module-like document, and building a
// module whose rule reads three sources (a 12 x 12 x 10 table).

#include <benchmark/benchmark.h>

#include <string>

#include "rules/json_reader.hpp"
#include "rules/rule_module.hpp"

namespace vorlix::ziwei {
namespace {

// These stem and branch names become the keys of the generated lookup tables.
const char* const kStems[] = {"jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui"};
const char* const kBranches[] = {"zi", "chou", "yin",  "mao", "chen", "si",
                                 "wu", "wei",  "shen", "you", "xu",   "hai"};

// A star object as modules write them: key, category, comment, a pipeline of lookups.
std::string star_object(int n) {
    std::string star = "  {\"key\": \"star_" + std::to_string(n) +
                       "\", \"type\": \"minor\", \"_comment\": \"generated \\u00e9 \\\"" +
                       std::to_string(n) +
                       "\\\"\",\n   \"rule\": {\"type\": \"pipeline\", "
                       "\"steps\": [\n    {\"type\": \"lookup\", \"anchor\": \"year_stem\", "
                       "\"table\": {";
    // The stem table value is (s × n) mod 12. For n = 5 this gives jia 0, yi 5, bing 10, ding 3.
    for (int s = 0; s < 10; ++s) {
        star +=
            std::string(s ? ", " : "") + "\"" + kStems[s] + "\": " + std::to_string((s * n) % 12);
    }
    // The offset is minus (n mod 5), so it ranges from 0 to -4. For n = 7 it is -2.
    star += "}},\n    {\"type\": \"lookup\", \"anchor\": \"hour\", \"offset\": -" +
            std::to_string(n % 5) + ", \"table\": {";
    for (int b = 0; b < 12; ++b) {
        star += std::string(b ? ", " : "") + "\"" + kBranches[b] +
                "\": " + std::to_string((b + n) % 12);
    }
    // The constant is written with both a fraction and an exponent. For n = 2, 2 × 7,919 mod 1,000
    // = 838, which gives 838.25e-1.
    star += "}},\n    {\"type\": \"constant\", \"value\": " + std::to_string(n * 7919 % 1000) +
            ".25e-1}]}}";
    return star;
}

const std::string& megabyte_document() {
    static const std::string document = [] {
        std::string text = "[\n";
        // Star objects are appended until the text reaches 1,048,576 bytes, so the final document
        // is slightly larger than that. It is built once, on first use.
        for (int n = 0; text.size() < (1u << 20); ++n) {
            text += (n ? ",\n" : "") + star_object(n);
        }
        return text + "\n]\n";
    }();
    return document;
}

void BM_ParseJsonMegabyte(benchmark::State& state) {
    const std::string& document = megabyte_document();
    for (auto _ : state) {
        detail::JsonValue value = detail::parse_json(document);
        benchmark::DoNotOptimize(value);
    }
    // Bytes processed is iterations × document size, so the report shows parse throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(document.size()));
}
BENCHMARK(BM_ParseJsonMegabyte)->Unit(benchmark::kMillisecond);

// One natal star whose rule reads anchor.ziwei, lunar.hour_branch and lunar.year_stem.
void BM_BuildModuleThreeSources(benchmark::State& state) {
    RuleModuleSource source;
    source.label = "bench";
    std::string hours;
    for (int b = 0; b < 12; ++b) {
        hours += std::string(b ? "," : "") + "\"" + kBranches[b] + "\":" + std::to_string(b * 5);
    }
    // The single star's pipeline has three steps: an offset from the ziwei anchor, an hour lookup
    // whose values run 0 to 55 in steps of 5, and an offset from the year stem.
    source.stars_json = R"([{"key":"bench_star","type":"minor","rule":{"type":"pipeline","steps":[)"
                        R"({"type":"anchor_offset","anchor":"ziwei","offset":2,"direction":-1},)"
                        R"({"type":"lookup","anchor":"hour","table":{)" +
                        hours +
                        R"(}},)"
                        R"({"type":"anchor_offset","anchor":"year_stem","offset":1}]}}])";
    for (auto _ : state) {
        // The whole module is built from the source on each iteration.
        ZiweiRuleModule module = build_module(source);
        benchmark::DoNotOptimize(module);
    }
}
BENCHMARK(BM_BuildModuleThreeSources)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlix::ziwei
