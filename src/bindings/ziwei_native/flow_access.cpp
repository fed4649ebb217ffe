/*
 * Gives the chart object its flow methods: building flow layers for a target moment, rebuilding
 * them from an explicit record, shortening them, and reading them. set_flow_calendar checks its
 * options, runs set_flow through the calendar into a local layer list, and only then replaces
 * self.flows. oracle_limits computes decade, small limit, year, month, day and hour in turn, each
 * later step using earlier results, then builds the layers down to the hour level. The read
 * methods reach a layer through layer_at, and both setters report through limits_dict. limits_dict
 * uses the shared limits_shapes, which exists only after register_flow_methods has run.
 */
#include "bindings/ziwei_native/flow_access.hpp"

#include <cstddef>
#include <iterator>
#include <limits>

#include "bindings/ziwei_native/check_status.hpp"
#include "bindings/ziwei_native/clock_mode.hpp"
#include "bindings/ziwei_native/dict_shape.hpp"
#include "bindings/ziwei_native/fast_method.hpp"
#include "bindings/ziwei_native/result_dicts.hpp"
#include "bindings/ziwei_native/run_with_calendar.hpp"
#include "engine/flows/flow_target.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

// Required length of an oracle record; oracle_limits reads only indices 1, 2, 13, 14, 15, 18, 19,
// 22 and 23, so the other values only count toward the length.
constexpr std::size_t kOracleRecordLength = 25;

// The shapes of the limits dict and of the two dicts inside it, made when the flow methods are
// registered and kept for the process.
struct LimitsShapes {
    // The values limits_dict passes to make follow this key order: target_effective_month takes
    // month.effective_month and target_palace_month_index takes month.count_used.
    DictShape limits{"effective_birth_year",
                     "effective_target_year",
                     "target_month",
                     "target_effective_month",
                     "target_month_sequence",
                     "target_month_name",
                     "target_palace_month_index",
                     "target_month_building_branch",
                     "target_day",
                     "target_hour_index",
                     "target_rat_hour_segment",
                     "target_month_is_leap",
                     "decade",
                     "small_limit"};
    // life_palace is filled from the decade's coordinate branch.
    DictShape decade{"index",    "start_age",    "end_age",    "start_year",
                     "end_year", "is_childhood", "life_palace"};
    DictShape small_limit{"virtual_age", "stem", "branch"};
};
// Null until register_flow_methods allocates it. limits_dict dereferences it without a check, so
// registration must come before any flow call.
const LimitsShapes* limits_shapes = nullptr;

// Builds the inner decade and small-limit dicts first, then the outer dict holding them; the
// integer flags is_childhood and target_month_is_leap become Python bools by comparison with zero.
py::dict limits_dict(const FlowSummary& summary) {
    const LimitsShapes& shapes = *limits_shapes;
    const DecadeRecord& decade = summary.decade;
    const py::dict decade_dict = shapes.decade.make({
        py::int_(decade.index),
        py::int_(decade.start_age),
        py::int_(decade.end_age),
        py::int_(decade.start_year),
        py::int_(decade.end_year),
        py::bool_(decade.is_childhood != 0),
        py::int_(decade.coordinate.branch),
    });
    const py::dict small_dict = shapes.small_limit.make({
        py::int_(summary.small_limit.virtual_age),
        py::int_(summary.small_limit.stem),
        py::int_(summary.small_limit.branch),
    });
    return shapes.limits.make({
        py::int_(summary.effective_birth_year),
        py::int_(summary.effective_target_year),
        py::int_(summary.target_month),
        py::int_(summary.month.effective_month),
        py::int_(summary.target_month_sequence),
        py::int_(summary.target_month_name),
        py::int_(summary.month.count_used),
        py::int_(summary.target_month_building_branch),
        py::int_(summary.target_day),
        py::int_(summary.target_hour_index),
        py::int_(summary.target_rat_hour_segment),
        py::bool_(summary.target_month_is_leap != 0),
        decade_dict,
        small_dict,
    });
}

// Negative layers raise IndexError here instead of counting from the end as Python indexing would.
const FlowLayer& layer_at(const NatalChartObject& self, std::int32_t layer) {
    if (layer < 0 || static_cast<std::size_t>(layer) >= self.flows.size()) {
        throw py::index_error("flow layer is not present");
    }
    return self.flows[static_cast<std::size_t>(layer)];
}

