// ChineseCalendar: one calendar context with its zone offset, handed to extension modules as
// a capsule that keeps the context alive for as long as the capsule lives.

#include "calendar_class.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "calendar/chinese_calendar_context.hpp"
#include "calendar/four_pillars.hpp"
#include "calendar/lunar_date_operations.hpp"
#include "calendar/solar_term_operations.hpp"

namespace py = pybind11;

namespace vorlix::bindings {
namespace {

using chinese_calendar::ChineseCalendarContext;
using ContextPtr = std::shared_ptr<ChineseCalendarContext>;

// The capsule's reference to its calendar object, released with the capsule: the object's
// holder keeps the context alive for as long as the capsule lives.
void release_calendar_reference(PyObject* capsule) {
    Py_XDECREF(static_cast<PyObject*>(PyCapsule_GetContext(capsule)));
}

constexpr const char* kContextCapsuleDoc =
    "The calendar's context for extension modules, as a capsule that keeps it alive.";

// ChineseCalendar._core_context_capsule: a new capsule of the calendar's context. Every
// calendar-driven chart call makes this call, so it is a plain method of the interpreter's own
// (the method descriptor has checked that `self` is a ChineseCalendar) rather than a bound
// function with the binding library's argument dispatch, and the capsule refers to the calendar
// object rather than to a copy of its holder made on the heap.
PyObject* context_capsule(PyObject* self, PyObject*) {
    static const py::detail::type_info* const type =
        py::detail::get_type_info(typeid(ChineseCalendarContext));
    auto* instance = reinterpret_cast<py::detail::instance*>(self);
    const py::detail::value_and_holder slots = instance->get_value_and_holder(type, false);
    if (!slots || !slots.holder_constructed() || slots.value_ptr() == nullptr) {
        PyErr_SetString(PyExc_TypeError, "ChineseCalendar.__init__() was not called");
        return nullptr;
    }
    PyObject* capsule =
        PyCapsule_New(slots.value_ptr(), kCalendarContextCapsuleName, &release_calendar_reference);
    if (capsule == nullptr) return nullptr;
    Py_INCREF(self);
    if (PyCapsule_SetContext(capsule, self) != 0) {
        Py_DECREF(self);
        Py_DECREF(capsule);
        return nullptr;
    }
    return capsule;
}

PyMethodDef context_capsule_method{"_core_context_capsule", &context_capsule, METH_NOARGS,
                                   kContextCapsuleDoc};

// Raises ValueError for a refused argument and the base package's error for anything else.
void check(std::int32_t status, const char* what) {
    if (status == 0) return;
    if (status == -1) {
        throw py::value_error(std::string(what) +
                              ": invalid argument or outside the calendar's years 1600..2400");
    }
    py::module_::import("vorlix.errors")
        .attr("_raise_for_status")(what, status, "VORLIX_CALENDAR_ERROR", "calendar failure", 1);
    throw std::runtime_error("native status raiser returned without throwing");
}

py::dict lunar_date(ChineseCalendarContext& context, std::int32_t year, std::int32_t month,
                    std::int32_t day) {
    const CivilRequest request{year, month, day};
    LunarDateRecord record;
    check(chinese_calendar::lunar_date_of(&context, &request, &record),
          "ChineseCalendar.lunar_date");
    py::dict result;
    result["year"] = record.lunar_year;
    result["month"] = record.month;
    result["day"] = record.day;
    result["is_leap"] = record.is_leap != 0;
    result["month_days"] = record.month_days;
    return result;
}

py::list solar_terms(ChineseCalendarContext& context, std::int32_t year) {
    SolarTermRecord terms[24];
    check(chinese_calendar::solar_terms_of_year(&context, year, terms),
          "ChineseCalendar.solar_terms");
    py::list result;
    for (const SolarTermRecord& term : terms) {
        result.append(py::make_tuple(term.term_index, term.instant));
    }
    return result;
}

py::list four_pillars(ChineseCalendarContext& context, const SplitJulianDate& instant,
                      const CalendarDateTime& local_time, std::int32_t rat_hour_mode) {
    PillarsRecord pillars;
    check(chinese_calendar::four_pillars_of(&context, instant, local_time, rat_hour_mode, &pillars),
          "ChineseCalendar.four_pillars");
    py::list result;
    for (const std::uint8_t packed : {pillars.year, pillars.month, pillars.day, pillars.hour}) {
        result.append(packed);
    }
    return result;
}

}  // namespace

void register_calendar_class(py::module_& m) {
    py::class_<ChineseCalendarContext, ContextPtr> calendar_class(
        m, "ChineseCalendar",
        "The Chinese calendar, read in a zone.\n\n"
        "Months start on the China Standard Time "
        "(UTC+8) date of their new moon; from 1912 "
        "through 1928 on the Beijing mean time "
        "(UTC+7:45:40) date, as the official calendars "
        "of that era reckoned. Before 1912 the modern "
        "rules are extended backwards: the historical "
        "almanacs, computed with older astronomy, "
        "differ in about one month in a hundred.");
    calendar_class
        .def(py::init([](std::int32_t zone_offset_minutes) {
                 return std::make_shared<ChineseCalendarContext>(zone_offset_minutes);
             }),
             py::arg("zone_offset_minutes") = chinese_calendar::kDefaultZoneOffsetMinutes)
        .def_property_readonly("zone_offset_minutes", &ChineseCalendarContext::zone_offset_minutes)
        .def("lunar_date", &lunar_date, py::arg("year"), py::arg("month"), py::arg("day"),
             "The lunar date of a civil date: year, month, day, is_leap and month_days.")
        .def("solar_terms", &solar_terms, py::arg("year"),
             "The 24 solar terms whose China Standard Time date falls in a civil year, in time "
             "order, as (term index from xiaohan, instant).")
        .def("four_pillars", &four_pillars, py::arg("instant"), py::arg("local_time"),
             py::arg("rat_hour_mode") = 0,
             "The year, month, day and hour pillars of a birth, each packed as 16 * stem + "
             "branch.");
    const py::object descriptor = py::reinterpret_steal<py::object>(PyDescr_NewMethod(
        reinterpret_cast<PyTypeObject*>(calendar_class.ptr()), &context_capsule_method));
    if (!descriptor) throw py::error_already_set();
    calendar_class.attr("_core_context_capsule") = descriptor;
}

}  // namespace vorlix::bindings
