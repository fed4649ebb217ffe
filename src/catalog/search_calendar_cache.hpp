#pragma once
// The search calendar cache: the calendar facts of a stretch of years on one chart clock kept
// as bytes in a cache folder, so that a later process skips the astronomy that makes them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "catalog/cache_file.hpp"
#include "engine/search/search_calendar.hpp"

namespace vorlix::ziwei {

// Bumped whenever the encoding or the meaning of the facts changes, so that entries written by
// another build are never read.
inline constexpr std::uint32_t kSearchCalendarCacheFormat = 3;

// The largest entry payload read or stored: 4 MiB. The facts of the calendar's whole range,
// 1600 to 2400, take about 0.8 MB.
inline constexpr std::size_t kSearchCalendarCacheMaxPayload = std::size_t{4} << 20;

/* build_search_calendar_cached: build_search_calendar through the cache folder cache_dir.
 * Given: the calendar, clock, stretch first_day..last_day and keep_going as for
 * build_search_calendar; the stretch an entry keeps, kept_first_day..kept_last_day, which
 * holds the wanted one (a wider stretch serves later searches from the same entry); the folder
 * (created when missing).
 * The entry is named by the BLAKE2b digest of the cache format, the calendar's identity (its
 * table's version and size, its zone offset, and the build identity of the calendar's code, of this
 * code and of the libraries they load), the clock (mode and the bits of its value) and the kept
 * stretch. It holds that key, the encoded facts and their BLAKE2b digest, and is read only as a
 * regular file (no link, no pipe) of at most kSearchCalendarCacheMaxPayload bytes of payload. An
 * entry that is absent, of another key or format, truncated, corrupt or whose facts are not
 * sound and in order (decode_search_calendar) is ignored and rewritten (through a new file and
 * a rename). When there is no usable entry the kept stretch is built and stored, or, when the
 * folder cannot be written, only the wanted one is built. A folder that another user owns or that
 * its group or others may write is not used at all (outcome untrusted).
 * Returns: the status of build_search_calendar for the stretch built (0 with the facts, equal
 * to build_search_calendar's, in *out); -1 also when the kept stretch does not hold the wanted
 * one. *outcome (when given) says how the facts were made. Failing to read or write the
 * folder is never an error. */
EngineStatus build_search_calendar_cached(const CalendarLink& link, const ClockSpec& clock,
                                          std::int64_t first_day, std::int64_t last_day,
                                          std::int64_t kept_first_day, std::int64_t kept_last_day,
                                          const std::string& cache_dir, const KeepGoing& keep_going,
                                          SearchCalendar* out,
                                          CacheOutcome* outcome = nullptr) noexcept;

namespace detail {

/* encode_search_calendar / decode_search_calendar: the facts as bytes and back.
 * decode returns nothing unless the bytes are exactly one encoding of facts for the given
 * clock and stretch that are sound, whole and in order: months of 29 or 30 days within the
 * calendar's years, each following the one before (a leap month repeating a regular month's
 * number, month 1 opening the next year) from the one holding the day before the stretch to one
 * ending after the day after it; and jies with valid civil readings within two days of their
 * instants, 28 to 33 days apart, each with the next month pillar and the next year pillar at the
 * yin month, from before the stretch to after it. */
std::string encode_search_calendar(const SearchCalendar& calendar);
std::optional<SearchCalendar> decode_search_calendar(const std::string& bytes,
                                                     const ClockSpec& clock, std::int64_t first_day,
                                                     std::int64_t last_day);

}  // namespace detail
}  // namespace vorlix::ziwei
