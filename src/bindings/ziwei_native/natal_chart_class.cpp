// NativeZiweiChart: a natal chart with its positions, palaces, brightness and transforms.

#include <pybind11/pybind11.h>

#include "bindings/ziwei_native/chart_objects.hpp"
#include "bindings/ziwei_native/chart_record.hpp"
#include "bindings/ziwei_native/check_status.hpp"
#include "bindings/ziwei_native/edit_request_dict.hpp"
#include "bindings/ziwei_native/fast_method.hpp"
#include "bindings/ziwei_native/flow_access.hpp"
#include "bindings/ziwei_native/registration.hpp"
#include "bindings/ziwei_native/result_dicts.hpp"
#include "engine/casting/chart_edits.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

// A chart with a base is treated as edited, and its base is the original; a chart with no base is
// its own original.
const NatalChart& original_of(const NatalChart& chart) { return chart.base ? *chart.base : chart; }

// The edit input in effect: each override when set, else the original chart's value.
EditInput effective_edit_input(const NatalChart& chart) {
    const NatalChart& original = original_of(chart);
    // -1 marks a field with no override; e.g. edit.month -1 gives the original's effective lunar
    // month, while edit.month 5 gives 5.
    const auto pick = [](std::int32_t override_value, int original_value) {
        return override_value == -1 ? original_value : override_value;
    };
    EditInput input;
    input.year_stem = pick(chart.edit.year_stem, original.input.lunar_pillars[kYearPillar].stem);
    input.year_branch =
        pick(chart.edit.year_branch, original.input.lunar_pillars[kYearPillar].branch);
    input.month = pick(chart.edit.month, original.facts.effective_lunar_month);
    input.day = pick(chart.edit.day, original.facts.lunar.lunar_day);
    input.hour_branch =
        pick(chart.edit.hour_branch, original.input.lunar_pillars[kHourPillar].branch);
    return input;
}

py::dict placement(const NatalChartObject& self) {
    py::dict result;
    result["input"] = edit_input_dict(effective_edit_input(*self.chart));
    result["overrides"] = overrides_dict(self.chart->edit, self.update_bureau_request);
    result["life_palace_shift"] = self.chart->edit.life_palace_shift;
    return result;
}

// A flat list: each solar pillar's stem and branch, then each lunar pillar's, then bureau, ziwei,
// tianfu, then the palace branches in order.
py::list anchors(const NatalChartObject& self) {
    const ChartInput& input = self.chart->input;
    py::list values;
    for (const Pillar& p : input.solar_pillars) {
        values.append(p.stem);
        values.append(p.branch);
    }
    for (const Pillar& p : input.lunar_pillars) {
        values.append(p.stem);
        values.append(p.branch);
    }
    values.append(input.bureau);
    values.append(input.ziwei);
    values.append(input.tianfu);
    for (const Branch b : input.palace_branches) values.append(b);
    return values;
}

py::dict summary(const NatalChartObject& self) {
    const NatalChart& chart = *self.chart;
    py::dict result;
    result["gender"] = chart.gender;
    result["bureau"] = chart.input.bureau;
    result["body_palace"] = chart.body;
    result["life_master"] = chart.life_master;
    result["body_master"] = chart.body_master;
    result["transforms"] = transforms_dict(chart.year_transforms);
    py::list stems;
    for (const Stem s : chart.palace_stems) stems.append(s);
    result["palace_stems"] = stems;
    return result;
}

// Branch of a star (0..11), or -1 for a star beyond the chart or on no branch.
int star_branch(const NatalChartObject& self, std::uint16_t star) {
    // Recomputes every star's branch on each call, so a caller asking about many stars pays once
    // per star.
    std::vector<std::uint8_t> branches;
    check_status(star_branches(*self.chart, &branches), "ZiweiChart.star_position");
    if (star >= branches.size() || branches[star] == kNoBranch) return -1;
    return branches[star];
}

int star_palace(const NatalChartObject& self, std::uint16_t star) {
    const int branch = star_branch(self, star);
    if (branch < 0) return -1;
    // Linear search of the twelve palace branches; -1 when no palace holds the star's branch.
    for (int palace = 0; palace < 12; ++palace) {
        if (self.chart->input.palace_branches[palace] == branch) return palace;
    }
    return -1;
}

