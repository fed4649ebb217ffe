// A chart's data in one call, for the zwds chart model: the natal chart of a moment with all its
// data, the data of an existing chart, the stars of a context, and the five horoscope layers of
// a target moment. Results are tuples of ints and bytes, which the model decodes lazily.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "bindings/ziwei_native/birth_option_list.hpp"
#include "bindings/ziwei_native/chart_objects.hpp"
#include "bindings/ziwei_native/check_status.hpp"
#include "bindings/ziwei_native/clock_mode.hpp"
#include "bindings/ziwei_native/run_with_calendar.hpp"
#include "bindings/zwds_core/registration.hpp"
#include "engine/flows/flow_target.hpp"
#include "engine/moments/birth_from_instant.hpp"
#include "engine/natal/natal_chart.hpp"
#include "rules/compiled_ruleset.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

py::bytes to_bytes(const std::uint8_t* data, std::size_t size) {
    return py::bytes(reinterpret_cast<const char*>(data), size);
}

// Stem and branch of each pillar, year first: eight bytes.
py::bytes pillar_bytes(const FourPillars& pillars) {
    std::array<std::uint8_t, 8> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        out[2 * i] = pillars[i].stem;
        out[2 * i + 1] = pillars[i].branch;
    }
    return to_bytes(out.data(), out.size());
}

py::tuple transforms_tuple(const SihuaRow& row) {
    return py::make_tuple(row[0], row[1], row[2], row[3]);
}

/* The data of a natal chart as one tuple:
 *  0 bytes(12) palace branches, palace 0 (the life palace) first
 *  1 bytes(12) palace stems by branch
 *  2 body palace branch, 3 gender, 4 bureau code, 5 life master, 6 body master (65535 none)
 *  7 (lu, quan, ke, ji) birth-year transform stars
 *  8 bytes(n) branch of each star (255 none)
 *  9 bytes(n) brightness of each star plus one (0 none)
 * 10 bytes(2n) transform mask of each star, native-endian 16-bit
 * 11 bytes(8) solar pillars, 12 bytes(8) lunar pillars
 * 13 (lunar year, month, day, is_leap, effective year, effective month, day count from the jie)
 * 14 (jd1, jd2) birth instant, 15 (year, month, day, hour, minute, second) local time */
py::tuple natal_tuple(const ZiweiContext& context, const NatalChart& chart) {
    std::vector<std::uint8_t> branches;
    check_status(star_branches(chart, &branches), "zwds.chart_data");
    const CompiledRuleset& ruleset = context.ruleset();
    std::vector<std::uint8_t> levels(branches.size(), 0);
    for (std::size_t star = 0; star < branches.size(); ++star) {
        if (branches[star] == kNoBranch) continue;
        std::int8_t level = -1;
        check_status(brightness_at(ruleset, static_cast<StarId>(star), branches[star], &level),
                     "zwds.chart_data");
        levels[star] = static_cast<std::uint8_t>(level + 1);
    }
    std::vector<std::uint16_t> masks(branches.size(), 0);
    for (std::size_t star = 0; star < branches.size(); ++star) {
        masks[star] = transform_mask(chart, static_cast<StarId>(star));
    }
    const BirthFacts& facts = chart.facts;
    const vorlix::CalendarDateTime& local = facts.virtual_time;
    py::tuple lunar =
        py::make_tuple(facts.lunar.lunar_year, facts.lunar.lunar_month, facts.lunar.lunar_day,
                       facts.lunar.lunar_is_leap != 0, facts.effective_lunar_year,
                       facts.effective_lunar_month, facts.solar_day_from_previous_jie);
    return py::make_tuple(
        to_bytes(chart.input.palace_branches.data(), 12), to_bytes(chart.palace_stems.data(), 12),
        chart.body, chart.gender, chart.input.bureau, chart.life_master, chart.body_master,
        transforms_tuple(chart.year_transforms), to_bytes(branches.data(), branches.size()),
        to_bytes(levels.data(), levels.size()),
        py::bytes(reinterpret_cast<const char*>(masks.data()), masks.size() * 2),
        pillar_bytes(chart.input.solar_pillars), pillar_bytes(chart.input.lunar_pillars),
        std::move(lunar), py::make_tuple(facts.instant_utc.jd1, facts.instant_utc.jd2),
        py::make_tuple(local.year, local.month, local.day, local.hour, local.minute, local.second));
}

