#pragma once
// Running a row range in fixed-size chunks on a pool of threads that lives for one call.

#include <cstddef>
#include <functional>

namespace vorlix::ziwei {

/* run_chunks: calls work(begin, end) for consecutive chunks [begin, end) of rows 0..rows-1.
 * Given: the row count; the chunk size (0 is taken as 1); the thread count (0: the hardware's,
 * at least 1); the work, which must not throw and must touch only its own rows' outputs; an
 * optional keep_going check, called by the calling thread before each chunk it takes.
 * Method: the calling thread and threads - 1 started threads take the next chunk from one
 * atomic counter until none is left, so at most `threads` chunks are in flight. A thread that
 * cannot be started leaves its share to the others. When keep_going returns false no chunk is
 * taken any more: the chunks in flight finish and the rest never run.
 * Returns: the number of threads that ran (at least 1), after every chunk taken has run. */
unsigned run_chunks(std::size_t rows, std::size_t chunk_rows, unsigned threads,
                    const std::function<void(std::size_t, std::size_t)>& work,
                    const std::function<bool()>& keep_going = {});

}  // namespace vorlix::ziwei
