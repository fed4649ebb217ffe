#include "bindings/ziwei_native/chart_from_moment.hpp"

#include <pybind11/stl.h>

#include "bindings/ziwei_native/birth_option_list.hpp"
#include "bindings/ziwei_native/chart_objects.hpp"
#include "bindings/ziwei_native/clock_mode.hpp"
#include "bindings/ziwei_native/run_with_calendar.hpp"
#include "engine/moments/birth_from_instant.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

py::tuple create_chart_calendar(const std::shared_ptr<ZiweiContext>& context,
                                const py::object& calendar,
                                const vorlix::SplitJulianDate& instant_utc,
                                const vorlix::CalendarDateTime& virtual_time,
                                std::int32_t clock_mode, double clock_value, std::int32_t gender,
                                const std::vector<std::int32_t>& birth_options) {
    const BirthOptions options = birth_options_from_list(birth_options);
    const ClockSpec clock = clock_from_arguments(clock_mode, clock_value);
    if (gender != 0 && gender != 1) throw py::value_error("invalid gender");
    auto chart = std::make_shared<NatalChart>();
    const std::uint32_t bridge_value =
        run_with_calendar(calendar, "Ziwei create chart", [&](const CalendarLink& link) {
            return create_chart_from_instant(link, instant_utc, virtual_time, clock,
                                             static_cast<std::uint8_t>(gender), options,
                                             context->ruleset(), chart.get(), nullptr);
        });
    auto object = std::make_shared<NatalChartObject>(
        NatalChartObject{context, options, -1, std::move(chart)});
    return py::make_tuple(std::move(object), bridge_value);
}

}  // namespace vorlix::ziwei::bindings