py::tuple chart_data(const NatalChartObject& chart) {
    return natal_tuple(*chart.context, *chart.chart);
}

// Every star of a context: (keys, categories as bytes, natal flags as bytes), by StarId.
py::tuple star_table(const ZiweiContext& context) {
    const StarRegistry& registry = context.registry();
    py::tuple keys(registry.size());
    std::vector<std::uint8_t> categories(registry.size());
    std::vector<std::uint8_t> natal(registry.size());
    for (std::size_t star = 0; star < registry.size(); ++star) {
        const StarRecord& record = registry.at(static_cast<StarId>(star));
        keys[star] = py::str(record.key);
        categories[star] = static_cast<std::uint8_t>(record.category);
        natal[star] = record.is_natal ? 1 : 0;
    }
    return py::make_tuple(std::move(keys), to_bytes(categories.data(), categories.size()),
                          to_bytes(natal.data(), natal.size()));
}

vorlix::CalendarDateTime civil(const py::tuple& fields) {
    if (fields.size() != 6) throw py::value_error("local time needs six fields");
    return vorlix::CalendarDateTime{fields[0].cast<int>(), fields[1].cast<int>(),
                                    fields[2].cast<int>(), fields[3].cast<int>(),
                                    fields[4].cast<int>(), fields[5].cast<double>()};
}

// The natal chart of a moment through the calendar, with its data: (chart, data tuple).
py::tuple chart_from_moment(const std::shared_ptr<ZiweiContext>& context,
                            const py::object& calendar, double jd1, double jd2,
                            const py::tuple& local_time, std::int32_t clock_mode,
                            double clock_value, std::int32_t gender,
                            const std::vector<std::int32_t>& birth_options) {
    const BirthOptions options = birth_options_from_list(birth_options);
    const ClockSpec clock = clock_from_arguments(clock_mode, clock_value);
    if (gender != 0 && gender != 1) throw py::value_error("invalid gender");
    const vorlix::SplitJulianDate instant{jd1, jd2};
    const vorlix::CalendarDateTime local = civil(local_time);
    auto chart = std::make_shared<NatalChart>();
    run_with_calendar(calendar, "Ziwei create chart", [&](const CalendarLink& link) {
        return create_chart_from_instant(link, instant, local, clock,
                                         static_cast<std::uint8_t>(gender), options,
                                         context->ruleset(), chart.get(), nullptr);
    });
    py::tuple data = natal_tuple(*context, *chart);
    auto object = std::make_shared<NatalChartObject>(
        NatalChartObject{context, options, -1, std::move(chart)});
    return py::make_tuple(std::move(object), std::move(data));
}

py::tuple layer_tuple(const FlowLayer& layer) {
    std::vector<std::uint8_t> branches;
    check_status(flow_star_branches(layer, &branches), "zwds.horoscope_data");
    return py::make_tuple(layer.level, layer.coordinate_stem, layer.coordinate_branch,
                          transforms_tuple(layer.transforms),
                          to_bytes(branches.data(), branches.size()));
}

/* The five layers of a target moment, computed on a copy of the chart (the chart object keeps
 * its own layers): (limits, layers). limits = (effective birth year, effective target year,
 * target month, effective month, month sequence, is leap, target day, hour branch, rat hour
 * segment, decade (index, start age, end age, start year, end year, is childhood, branch,
 * stem), virtual age); layers = five (level, stem, branch, (lu, quan, ke, ji), bytes of flow star branches). */
