/*
 * Owns one context's cache of computed calendar years, with one atomic pointer slot per year
 * starting at kFirstCachedYear. Lookups read a slot without locking, while filling a slot is
 * serialised by a mutex and checked twice. A magic word lets from_handle recognise a live context.
 * The destructor clears that word and frees every cached year, and years_computed counts the fills
 * made.
 */
#include "calendar/chinese_calendar_context.hpp"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "calendar/event_table.hpp"

namespace vorlix::chinese_calendar {

// A year reads the winter solstice of the year before it; every year a context computes then
// takes its solar terms from the build-time table.
static_assert(kFirstTabledTermYear <= kFirstCachedYear - 1 &&
                  kLastTabledTermYear >= kLastComputedYear,
              "the event table covers the years a context computes");

ChineseCalendarContext::ChineseCalendarContext(std::int32_t zone_offset_minutes)
    : magic_(kMagic),
      years_computed_(0),
      slots_{},
      first_cached_year_(kFirstCachedYear),
      slot_count_(kCachedYearSlots),
      zone_offset_minutes_(zone_offset_minutes),
      reserved_(0) {
    static_assert(std::is_standard_layout_v<ChineseCalendarContext>,
                  "the context's layout is read through a handle");
    // The zone offset is read through the raw handle at a fixed byte offset, so the layout must
    // stay standard and this field must stay at that offset.
    static_assert(offsetof(ChineseCalendarContext, zone_offset_minutes_) == kContextZoneOffsetByte,
                  "the zone offset sits at byte 8216");
    if (zone_offset_minutes < -kMaxZoneOffsetMinutes ||
        zone_offset_minutes > kMaxZoneOffsetMinutes) {
        throw std::invalid_argument("zone offset must lie within -1440..1440 minutes");
    }
}

ChineseCalendarContext::~ChineseCalendarContext() {
    // Clearing the magic makes from_handle reject this object from here on.
    magic_ = 0;
    for (auto& slot : slots_) delete slot.load(std::memory_order_acquire);
}

// For example, year 2024 maps to slot 2024 minus kFirstCachedYear. Years past kLastComputedYear
// throw instead of being computed.
const CalendarYear& ChineseCalendarContext::year(int civil_year) {
    if (civil_year < kFirstCachedYear || civil_year > kLastComputedYear) {
        throw std::out_of_range("calendar year outside the supported range");
    }
    auto& slot = slots_[civil_year - kFirstCachedYear];
    if (const CalendarYear* cached = slot.load(std::memory_order_acquire)) return *cached;
    std::lock_guard<std::mutex> lock(fill_mutex_);
    // A second check under the lock stops two threads that both missed from computing the same
    // year twice.
    if (const CalendarYear* cached = slot.load(std::memory_order_acquire)) return *cached;
    auto computed = std::make_unique<CalendarYear>(compute_calendar_year(civil_year));
    // The release store publishes a fully built record before its pointer becomes visible to
    // acquire loads. The slot then owns the record, which the destructor deletes.
    slot.store(computed.get(), std::memory_order_release);
    years_computed_.fetch_add(1, std::memory_order_relaxed);
    return *computed.release();
}

ChineseCalendarContext* ChineseCalendarContext::from_handle(void* handle) {
    auto* context = static_cast<ChineseCalendarContext*>(handle);
    if (context == nullptr || context->magic_ != kMagic) return nullptr;
    return context;
}

}  // namespace vorlix::chinese_calendar
