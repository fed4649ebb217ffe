// libFuzzer target for the search calendar cache's payload: the decoder and what a search does
// with its result. The clock and stretch the decoder is asked for are read from the input's own
// first bytes, so that inputs reach the facts. Every input must decode to facts or to nothing;
// facts that decode are packed into the days of a search for every rat-hour mode and leap-month
// strategy, which must give a status and never read past a table.

#include <cstdint>
#include <cstring>
#include <string>

#include "catalog/search_calendar_cache.hpp"
#include "engine/search/search_days.hpp"

namespace {

template <typename T>
T read_at(const std::string& bytes, std::size_t at) {
    T value{};
    if (bytes.size() >= at + sizeof value) std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlix::ziwei;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The encoding starts with the clock's mode and value and the stretch's first and last day
    // (little-endian, as on the machines this runs on).
    const ClockSpec clock{read_at<std::int32_t>(bytes, 0), read_at<double>(bytes, 4)};
    const auto first_day = read_at<std::int64_t>(bytes, 12);
    const auto last_day = read_at<std::int64_t>(bytes, 20);
    const auto facts = detail::decode_search_calendar(bytes, clock, first_day, last_day);
    if (!facts) return 0;
    for (std::int32_t rat_hour_mode = 0; rat_hour_mode <= 2; ++rat_hour_mode) {
        for (std::int32_t strategy = 0; strategy <= 2; ++strategy) {
            SearchDays days;
            build_search_days(*facts, rat_hour_mode, strategy, nullptr, &days);
        }
    }
    return 0;
}
