/*
 * Runs engine work inside a calendar object's context. calendar_context_handle takes the context
 * pointer out of the capsule the calendar returns. run_calendar_work packs the work function, its
 * data and the bridge API into a BridgeCall. The bridge's with_context hands that back to
 * bridge_callback together with the context. bridge_callback rebuilds a CalendarLink and runs the
 * work; its status comes back through with_context and goes to check_status.
 */
#include "bindings/ziwei_native/run_with_calendar.hpp"

#include <string>

#include "bindings/ziwei_native/calendar_bridge.hpp"
#include "bindings/ziwei_native/check_status.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::detail {
namespace {

// Lives on run_calendar_work's stack and is passed as the bridge's user data, so it stays valid
// for the whole with_context call.
struct BridgeCall {
    CalendarWork run;
    void* work;
    const vorlix::CalendarApi* api;
};

std::int32_t bridge_callback(void* context, void* user_data) {
    const auto* call = static_cast<const BridgeCall*>(user_data);
    return call->run(CalendarLink{call->api, context}, call->work);
}

}  // namespace

CalendarHandle calendar_context_handle(const py::handle& calendar) {
    // The method's name as one interned string kept for the process: every calendar-driven
    // call makes this call, and building the name and an argument tuple each time costs more
    // than the lookup itself.
    static PyObject* const method_name = PyUnicode_InternFromString("_core_context_capsule");
    if (method_name == nullptr) throw py::error_already_set();
    PyObject* result = PyObject_CallMethodNoArgs(calendar.ptr(), method_name);
    if (result == nullptr) throw py::error_already_set();
    // The new reference is stolen, so the capsule is released if a later check throws. It is also
    // moved into the returned CalendarHandle, which keeps the context alive while it is used.
    py::object capsule = py::reinterpret_steal<py::object>(result);
    if (!PyCapsule_CheckExact(capsule.ptr())) {
        throw py::type_error(std::string("Object of type '") + Py_TYPE(capsule.ptr())->tp_name +
                             "' is not an instance of 'capsule'");
    }
    // Unless the capsule's name equals kCalendarContextCapsuleName, the interpreter sets an error
    // and returns null.
    void* handle = PyCapsule_GetPointer(capsule.ptr(), vorlix::kCalendarContextCapsuleName);
    if (handle == nullptr) throw py::error_already_set();
    return CalendarHandle{std::move(capsule), handle};
}

std::uint32_t run_calendar_work(const py::handle& calendar, const char* label, CalendarWork run,
                                void* work) {
    // context holds the capsule until this function returns, which covers the whole with_context
    // call.
    const CalendarHandle context = calendar_context_handle(calendar);
    void* handle = context.handle;
    const vorlix::CalendarApi* api = calendar_bridge();
    BridgeCall call{run, work, api};
    std::uint32_t bridge_value = 0;
    // with_context writes the bridge value through its last argument and returns the status of the
    // work run by bridge_callback.
    const std::int32_t status = api->with_context(handle, &bridge_callback, &call, &bridge_value);
    check_status(status, label);
    return bridge_value;
}

}  // namespace vorlix::ziwei::bindings::detail
