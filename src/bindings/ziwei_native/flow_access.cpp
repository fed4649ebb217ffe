#include "bindings/ziwei_native/flow_access.hpp"

#include <cstddef>
#include <limits>

#include "bindings/ziwei_native/check_status.hpp"
#include "bindings/ziwei_native/clock_mode.hpp"
#include "bindings/ziwei_native/result_dicts.hpp"
#include "bindings/ziwei_native/run_with_calendar.hpp"
#include "engine/flows/flow_target.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

constexpr std::size_t kOracleRecordLength = 25;

py::dict limits_dict(const FlowSummary& summary) {
    py::dict result;
    result[interned_key("effective_birth_year")] = summary.effective_birth_year;
    result[interned_key("effective_target_year")] = summary.effective_target_year;
    result[interned_key("target_month")] = summary.target_month;
    result[interned_key("target_effective_month")] = summary.month.effective_month;
    result[interned_key("target_month_sequence")] = summary.target_month_sequence;
    result[interned_key("target_month_name")] = summary.target_month_name;
    result[interned_key("target_palace_month_index")] = summary.month.count_used;
    result[interned_key("target_month_building_branch")] = summary.target_month_building_branch;
    result[interned_key("target_day")] = summary.target_day;
    result[interned_key("target_hour_index")] = summary.target_hour_index;
    result[interned_key("target_rat_hour_segment")] = summary.target_rat_hour_segment;
    result[interned_key("target_month_is_leap")] = summary.target_month_is_leap != 0;
    const DecadeRecord& decade = summary.decade;
    py::dict decade_dict;
    decade_dict[interned_key("index")] = decade.index;
    decade_dict[interned_key("start_age")] = decade.start_age;
    decade_dict[interned_key("end_age")] = decade.end_age;
    decade_dict[interned_key("start_year")] = decade.start_year;
    decade_dict[interned_key("end_year")] = decade.end_year;
    decade_dict[interned_key("is_childhood")] = decade.is_childhood != 0;
    decade_dict[interned_key("life_palace")] = decade.coordinate.branch;
    result[interned_key("decade")] = decade_dict;
    py::dict small;
    small[interned_key("virtual_age")] = summary.small_limit.virtual_age;
    small[interned_key("stem")] = summary.small_limit.stem;
    small[interned_key("branch")] = summary.small_limit.branch;
    result[interned_key("small_limit")] = small;
    return result;
}

const FlowLayer& layer_at(const NatalChartObject& self, std::int32_t layer) {
    if (layer < 0 || static_cast<std::size_t>(layer) >= self.flows.size()) {
        throw py::index_error("flow layer is not present");
    }
    return self.flows[static_cast<std::size_t>(layer)];
}

// The 25 values of an oracle record; ValueError for anything else.
std::vector<std::int32_t> oracle_record(const py::object& record) {
    const auto invalid = [] { return py::value_error("invalid limit oracle record"); };
    if (!py::isinstance<py::sequence>(record) || py::isinstance<py::str>(record) ||
        py::isinstance<py::bytes>(record)) {
        throw invalid();
    }
    const auto items = py::reinterpret_borrow<py::sequence>(record);
    if (items.size() != kOracleRecordLength) throw invalid();
    std::vector<std::int32_t> values;
    values.reserve(kOracleRecordLength);
    for (const py::handle item : items) {
        if (!py::isinstance<py::int_>(item)) throw invalid();
        const long long value = PyLong_AsLongLong(item.ptr());
        if (value == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            throw invalid();
        }
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            throw invalid();
        }
        values.push_back(static_cast<std::int32_t>(value));
    }
    return values;
}

// A pillar byte from a record value; values beyond a byte become 0xFF, which no check accepts.
std::uint8_t pillar_byte(std::int32_t value) {
    return value >= 0 && value <= 0xFF ? static_cast<std::uint8_t>(value) : 0xFF;
}

void truncate_flow_method(NatalChartObject& self, std::int32_t first_removed_level) {
    if (first_removed_level < 0 || first_removed_level > kFlowLevelHour) {
        throw py::value_error("first_removed_level must be a ZiweiFlowLevel");
    }
    check_status(truncate_flow(&self.flows, first_removed_level), "ZiweiChart.truncate_flow");
}

int flow_star_position(const NatalChartObject& self, std::int32_t layer, std::uint16_t star) {
    const FlowLayer& flow = layer_at(self, layer);
    std::vector<std::uint8_t> branches;
    check_status(flow_star_branches(flow, &branches), "ZiweiChart.flow_star_position");
    if (star >= branches.size() || branches[star] == kNoBranch) return -1;
    return branches[star];
}

py::dict flow_layer_summary(const NatalChartObject& self, std::int32_t layer) {
    const FlowLayer& flow = layer_at(self, layer);
    py::dict result;
    result["level"] = flow.level;
    result["life_palace"] = flow.life_palace;
    result["coordinate_stem"] = flow.coordinate_stem;
    result["coordinate_branch"] = flow.coordinate_branch;
    result["transforms"] = transforms_dict(flow.transforms);
    return result;
}