// The 25 values of an oracle record; ValueError for anything else.
std::vector<std::int32_t> oracle_record(const py::object& record) {
    // Builds a fresh exception for each throw, so every rejection carries the same message.
    const auto invalid = [] { return py::value_error("invalid limit oracle record"); };
    // str and bytes are Python sequences, so without this a 25-character string would pass the
    // sequence check.
    if (!py::isinstance<py::sequence>(record) || py::isinstance<py::str>(record) ||
        py::isinstance<py::bytes>(record)) {
        throw invalid();
    }
    const auto items = py::reinterpret_borrow<py::sequence>(record);
    if (items.size() != kOracleRecordLength) throw invalid();
    std::vector<std::int32_t> values;
    values.reserve(kOracleRecordLength);
    // True and False pass the int check because bool subclasses int; they are read as 1 and 0.
    for (const py::handle item : items) {
        if (!py::isinstance<py::int_>(item)) throw invalid();
        // -1 is a valid value, so failure is detected through PyErr_Occurred. An int beyond long
        // long sets OverflowError, which is cleared and replaced by the ValueError.
        const long long value = PyLong_AsLongLong(item.ptr());
        if (value == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            throw invalid();
        }
        // Catches values that fit long long but not int32, e.g. 2**31.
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
    // For example 12 stays 12, while 300 and -1 both become 0xFF.
    return value >= 0 && value <= 0xFF ? static_cast<std::uint8_t>(value) : 0xFF;
}

void truncate_flow_method(NatalChartObject& self, std::int32_t first_removed_level) {
    // Levels 0 through kFlowLevelHour are accepted.
    if (first_removed_level < 0 || first_removed_level > kFlowLevelHour) {
        throw py::value_error("first_removed_level must be a ZiweiFlowLevel");
    }
    check_status(truncate_flow(&self.flows, first_removed_level), "ZiweiChart.truncate_flow");
}

// Recomputes the branches of every star in the layer on each call; -1 for a star index past the
// list or a star on no branch.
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
    // The layer is checked before the branch, so a bad layer gives IndexError even when the branch
    // is also out of range.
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
    // Accepts exactly 0 or 1.
    const auto binary = [](std::int32_t v) { return v == 0 || v == 1; };
    // These checks run before the clock is parsed, which gives the documented error order: option
    // errors come before clock-mode errors.
    if (!binary(month_basis) || rat_hour_mode < 0 || rat_hour_mode > 2 || !binary(childhood_mode) ||
        !binary(month_count_mode) || deepest_level < 0 || deepest_level > kFlowLevelHour) {
        throw py::value_error("invalid Ziwei flow options");
    }
    const ClockSpec clock = clock_from_arguments(clock_mode, clock_value);
    // deepest_level is not part of FlowOptions; it is passed to set_flow separately.
    FlowOptions options;
    options.month_basis = static_cast<std::uint8_t>(month_basis);
    options.rat_hour_mode = rat_hour_mode;
    options.childhood_mode = static_cast<std::uint8_t>(childhood_mode);
    options.month_count_mode = static_cast<std::uint8_t>(month_count_mode);

    // This local shared_ptr holds its own reference, so the chart stays alive for the whole
    // calendar call.
    const std::shared_ptr<const NatalChart> chart = self.chart;
    const BirthRecord record = birth_record_of(self);
    FlowLayerList working;  // set_flow replaces the layers; self.flows changes only on success
    FlowSummary summary;
    const std::uint32_t bridge_value =
        run_with_calendar(calendar, "Ziwei set flow", [&](const CalendarLink& link) {
            return set_flow(link, record, *chart, instant_utc, virtual_time, clock, options,
                            deepest_level, self.context->ruleset(), &working, &summary);
        });
    // A throw from run_with_calendar or set_flow skips this move, which is what leaves the old
    // layers in place on failure.
    self.flows = std::move(working);
    return py::make_tuple(limits_dict(summary), bridge_value);
}

namespace {

// set_flow_calendar's common call: positional, the chart, instant and local time of exactly
// their classes, exact ints and an exact float; everything else goes to the registered method.
PyObject* set_flow_calendar_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    // Looked up on the first call and kept for the process.
    static PyTypeObject* const chart_type = detail::bound_type<NatalChartObject>();
    static PyTypeObject* const instant_type = detail::bound_type<vorlix::SplitJulianDate>();
    static PyTypeObject* const local_type = detail::bound_type<vorlix::CalendarDateTime>();
    // Ten positional arguments besides self: calendar, instant, local time, clock_mode,
    // clock_value, then month_basis, rat_hour_mode, childhood_mode, month_count_mode and
    // deepest_level.
    if (nargs != 10) return kNotHandled;
    void** chart = detail::exact_instance(self, chart_type);
    void** instant = detail::exact_instance(args[1], instant_type);
    void** local = detail::exact_instance(args[2], local_type);
    // Only an exact float is accepted for clock_value, so an int such as 0 falls back to the
    // registered method.
    if (chart == nullptr || instant == nullptr || local == nullptr ||
        !PyFloat_CheckExact(args[4])) {
        return kNotHandled;
    }
    constexpr long kLow = std::numeric_limits<std::int32_t>::min();
    constexpr long kHigh = std::numeric_limits<std::int32_t>::max();
    // clock_mode and the five option ints; values[0] is clock_mode and values[1] through values[5]
    // keep their argument order.
    constexpr Py_ssize_t kIntArguments[] = {3, 5, 6, 7, 8, 9};
    std::int32_t values[std::size(kIntArguments)] = {};
    for (std::size_t i = 0; i < std::size(kIntArguments); ++i) {
        long value = 0;
        // An int outside int32 or of a subclass falls back, leaving its error to the registered
        // method.
        if (!detail::exact_int(args[kIntArguments[i]], kLow, kHigh, &value)) return kNotHandled;
        values[i] = static_cast<std::int32_t>(value);
    }
    const double clock_value = PyFloat_AS_DOUBLE(args[4]);
    // release hands the tuple's reference to the caller instead of dropping it when the py::tuple
    // goes away.
    return translated([&] {
        return set_flow_calendar(*static_cast<NatalChartObject*>(chart[0]),
                                 py::reinterpret_borrow<py::object>(args[0]),
                                 *static_cast<const vorlix::SplitJulianDate*>(instant[0]),
                                 *static_cast<const vorlix::CalendarDateTime*>(local[0]),
                                 values[0], clock_value, values[1], values[2], values[3],
                                 values[4], values[5])
            .release()
            .ptr();
    });
}

}  // namespace

