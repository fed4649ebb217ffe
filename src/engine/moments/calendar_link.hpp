#pragma once
// The calendar as the engine sees it while the base package runs a callback: the function
// table and the context handle that with_context passed in.

#include "vorlix/calendar_api.hpp"

namespace vorlix::ziwei {

struct CalendarLink {
    const vorlix::CalendarApi* api = nullptr;
    void* context = nullptr;  // the handle given to the with_context callback
};

// True when both the table and the context handle are present.
inline bool calendar_link_is_set(const CalendarLink& link) {
    return link.api != nullptr && link.context != nullptr;
}

}  // namespace vorlix::ziwei