int brightness(const NatalChartObject& self, std::uint16_t star) {
    const int branch = star_branch(self, star);
    // A star on no branch gives -1 without consulting the ruleset.
    if (branch < 0) return -1;
    std::int8_t value = -1;
    check_status(brightness_at(self.context->ruleset(), star, static_cast<Branch>(branch), &value),
                 "ZiweiChart.brightness");
    return value;
}

py::list palace_stars(const NatalChartObject& self, std::uint8_t branch) {
    // Branch values above 11 raise here, before palace_stars is indexed.
    if (branch > 11) throw py::value_error("branch must be from 0 through 11");
    return star_list(self.chart->palace_stars[branch]);
}

// A new chart object holding the edited chart, with the old one's context and options and no
// flow layers; the old object is left as it was.
NatalChartObject edited(const NatalChartObject& self, std::int32_t update_bureau_request,
                        std::shared_ptr<const NatalChart> chart) {
    // flows are not copied, so the new object starts with no flow layers.
    NatalChartObject result;
    result.context = self.context;
    result.options = self.options;
    result.update_bureau_request = update_bureau_request;
    result.chart = std::move(chart);
    return result;
}

NatalChartObject modify(const NatalChartObject& self, const py::dict& overrides) {
    // The overrides are parsed before a chart is allocated, so a bad dict fails before any chart
    // work.
    const EditRequest request = edit_request_from_dict(overrides);
    const BirthOptions& options = self.options;
    auto chart = new_chart_record<NatalChart>();
    check_status(modify_natal(self.chart, request, options.wu_hu_dun_boundary,
                              options.sihua_boundary, options.body_master_boundary,
                              options.chart_mode, self.context->ruleset(), chart.get()),
                 "ZiweiChart.modify");
    // An update_bureau of -1 in the request keeps the previous request; any other value replaces
    // it.
    const std::int32_t update_bureau =
        request.update_bureau != -1 ? request.update_bureau : self.update_bureau_request;
    return edited(self, update_bureau, std::move(chart));
}

NatalChartObject shift_life_palace(const NatalChartObject& self, std::int32_t shift) {
    auto chart = new_chart_record<NatalChart>();
    check_status(shift_natal(self.chart, shift, chart.get()), "ZiweiChart.shift_life_palace");
    return edited(self, self.update_bureau_request, std::move(chart));
}

NatalChartObject reset(const NatalChartObject& self) {
    auto chart = new_chart_record<NatalChart>();
    check_status(reset_natal(self.chart, chart.get()), "ZiweiChart.reset");
    // Resetting also clears the stored update-bureau request to -1.
    return edited(self, -1, std::move(chart));
}

bool chart_has_transform(const NatalChartObject& self, std::uint16_t star, std::int32_t mark) {
    // Marks 0 through 11 are accepted; anything else raises ValueError before the chart is
    // consulted.
    if (mark < 0 || mark > 11) throw py::value_error("invalid Ziwei transform mark");
    return has_transform(*self.chart, mark, star);
}

}  // namespace

void register_natal_chart(py::module_& m) {
    py::class_<NatalChartObject, std::shared_ptr<NatalChartObject>> chart_class(m,
                                                                                "NativeZiweiChart");
    chart_class.def("modify", &modify)
        .def("shift_life_palace", &shift_life_palace)
        .def("reset", &reset)
        .def("placement", &placement)
        .def("omitted_placements",
             [](const NatalChartObject& self) {
                 return omitted_list(self.chart->omitted_placements);
             })
        .def("anchors", &anchors)
        .def("summary", &summary)
        .def("star_position", &star_branch)
        .def("star_palace", &star_palace)
        .def("brightness", &brightness)
        .def("palace_stars", &palace_stars)
        .def("transform_mask", [](const NatalChartObject& self,
                                  std::uint16_t star) { return transform_mask(*self.chart, star); })
        .def("has_transform", &chart_has_transform);
    // The flow methods go on the same class after the natal methods.
    register_flow_methods(chart_class);
    install_plain_dealloc<NatalChartObject>(chart_class);
}

}  // namespace vorlix::ziwei::bindings
