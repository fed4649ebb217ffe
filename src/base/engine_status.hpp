#pragma once
// Status codes returned by every engine entry point, and the guard that turns exceptions
// escaping an entry point into statuses.

#include <cstdint>
#include <new>

namespace vorlix::ziwei {

using EngineStatus = std::int32_t;

inline constexpr EngineStatus kStatusOk = 0;
inline constexpr EngineStatus kStatusInvalidArgument = -1;
inline constexpr EngineStatus kStatusOutOfMemory = -2;
inline constexpr EngineStatus kStatusInternalError = -3;
// Long work stopped because its caller asked it to; a binding turns it into the caller's own
// exception and never reports it as a status.
inline constexpr EngineStatus kStatusStopped = -5;
// The base package's ephemeris failure; used when the apparent-time inverse does not converge.
inline constexpr EngineStatus kStatusClockNotConverged = -1004;

namespace detail {

// Runs `body` (returning EngineStatus) and maps an allocation failure to -2 and any other
// exception to -3, so that no exception leaves an engine entry point.
template <typename Body>
EngineStatus run_guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    } catch (...) {
        return kStatusInternalError;
    }
}

}  // namespace detail
}  // namespace vorlix::ziwei
