/*
 * Builds a natal chart from an instant and a local time through a Python calendar object. The
 * registered method converts its arguments through pybind11. The fast entry accepts only exact
 * types and otherwise returns kNotHandled. Both end in chart_from_moment, which checks the clock
 * and gender, runs the engine inside run_with_calendar, and returns the chart object with the
 * bridge value.
 */
#include "bindings/ziwei_native/chart_from_moment.hpp"

#include <pybind11/stl.h>

#include <array>
#include <limits>

#include "bindings/ziwei_native/birth_option_list.hpp"
#include "bindings/ziwei_native/chart_objects.hpp"
#include "bindings/ziwei_native/chart_record.hpp"
#include "bindings/ziwei_native/clock_mode.hpp"
#include "bindings/ziwei_native/fast_method.hpp"
#include "bindings/ziwei_native/run_with_calendar.hpp"
#include "engine/moments/birth_from_instant.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

namespace {

py::tuple chart_from_moment(const std::shared_ptr<ZiweiContext>& context,
                            const py::handle& calendar, const vorlix::SplitJulianDate& instant_utc,
                            const vorlix::CalendarDateTime& virtual_time, std::int32_t clock_mode,
                            double clock_value, std::int32_t gender, const BirthOptions& options) {
    // The clock is checked before the gender, so a bad clock mode is the error reported even when
    // the gender is also bad.
    const ClockSpec clock = clock_from_arguments(clock_mode, clock_value);
    if (gender != 0 && gender != 1) throw py::value_error("invalid gender");
    auto chart = new_chart_record<NatalChart>();
    const std::uint32_t bridge_value =
        run_with_calendar(calendar, "Ziwei create chart", [&](const CalendarLink& link) {
            return create_chart_from_instant(link, instant_utc, virtual_time, clock,
                                             static_cast<std::uint8_t>(gender), options,
                                             context->ruleset(), chart.get(), nullptr);
        });
    // The new object carries the options used, no merged update_bureau request (-1) and no flow
    // layers.
    auto object = new_chart_object(NatalChartObject{context, options, -1, std::move(chart)});
    // Stealing takes over the reference new_bound_object hands back, so the tuple holds the object
    // without an extra count.
    return py::make_tuple(py::reinterpret_steal<py::object>(new_bound_object(std::move(object))),
                          bridge_value);
}

}  // namespace

py::tuple create_chart_calendar(const std::shared_ptr<ZiweiContext>& context,
                                const py::object& calendar,
                                const vorlix::SplitJulianDate& instant_utc,
                                const vorlix::CalendarDateTime& virtual_time,
                                std::int32_t clock_mode, double clock_value, std::int32_t gender,
                                const std::vector<std::int32_t>& birth_options) {
    return chart_from_moment(context, calendar, instant_utc, virtual_time, clock_mode, clock_value,
                             gender, birth_options_from_list(birth_options));
}

// Reads args[1] and args[2] unguarded, so the caller must check the count first, as the fast entry
// does with nargs == 7 before calling.
bool exact_chart_call(PyObject* self, PyObject* const* args, ExactChartCall* call) {
    static PyTypeObject* const context_type = detail::bound_type<ZiweiContext>();
    static PyTypeObject* const instant_type = detail::bound_type<vorlix::SplitJulianDate>();
    static PyTypeObject* const local_type = detail::bound_type<vorlix::CalendarDateTime>();
    void** context = detail::exact_instance(self, context_type);
    void** instant = detail::exact_instance(args[1], instant_type);
    void** local = detail::exact_instance(args[2], local_type);
    if (context == nullptr || instant == nullptr || local == nullptr) return false;
    call->context = &detail::holder_of<std::shared_ptr<ZiweiContext>>(context);
    call->instant = static_cast<const vorlix::SplitJulianDate*>(instant[0]);
    call->local = static_cast<const vorlix::CalendarDateTime*>(local[0]);
    return true;
}

PyObject* create_chart_calendar_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    ExactChartCall call;
    if (nargs != 7 || !exact_chart_call(self, args, &call)) return kNotHandled;
    // Limits of int32, so the later narrowing casts are exact.
    constexpr long kLow = std::numeric_limits<std::int32_t>::min();
    constexpr long kHigh = std::numeric_limits<std::int32_t>::max();
    long clock_mode = 0;
    long gender = 0;
    PyObject* list = args[6];
    // An int clock value, a tuple of options, or a list of another length is left to the
    // registered method, which converts or refuses it.
    if (!detail::exact_int(args[3], kLow, kHigh, &clock_mode) || !PyFloat_CheckExact(args[4]) ||
        !detail::exact_int(args[5], kLow, kHigh, &gender) || !PyList_CheckExact(list) ||
        PyList_GET_SIZE(list) != 6) {
        return kNotHandled;
    }
    std::array<std::int32_t, 6> values{};
    // Every item must be an exact int in range before any work is done; one bad item sends the
    // whole call to the registered method.
    for (std::size_t i = 0; i < values.size(); ++i) {
        long value = 0;
        if (!detail::exact_int(PyList_GET_ITEM(list, static_cast<Py_ssize_t>(i)), kLow, kHigh,
                               &value)) {
            return kNotHandled;
        }
        values[i] = static_cast<std::int32_t>(value);
    }
    const double clock_value = PyFloat_AS_DOUBLE(args[4]);
    return translated([&] {
        // The option values are range-checked first, before chart_from_moment checks the clock and
        // gender, matching the registered method's order of errors.
        const BirthOptions options = birth_options_from_values(values.data(), values.size());
        // release hands the tuple's reference to the caller as the method's result.
        return chart_from_moment(*call.context, args[0], *call.instant, *call.local,
                                 static_cast<std::int32_t>(clock_mode), clock_value,
                                 static_cast<std::int32_t>(gender), options)
            .release()
            .ptr();
    });
}

}  // namespace vorlix::ziwei::bindings
