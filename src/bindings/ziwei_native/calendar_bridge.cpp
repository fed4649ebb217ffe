#include "bindings/ziwei_native/calendar_bridge.hpp"

#include <cstring>
#include <stdexcept>

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

// Written once by the module body before anything that reads it is registered.
const vorlix::CalendarApi* g_calendar_bridge = nullptr;

}  // namespace

void bind_calendar_bridge() {
    const py::module_ native = py::module_::import("vorlix._native");
    const py::object capsule = native.attr("_CALENDAR_API");
    void* pointer = PyCapsule_GetPointer(capsule.ptr(), vorlix::kCalendarApiCapsuleName);
    if (pointer == nullptr) throw py::error_already_set();
    // Read the header fields by bytes, so that a shorter table of another version is never
    // read past its size field.
    std::int32_t version = 0;
    std::uint64_t size = 0;
    std::memcpy(&version, pointer, sizeof version);
    std::memcpy(&size, static_cast<const char*>(pointer) + offsetof(vorlix::CalendarApi, size),
                sizeof size);
    if (version != vorlix::kCalendarApiVersion || size != vorlix::kCalendarApiSize) {
        throw std::runtime_error("incompatible Vorlix calendar bridge; upgrade the base package");
    }
    g_calendar_bridge = static_cast<const vorlix::CalendarApi*>(pointer);
}

const vorlix::CalendarApi* calendar_bridge() { return g_calendar_bridge; }

}  // namespace vorlix::ziwei::bindings
