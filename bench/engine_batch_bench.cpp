// Batch engine benchmarks: natal charts of random births 1900-2100 written into columns, every
// natal star of the default profile, on one thread and on two.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "calendar_link_fixture.hpp"
#include "catalog/ziwei_context.hpp"
#include "default_profile_context.hpp"
#include "engine/batch/chunk_runner.hpp"
#include "engine/batch/natal_rows.hpp"

namespace vorlix::ziwei {
namespace {

// A run of `rows` births with every field and star column, its calendar years computed.
struct BatchRun {
    // Each birth instant is a count of seconds, drawn from the half-open range [start, start +
    // span).
    std::vector<std::int64_t> times;
    std::vector<std::uint8_t> genders;
    std::vector<std::int32_t> status;
    // Holds every uint8 field column and then one branch column per natal star. The raw pointers
    // in `births` and `columns` point into these inner vectors. Growing the outer vector moves the
    // inner ones without moving their buffers, so those pointers stay valid.
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<std::vector<std::int8_t>> brightness;
    // Any field whose type is neither uint8 nor uint16 is pointed at this one int32 column, so all
    // such fields write into the same storage.
    std::vector<std::int32_t> years;
    std::vector<std::vector<std::uint16_t>> stars_of;
    BirthColumns births;
    NatalColumns columns;
    StarPlan plan;

    explicit BatchRun(std::size_t rows) : times(rows), genders(rows), status(rows), years(rows) {
        // A fixed seed of 1 gives every run the same births, so timings compare run to run.
        std::mt19937_64 random(1);
        const std::int64_t start = -2208988800;  // 1900-01-01
        const std::int64_t span = 6311433600;    // to 2100-01-01
        for (std::size_t i = 0; i < rows; ++i) {
            times[i] = start + static_cast<std::int64_t>(random() % span);
            genders[i] = random() % 2;
        }
        births.rows = rows;
        births.times = times.data();
        births.genders = genders.data();
        // 480 minutes, that is 28,800 seconds, ahead of UTC.
        births.offset_seconds = 480 * 60;
        columns.status = status.data();
        for (const NatalFieldInfo& info : kNatalFields) {
            void* data = years.data();
            if (info.type == ColumnType::uint8) data = bytes.emplace_back(rows).data();
            if (info.type == ColumnType::uint16) data = stars_of.emplace_back(rows).data();
            columns.fields.push_back(FieldColumn{info.field, data});
        }
        const ZiweiContext& context = testing::default_profile_context();
        std::vector<StarId> stars;
        for (StarId id = 0; id < context.registry().size(); ++id) {
            if (!context.registry().at(id).is_natal) continue;
            stars.push_back(id);
            // The branch and brightness columns are pushed in the same order as `stars`, which is
            // the order the plan is built from.
            columns.star_branches.push_back(bytes.emplace_back(rows).data());
            columns.star_brightness.push_back(brightness.emplace_back(rows).data());
        }
        build_star_plan(context.ruleset(), stars, &plan);
        // Because `BM_NatalRows` keeps the batch in a static, this warm-up run happens once and
        // stays outside the timed loop.
        run(1);  // computes the calendar years
    }

    void run(unsigned threads) {
        const CalendarLink link = testing::calendar_link();
        // Rows are handed out in ranges of 4,096. With 200,000 rows that makes 48 full ranges plus
        // one of 3,392.
        run_chunks(births.rows, 4096, threads, [&](std::size_t begin, std::size_t end) {
            natal_rows(link, testing::default_profile_context().ruleset(), plan, births, columns, begin, end);
        });
    }
};

void BM_NatalRows(benchmark::State& state) {
    static BatchRun batch(200000);
    const auto threads = static_cast<unsigned>(state.range(0));
    // The static batch is built on the first call and shared by the one-thread and two-thread
    // runs.
    for (auto _ : state) batch.run(threads);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(batch.births.rows));
}
// Wall-clock time is used because with worker threads the calling thread's CPU time would leave
// out most of the work.
BENCHMARK(BM_NatalRows)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorlix::ziwei
