#pragma once
// The state behind a calendar handle: the zone offset of the chart's standard time and a cache
// of computed calendar years, filled on first use and shared safely between threads.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "calendar/calendar_year.hpp"
#include "vorlix/calendar_api.hpp"

namespace vorlix::chinese_calendar {

// Calendar years the cache holds: civil years kFirstCachedYear .. kFirstCachedYear + 1023.
// Operations ask for 1599..2402 (the supported range and one year on each side).
inline constexpr int kCachedYearSlots = 1024;
inline constexpr int kFirstCachedYear = 1599;
inline constexpr int kLastComputedYear = 2402;
inline constexpr std::int32_t kDefaultZoneOffsetMinutes = 480;
inline constexpr std::int32_t kMaxZoneOffsetMinutes = 1440;

/* ChineseCalendarContext: one calendar. Layout (standard layout; the zone offset must stay at
 * byte 8216, the only field read from outside through the handle):
 *   0     magic, identifies a live context behind a handle
 *   8     count of calendar years computed so far
 *   16    1024 year slots (null until computed; published once, never replaced)
 *   8208  first cached year, slot count
 *   8216  zone offset in minutes east of UTC (signed 32-bit)
 * Thread safety: lookups read the slots without locking; filling a slot takes fill_mutex_, so
 * concurrent first uses compute a year once. The context is neither copied nor moved, since
 * handles point at it. */
class ChineseCalendarContext {
  public:
    static constexpr std::uint64_t kMagic = 0x5854434C41434C56ull;  // "VLCALCTX"

    /* Given: the zone offset in minutes east of UTC, |offset| <= 1440.
     * Throws std::invalid_argument for another offset. */
    explicit ChineseCalendarContext(std::int32_t zone_offset_minutes = kDefaultZoneOffsetMinutes);
    ~ChineseCalendarContext();
    ChineseCalendarContext(const ChineseCalendarContext&) = delete;
    ChineseCalendarContext& operator=(const ChineseCalendarContext&) = delete;

    std::int32_t zone_offset_minutes() const { return zone_offset_minutes_; }

    /* year: the calendar year of a civil year, computed on first use.
     * Returns: the cached record, valid for the context's lifetime; throws std::out_of_range
     * for a year outside kFirstCachedYear..kLastComputedYear, std::bad_alloc, or the
     * computation's std::runtime_error. */
    const CalendarYear& year(int civil_year);

    /* years_computed: how many calendar years this context has computed so far. */
    std::uint64_t years_computed() const { return years_computed_.load(std::memory_order_relaxed); }

    /* from_handle: the context behind a handle, or null for a null handle or one that does not
     * point at a live context. */
    static ChineseCalendarContext* from_handle(void* handle);

  private:
    std::uint64_t magic_;
    std::atomic<std::uint64_t> years_computed_;
    std::atomic<const CalendarYear*> slots_[kCachedYearSlots];
    [[maybe_unused]] std::int32_t first_cached_year_;  // kept for the documented layout
    [[maybe_unused]] std::int32_t slot_count_;
    std::int32_t zone_offset_minutes_;
    [[maybe_unused]] std::int32_t reserved_;
    std::mutex fill_mutex_;
};

}  // namespace vorlix::chinese_calendar
