/*
 * Splits a row range into chunks and hands them out from one shared atomic counter to the calling
 * thread and to helper threads that exist only for this call and are joined before it returns.
 * Only the calling thread polls keep_going, and it stops the others by moving the counter past the
 * last chunk.
 */
#include "engine/batch/chunk_runner.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vorlix::ziwei {

unsigned run_chunks(std::size_t rows, std::size_t chunk_rows, unsigned threads,
                    const std::function<void(std::size_t, std::size_t)>& work,
                    const std::function<bool()>& keep_going) {
    const std::size_t chunk = std::max<std::size_t>(chunk_rows, 1);
    // Ceiling division: 10 rows in chunks of 4 give 3 chunks, the last one [8, 10).
    const std::size_t chunks = rows / chunk + (rows % chunk != 0 ? 1 : 0);
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // No more threads than chunks, and still one thread when there are no rows.
    threads =
        static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(chunks, 1)));
    std::atomic<std::size_t> next{0};
    const auto drain = [&](bool polling) {
        for (;;) {
            if (polling && keep_going && !keep_going()) {
                next.store(chunks);  // the others take no more chunks either
                return;
            }
            const std::size_t index = next.fetch_add(1);
            if (index >= chunks) return;
            const std::size_t begin = index * chunk;
            work(begin, std::min(rows, begin + chunk));
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads - 1);
        for (unsigned i = 1; i < threads; ++i) pool.emplace_back(drain, false);
    } catch (...) {
        // Fewer threads than asked: the ones running (and this one) take every chunk.
    }
    drain(true);
    for (std::thread& thread : pool) thread.join();
    // Counts the threads actually started plus the caller, which is fewer than asked when starting
    // a thread failed.
    return static_cast<unsigned>(pool.size() + 1);
}

}  // namespace vorlix::ziwei