py::tuple horoscope_data(const NatalChartObject& chart, const py::object& calendar, double jd1,
                         double jd2, const py::tuple& local_time, std::int32_t clock_mode,
                         double clock_value, std::int32_t month_basis, std::int32_t rat_hour_mode,
                         std::int32_t childhood_mode, std::int32_t month_count_mode,
                         std::int32_t age_divide, std::int32_t flow_star_branch) {
    FlowOptions options;
    options.month_basis = static_cast<std::uint8_t>(month_basis);
    options.rat_hour_mode = rat_hour_mode;
    options.childhood_mode = static_cast<std::uint8_t>(childhood_mode);
    options.month_count_mode = static_cast<std::uint8_t>(month_count_mode);
    if (month_basis < 0 || month_basis > 1 || childhood_mode < 0 || childhood_mode > 1 ||
        month_count_mode < 0 || month_count_mode > 1 || !flow_options_in_range(options)) {
        throw py::value_error("invalid Ziwei flow options");
    }
    if (age_divide < 0 || age_divide > 1 || flow_star_branch < 0 || flow_star_branch > 1) {
        throw py::value_error("invalid Ziwei flow settings");
    }
    FlowSettings settings;
    settings.age_divide = static_cast<std::uint8_t>(age_divide);
    settings.flow_star_branch = static_cast<std::uint8_t>(flow_star_branch);
    const ClockSpec clock = clock_from_arguments(clock_mode, clock_value);
    const vorlix::SplitJulianDate instant{jd1, jd2};
    const vorlix::CalendarDateTime local = civil(local_time);
    const BirthRecord record = birth_record_of(chart);
    FlowLayerList layers;
    FlowSummary summary;
    run_with_calendar(calendar, "Ziwei set flow", [&](const CalendarLink& link) {
        return set_flow(link, record, *chart.chart, instant, local, clock, options, settings,
                        kFlowLevelHour,
                        chart.context->ruleset(), &layers, &summary);
    });
    const DecadeRecord& decade = summary.decade;
    py::tuple limits = py::make_tuple(
        summary.effective_birth_year, summary.effective_target_year, summary.target_month,
        summary.month.effective_month, summary.target_month_sequence,
        summary.target_month_is_leap != 0, summary.target_day, summary.target_hour_index,
        summary.target_rat_hour_segment,
        py::make_tuple(decade.index, decade.start_age, decade.end_age, decade.start_year,
                       decade.end_year, decade.is_childhood != 0, decade.coordinate.branch,
                       decade.coordinate.stem),
        summary.small_limit.virtual_age);
    py::tuple layer_data(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) layer_data[i] = layer_tuple(layers[i]);
    return py::make_tuple(std::move(limits), std::move(layer_data));
}

}  // namespace

void register_chart_data(py::module_& m) {
    m.def("chart_data", &chart_data, py::arg("chart"),
          "The data of a natal chart as one tuple of ints and bytes.");
    m.def("chart_from_moment", &chart_from_moment, py::arg("context"), py::arg("calendar"),
          py::arg("jd1"), py::arg("jd2"), py::arg("local_time"), py::arg("clock_mode"),
          py::arg("clock_value"), py::arg("gender"), py::arg("birth_options"),
          "The natal chart of a moment and its data: (NativeZiweiChart, data tuple).");
    m.def("star_table", &star_table, py::arg("context"),
          "Every star of a context: (keys, categories as bytes, natal flags as bytes).");
    m.def(
        "chart_star_table",
        [](const NatalChartObject& chart) { return star_table(*chart.context); }, py::arg("chart"),
        "star_table of the context a natal chart was drawn with.");
    m.def("horoscope_data", &horoscope_data, py::arg("chart"), py::arg("calendar"), py::arg("jd1"),
          py::arg("jd2"), py::arg("local_time"), py::arg("clock_mode"), py::arg("clock_value"),
          py::arg("month_basis"), py::arg("rat_hour_mode"), py::arg("childhood_mode"),
          py::arg("month_count_mode"), py::arg("age_divide") = 0, py::arg("flow_star_branch") = 0,
          "The five flow layers of a target moment on a copy of the chart: (limits, layers).");
    m.def(
        "star_branches",
        [](const NatalChartObject& chart) {
            std::vector<std::uint8_t> branches;
            check_status(star_branches(*chart.chart, &branches), "zwds.star_branches");
            return to_bytes(branches.data(), branches.size());
        },
        py::arg("chart"),
        "The branch of every star of a natal chart as bytes, 0xFF for a star on no branch.");
}

}  // namespace vorlix::ziwei::bindings::core
