#pragma once
// Running engine work inside the base package's calendar context: the calendar object's
// context capsule, the bridge's with_context, and the status check.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <type_traits>

#include "base/engine_status.hpp"
#include "engine/moments/calendar_link.hpp"

namespace vorlix::ziwei::bindings {

namespace detail {

// A calendar's context handle and the capsule that keeps the context alive while it is used.
struct CalendarHandle {
    pybind11::object capsule;
    void* handle = nullptr;
};

/* calendar_context_handle: calls calendar._core_context_capsule() and takes the handle out of
 * the capsule. Errors: as run_calendar_work before its bridge call. */
CalendarHandle calendar_context_handle(const pybind11::handle& calendar);

// The engine work as the bridge sees it: a function of the calendar link and the work's data.
using CalendarWork = EngineStatus (*)(const CalendarLink& link, void* work);

/* run_calendar_work: calls calendar._core_context_capsule(), takes the context handle from the
 * capsule, runs `run(link, work)` through the bridge's with_context and checks its status.
 * Errors: the method's own (a missing method, an exception inside it); TypeError "Object of type
 * '<type>' is not an instance of 'capsule'" for a result that is not exactly a capsule; the
 * interpreter's ValueError for a capsule of another name; check_status with `label`.
 * Returns: the bridge value. The interpreter lock stays held throughout. */
std::uint32_t run_calendar_work(const pybind11::handle& calendar, const char* label,
                                CalendarWork run, void* work);

}  // namespace detail

/* run_with_calendar: runs `work(link)` (returning EngineStatus, touching no Python object)
 * inside the calendar object's context; errors and result as detail::run_calendar_work. */
template <typename Work>
std::uint32_t run_with_calendar(const pybind11::handle& calendar, const char* label, Work&& work) {
    using WorkType = std::remove_reference_t<Work>;
    return detail::run_calendar_work(
        calendar, label,
        [](const CalendarLink& link, void* data) -> EngineStatus {
            return ziwei::detail::run_guarded(
                [&]() -> EngineStatus { return (*static_cast<WorkType*>(data))(link); });
        },
        const_cast<void*>(static_cast<const void*>(&work)));
}

}  // namespace vorlix::ziwei::bindings
