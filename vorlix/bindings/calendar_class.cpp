// ChineseCalendar: one calendar context with its zone offset, handed to extension modules as
// a capsule that keeps the context alive for as long as the capsule lives.

#include "calendar_class.hpp"

#include <cstdint>
#include <memory>

#include "calendar/chinese_calendar_context.hpp"

namespace py = pybind11;

namespace vorlix::bindings {
namespace {

using chinese_calendar::ChineseCalendarContext;
using ContextPtr = std::shared_ptr<ChineseCalendarContext>;

// The capsule's own reference to the context, released with the capsule.
void release_context_reference(PyObject* capsule) {
    delete static_cast<ContextPtr*>(PyCapsule_GetContext(capsule));
}

py::object context_capsule(const ContextPtr& context) {
    auto reference = std::make_unique<ContextPtr>(context);
    PyObject* capsule = PyCapsule_New(context.get(), kCalendarContextCapsuleName,
                                      &release_context_reference);
    if (capsule == nullptr) throw py::error_already_set();
    if (PyCapsule_SetContext(capsule, reference.get()) != 0) {
        Py_DECREF(capsule);
        throw py::error_already_set();
    }
    reference.release();
    return py::reinterpret_steal<py::object>(capsule);
}

}  // namespace

void register_calendar_class(py::module_& m) {
    py::class_<ChineseCalendarContext, ContextPtr>(m, "ChineseCalendar",
                                                   "The Chinese calendar, read in a zone.")
        .def(py::init([](std::int32_t zone_offset_minutes) {
                 return std::make_shared<ChineseCalendarContext>(zone_offset_minutes);
             }),
             py::arg("zone_offset_minutes") = chinese_calendar::kDefaultZoneOffsetMinutes)
        .def_property_readonly("zone_offset_minutes", &ChineseCalendarContext::zone_offset_minutes)
        .def("_core_context_capsule", &context_capsule,
             "The calendar's context for extension modules, as a capsule that keeps it alive.");
}

}  // namespace vorlix::bindings