py::list flow_palace_stars(const NatalChartObject& self, std::int32_t layer, std::uint8_t branch) {
    const FlowLayer& flow = layer_at(self, layer);
    if (branch > 11) throw py::value_error("branch must be from 0 through 11");
    return star_list(flow.palace_stars[branch]);
}

}  // namespace

py::tuple set_flow_calendar(NatalChartObject& self, const py::object& calendar,
                            const vorlix::SplitJulianDate& instant_utc,
                            const vorlix::CalendarDateTime& virtual_time, std::int32_t clock_mode,
                            double clock_value, std::int32_t month_basis,
                            std::int32_t rat_hour_mode, std::int32_t childhood_mode,
                            std::int32_t month_count_mode, std::int32_t deepest_level) {
    const auto binary = [](std::int32_t v) { return v == 0 || v == 1; };
    if (!binary(month_basis) || rat_hour_mode < 0 || rat_hour_mode > 2 || !binary(childhood_mode) ||
        !binary(month_count_mode) || deepest_level < 0 || deepest_level > kFlowLevelHour) {
        throw py::value_error("invalid Ziwei flow options");
    }
    const ClockSpec clock = clock_from_arguments(clock_mode, clock_value);
    FlowOptions options;
    options.month_basis = static_cast<std::uint8_t>(month_basis);
    options.rat_hour_mode = rat_hour_mode;
    options.childhood_mode = static_cast<std::uint8_t>(childhood_mode);
    options.month_count_mode = static_cast<std::uint8_t>(month_count_mode);

    const std::shared_ptr<const NatalChart> chart = self.chart;
    const BirthRecord record = birth_record_of(self);
    FlowLayerList working;  // set_flow replaces the layers; self.flows changes only on success
    FlowSummary summary;
    const std::uint32_t bridge_value =
        run_with_calendar(calendar, "Ziwei set flow", [&](const CalendarLink& link) {
            return set_flow(link, record, *chart, instant_utc, virtual_time, clock, options,
                            deepest_level, self.context->ruleset(), &working, &summary);
        });
    self.flows = std::move(working);
    return py::make_tuple(limits_dict(summary), bridge_value);
}

py::dict oracle_limits(NatalChartObject& self, const py::object& record) {
    const std::vector<std::int32_t> r = oracle_record(record);
    const NatalChart& chart = *self.chart;
    FlowSummary summary;
    summary.effective_birth_year = r[1];
    summary.effective_target_year = r[2];
    summary.target_month = pillar_byte(r[13]);
    summary.target_month_sequence = pillar_byte(r[14]);
    summary.target_day = pillar_byte(r[18]);
    summary.target_hour_index = pillar_byte(r[22]);
    summary.target_month_is_leap = r[15] != 0 ? 1 : 0;

    check_status(decade_for_year(chart, r[1], r[2], 0, &summary.decade), "oracle decade");
    const std::int64_t age = std::int64_t{r[2]} - r[1] + 1;
    const std::int32_t virtual_age = age >= 1 && age <= std::numeric_limits<std::int32_t>::max()
                                         ? static_cast<std::int32_t>(age)
                                         : 0;
    check_status(small_limit(chart, chart.input.solar_pillars[kYearPillar].branch, virtual_age,
                             &summary.small_limit),
                 "oracle small limit");
    check_status(flow_year(chart, r[2], &summary.year), "oracle year");
    check_status(flow_month_jie(chart, r[2], r[13], r[14], r[15] != 0 ? 1 : 0,
                                chart.facts.effective_lunar_month,
                                chart.input.solar_pillars[kHourPillar].branch, &summary.month),
                 "oracle month");
    check_status(flow_day(chart, summary.month, r[18], r[19], &summary.day), "oracle day");
    const Pillar hour{pillar_byte(r[23]), pillar_byte(r[22])};
    // The record carries no rat-hour mode: a zi hour counts as the zi hour of mode 0.
    summary.target_rat_hour_segment = rat_hour_segment(hour.branch, 0, 0);
    check_status(
        flow_hour(chart, summary.day, hour, summary.target_rat_hour_segment, &summary.hour),
        "oracle hour");

    FlowLayerList layers;
    check_status(
        build_flow_layers(chart, summary, kFlowLevelHour, self.context->ruleset(), &layers),
        "oracle layer");
    self.flows = std::move(layers);
    return limits_dict(summary);
}

void register_flow_methods(py::class_<NatalChartObject, std::shared_ptr<NatalChartObject>>& c) {
    c.def("set_flow_calendar", &set_flow_calendar)
        .def("_oracle_limits", &oracle_limits)
        .def("truncate_flow", &truncate_flow_method)
        .def_property_readonly("flow_layer_count",
                               [](const NatalChartObject& self) { return self.flows.size(); })
        .def("flow_star_position", &flow_star_position)
        .def("flow_layer_summary", &flow_layer_summary)
        .def("flow_palace_stars", &flow_palace_stars);
}

}  // namespace vorlix::ziwei::bindings
