// libFuzzer target for the compiled profile cache's payload: the snapshot decoder and what a
// cache hit does with its result. Every input must decode to a snapshot or to nothing; one that
// decodes and holds only values a load can make (snapshot_is_sound) goes on as a hit does:
// proved by the compile that ends every load, composed into a context, and a chart drawn and
// judged against its patterns. Refusals (RuleLoadError, std::exception) are misses; anything the
// sanitizers see, or a sound snapshot that reads past a table, is a fault.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "catalog/catalog_snapshot.hpp"
#include "catalog/profile_reader.hpp"
#include "catalog/snapshot_check.hpp"
#include "catalog/snapshot_codec.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/patterns/evaluate_patterns.hpp"
#include "lunar_facts.hpp"

namespace {

using namespace vorlix::ziwei;

// Uses a decoded snapshot as a cache hit would, for every judged birth of a short sweep.
void use(const std::shared_ptr<detail::ZiweiCatalogSnapshot>& snapshot) {
    prove_profile(*snapshot);
    const ZiweiContext context(snapshot, OptionSelection{});
    for (int cycle = 0; cycle < 60; cycle += 7) {
        NatalChart chart;
        if (testing::lunar_chart(cycle, 1 + cycle % 12, 1 + cycle % 30, cycle % 12,
                                 context.ruleset(), &chart) != kStatusOk) {
            continue;
        }
        PatternResult result;
        evaluate_patterns(context.patterns(), context.ruleset(), chart, &result);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<detail::ZiweiCatalogSnapshot> snapshot;
    try {
        snapshot = detail::decode_snapshot(bytes);
    } catch (const std::exception&) {
        std::fprintf(stderr, "snapshot fuzz: decode_snapshot threw\n");
        std::abort();
    }
    if (!snapshot || !detail::snapshot_is_sound(*snapshot)) return 0;
    try {
        use(snapshot);
    } catch (const std::exception&) {
        // A snapshot its compile refuses: the cache reads the profile's files instead.
    }
    return 0;
}