py::dict oracle_limits(NatalChartObject& self, const py::object& record) {
    const std::vector<std::int32_t> r = oracle_record(record);
    const NatalChart& chart = *self.chart;
    FlowSummary summary;
    // Years are taken as given, while month, sequence, day and hour pass through pillar_byte, so
    // out-of-range values become 0xFF.
    summary.effective_birth_year = r[1];
    summary.effective_target_year = r[2];
    summary.target_month = pillar_byte(r[13]);
    summary.target_month_sequence = pillar_byte(r[14]);
    summary.target_day = pillar_byte(r[18]);
    summary.target_hour_index = pillar_byte(r[22]);
    summary.target_month_is_leap = r[15] != 0 ? 1 : 0;

    // First step; nothing has been written to self yet, so a failure here or later leaves the
    // chart's flows unchanged.
    check_status(decade_for_year(chart, r[1], r[2], 0, &summary.decade), "oracle decade");
    // Computed in 64 bits so extreme years cannot overflow; e.g. birth 1990 and target 2024 give
    // 35. An age below 1 or above int32 becomes 0.
    const std::int64_t age = std::int64_t{r[2]} - r[1] + 1;
    const std::int32_t virtual_age = age >= 1 && age <= std::numeric_limits<std::int32_t>::max()
                                         ? static_cast<std::int32_t>(age)
                                         : 0;
    // The small limit is counted from the natal solar year branch.
    check_status(small_limit(chart, chart.input.solar_pillars[kYearPillar].branch, virtual_age,
                             &summary.small_limit),
                 "oracle small limit");
    check_status(flow_year(chart, r[2], &summary.year), "oracle year");
    // The month step takes the raw r[13] and r[14], not the pillar_byte values, and normalizes the
    // leap flag to 0 or 1.
    check_status(flow_month_jie(chart, r[2], r[13], r[14], r[15] != 0 ? 1 : 0,
                                chart.facts.effective_lunar_month,
                                chart.input.solar_pillars[kHourPillar].branch, &summary.month),
                 "oracle month");
    // Uses summary.month, so the month step must come first; r[19] is the day stem.
    check_status(flow_day(chart, summary.month, r[18], r[19], &summary.day), "oracle day");
    // Stem from r[23] and branch from r[22].
    const Pillar hour{pillar_byte(r[23]), pillar_byte(r[22])};
    // The record carries no rat-hour mode: a zi hour counts as the zi hour of mode 0.
    summary.target_rat_hour_segment = rat_hour_segment(hour.branch, 0, 0);
    // Depends on the day result and on the rat-hour segment computed just above.
    check_status(
        flow_hour(chart, summary.day, hour, summary.target_rat_hour_segment, &summary.hour),
        "oracle hour");

    // Built locally and moved into self.flows only after build_flow_layers succeeds.
    FlowLayerList layers;
    check_status(
        build_flow_layers(chart, summary, kFlowLevelHour, self.context->ruleset(), &layers),
        "oracle layer");
    self.flows = std::move(layers);
    return limits_dict(summary);
}

void register_flow_methods(py::class_<NatalChartObject, std::shared_ptr<NatalChartObject>>& c) {
    // The null check keeps a second registration from allocating the shapes again.
    if (limits_shapes == nullptr) limits_shapes = new LimitsShapes();
    c.def("set_flow_calendar", &set_flow_calendar)
        .def("_oracle_limits", &oracle_limits)
        .def("truncate_flow", &truncate_flow_method)
        .def_property_readonly("flow_layer_count",
                               [](const NatalChartObject& self) { return self.flows.size(); })
        .def("flow_star_position", &flow_star_position)
        .def("flow_layer_summary", &flow_layer_summary)
        .def("flow_palace_stars", &flow_palace_stars);
    // Puts the exact-type fast path in front of the set_flow_calendar registered above, which
    // handles every call the fast path declines.
    install_fast_method<&set_flow_calendar_fast>(c, "set_flow_calendar");
}

}  // namespace vorlix::ziwei::bindings
