#pragma once
// Maps exceptions escaping a calendar operation to statuses, so none crosses the table.

#include <new>
#include <stdexcept>

#include "vorlix/calendar_api.hpp"

namespace vorlix::chinese_calendar {

// Runs `body` (returning CalendarStatus): std::bad_alloc gives -2, std::out_of_range (a year
// the cache does not hold) -1, anything else -3.
template <typename Body>
CalendarStatus run_guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kCalendarOutOfMemory;
    } catch (const std::out_of_range&) {
        return kCalendarInvalidArgument;
    } catch (...) {
        return kCalendarInternalError;
    }
}

}  // namespace vorlix::chinese_calendar
