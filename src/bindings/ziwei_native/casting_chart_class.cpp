// NativeCastingChart: a chart drawn without a birth, its summary, positions and edits; and the
// casting method of NativeZiweiContext that draws it.

#include "bindings/ziwei_native/casting_chart_class.hpp"

#include <array>
#include <limits>
#include <memory>

#include "bindings/ziwei_native/chart_record.hpp"
#include "bindings/ziwei_native/check_status.hpp"
#include "bindings/ziwei_native/conversions.hpp"
#include "bindings/ziwei_native/edit_request_dict.hpp"
#include "bindings/ziwei_native/fast_method.hpp"
#include "bindings/ziwei_native/registration.hpp"
#include "bindings/ziwei_native/result_dicts.hpp"
#include "engine/casting/chart_edits.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

// Reads the five inputs by key. A missing key, or a value pybind11 cannot convert to a 32-bit int,
// raises from the read; the ranges are left to the engine.
CastingInput casting_input_from(const py::object& source) {
    const py::dict items(source);  // a dict as it is; anything else through dict()
    const auto item = [&](const char* key) { return py::cast<std::int32_t>(items[key]); };
    CastingInput input;
    input.year_stem = item("year_stem");
    input.year_branch = item("year_branch");
    input.month = item("month");
    input.day = item("day");
    input.hour_branch = item("hour_branch");
    return input;
}

// An edited chart carries its unedited chart in base. An unedited chart has no base and is its own
// original, so summary then reports the same input and bureau under both keys.
const CastingChart& original_of(const CastingChart& chart) {
    return chart.base ? *chart.base : chart;
}

EditInput edit_input_of(const CastingInput& input) {
    return EditInput{input.year_stem, input.year_branch, input.month, input.day, input.hour_branch};
}

py::list branch_list(const std::array<std::uint8_t, 12>& values) {
    py::list result;
    for (const std::uint8_t value : values) result.append(value);
    return result;
}

// The current keys come from this chart and the original_ keys from its unedited base. The
// overrides also take the object's merged update_bureau request, which the chart record does not
// hold.
py::dict summary(const CastingChartObject& self) {
    const CastingChart& chart = *self.chart;
    const CastingChart& original = original_of(chart);
    py::dict result;
    result["input"] = edit_input_dict(edit_input_of(chart.input));
    result["original_input"] = edit_input_dict(edit_input_of(original.input));
    result["overrides"] = overrides_dict(chart.edit, self.update_bureau_request);
    // A negative index is reported as None, and 0 or more as an int.
    result["index"] = chart.index < 0 ? py::object(py::none()) : py::object(py::int_(chart.index));
    result["number"] = py::str(chart.number);
    result["method"] = chart.method;
    result["gender"] = chart.gender;
    result["chart_mode"] = chart.chart_mode;
    result["bureau"] = chart.anchors.bureau;
    result["original_bureau"] = original.anchors.bureau;
    result["body_palace"] = chart.anchors.body;
    result["ziwei"] = chart.anchors.ziwei;
    result["tianfu"] = chart.anchors.tianfu;
    result["life_master"] = chart.life_master;
    result["body_master"] = chart.body_master;
    result["year_transform_stem"] = chart.year_transform_stem;
    result["transforms"] = transforms_dict(chart.year_transforms);
    // Read from the chart's own edit state, not from the object's merged request.
    result["update_bureau"] = py::bool_(chart.edit.update_bureau != 0);
    result["life_palace_shift"] = chart.edit.life_palace_shift;
    result["palace_branches"] = branch_list(chart.anchors.palace_branches);
    result["palace_stems"] = branch_list(chart.anchors.stems_by_branch);
    return result;
}

// Branch of a star (0..11), or -1 for a star beyond the chart or on no branch.
int star_position(const CastingChartObject& self, std::uint16_t star) {
    // Checks the table size first, so a star number past the table reads nothing.
    const auto& branches = self.chart->star_branches;
    if (star >= branches.size() || branches[star] == kNoBranch) return -1;
    return branches[star];
}

// Maps the star's branch back to a palace by scanning the twelve palace branches. A star on branch
// 3, in a chart whose palace_branches[5] is 3, gives palace 5; the result is -1 when the star has
// no branch or no palace holds it.
int star_palace(const CastingChartObject& self, std::uint16_t star) {
    const int branch = star_position(self, star);
    if (branch < 0) return -1;
    for (int palace = 0; palace < 12; ++palace) {
        if (self.chart->anchors.palace_branches[palace] == branch) return palace;
    }
    return -1;
}

int brightness(const CastingChartObject& self, std::uint16_t star) {
    // A star off the chart answers -1 without calling the engine; otherwise an engine failure
    // raises through check_status.
    const int branch = star_position(self, star);
    if (branch < 0) return -1;
    std::int8_t value = -1;
    check_status(brightness_at(self.context->ruleset(), star, static_cast<Branch>(branch), &value),
                 "CastingChart.brightness");
    return value;
}

py::list palace_stars(const CastingChartObject& self, std::int32_t branch) {
    // The argument is a branch, not a palace, and it indexes palace_stars directly, hence the
    // range check.
    if (branch < 0 || branch > 11) throw py::value_error("branch must be from 0 through 11");
    return star_list(self.chart->palace_stars[branch]);
}

// A new chart object holding the edited chart; the old object is left as it was.
CastingChartObject edited(const CastingChartObject& self, std::int32_t update_bureau_request,
                          std::shared_ptr<const CastingChart> chart) {
    // Shares the old object's context and takes the new record; the caller chooses which
    // update_bureau request the new object carries.
    CastingChartObject result;
    result.context = self.context;
    result.update_bureau_request = update_bureau_request;
    result.chart = std::move(chart);
    return result;
}

CastingChartObject modify(const CastingChartObject& self, const py::dict& overrides) {
    const EditRequest request = edit_request_from_dict(overrides);
    // The engine writes the edited chart into a fresh record from the shared current one, so self
    // stays unchanged and both objects remain usable.
    auto chart = new_chart_record<CastingChart>();
    check_status(modify_casting(self.chart, request, self.context->ruleset(), chart.get()),
                 "CastingChart.modify");
    const std::int32_t update_bureau =
        request.update_bureau != -1 ? request.update_bureau : self.update_bureau_request;
    return edited(self, update_bureau, std::move(chart));
}

CastingChartObject shift_life_palace(const CastingChartObject& self, std::int32_t shift) {
    auto chart = new_chart_record<CastingChart>();
    check_status(shift_casting(self.chart, shift, chart.get()), "CastingChart.shift_life_palace");
    return edited(self, self.update_bureau_request, std::move(chart));
}

CastingChartObject reset(const CastingChartObject& self) {
    auto chart = new_chart_record<CastingChart>();
    check_status(reset_casting(self.chart, chart.get()), "CastingChart.reset");
    // Reset clears the merged request to -1, as on a newly cast chart.
    return edited(self, -1, std::move(chart));
}

}  // namespace

CastingChartObject cast_chart(const std::shared_ptr<ZiweiContext>& context, int method,
                              const py::object& source, int gender, int chart_mode, int bureau) {
    // Every option check comes before the method check. Method 7 with gender 2 raises "invalid
    // casting options", and so does method 1 with bureau 2, because an override bureau is accepted
    // only with the explicit method.
    if (gender < 0 || gender > 1 || chart_mode < 0 || chart_mode > 2 || bureau < -1 || bureau > 4 ||
        (bureau != -1 && method != kCastExplicit)) {
        throw py::value_error("invalid casting options");
    }
    const auto gender_byte = static_cast<std::uint8_t>(gender);
    const auto mode_byte = static_cast<std::uint8_t>(chart_mode);
    const CompiledRuleset& ruleset = context->ruleset();
    auto chart = new_chart_record<CastingChart>();
    EngineStatus status = kStatusOk;
    switch (method) {
        case kCastExplicit: {
            // -1 passes no override; 0 to 4 are passed as the override bureau.
            const std::optional<int> override_bureau =
                bureau == -1 ? std::nullopt : std::optional<int>(bureau);
            status = cast_from_input(casting_input_from(source), gender_byte, mode_byte,
                                     override_bureau, ruleset, chart.get());
            break;
        }
        case kCastNumber:
            // A source pybind11 cannot convert to an unsigned 32-bit integer, such as a negative
            // int, raises before the engine runs.
            status = cast_from_number(py::cast<std::uint32_t>(source), gender_byte, mode_byte,
                                      ruleset, chart.get());
            break;
        case kCastText:
            status = cast_from_text(to_byte_string(source), gender_byte, mode_byte, ruleset,
                                    chart.get());
            break;
        case kCastRandom:
            // The random method ignores source.
            status = cast_at_random(gender_byte, mode_byte, ruleset, chart.get());
            break;
        default:
            throw py::value_error("invalid casting method");
    }
    // Each case only records its status, and one check after the switch raises on failure, so the
    // record is wrapped only on success.
    check_status(status, "ZiweiContext.casting");
    // A new chart object starts with no merged update_bureau request (-1).
    CastingChartObject result;
    result.context = context;
    result.chart = std::move(chart);
    return result;
}

PyObject* casting_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    static PyTypeObject* const context_type = detail::bound_type<ZiweiContext>();
    // Only exactly five positional arguments are handled here; anything else returns kNotHandled,
    // and the registered method takes the call.
    if (nargs != 5) return kNotHandled;
    void** context = detail::exact_instance(self, context_type);
    // The accepted range is that of int, so the later narrowing casts keep each value exactly; the
    // source in args[1] is not checked here.
    constexpr long kLow = std::numeric_limits<int>::min();
    constexpr long kHigh = std::numeric_limits<int>::max();
    std::array<long, 4> values{};  // method, gender, chart_mode, bureau
    if (context == nullptr || !detail::exact_int(args[0], kLow, kHigh, &values[0]) ||
        !detail::exact_int(args[2], kLow, kHigh, &values[1]) ||
        !detail::exact_int(args[3], kLow, kHigh, &values[2]) ||
        !detail::exact_int(args[4], kLow, kHigh, &values[3])) {
        return kNotHandled;
    }
    // The ints are only known to be exact ints. cast_chart still checks their ranges and raises
    // the same ValueErrors as the registered method.
    return translated([&] {
        // One block for the object and its holder's count, reused from the last one freed.
        auto chart = new_chart_object(cast_chart(
            detail::holder_of<std::shared_ptr<ZiweiContext>>(context), static_cast<int>(values[0]),
            py::reinterpret_borrow<py::object>(args[1]), static_cast<int>(values[1]),
            static_cast<int>(values[2]), static_cast<int>(values[3])));
        return new_bound_object(std::move(chart));
    });
}

void register_casting_chart(py::module_& m) {
    py::class_<CastingChartObject, std::shared_ptr<CastingChartObject>> chart_class(
        m, "NativeCastingChart");
    chart_class.def("summary", &summary)
        .def("omitted_placements",
             [](const CastingChartObject& self) {
                 return omitted_list(self.chart->omitted_placements);
             })
        .def("star_position", &star_position)
        .def("star_palace", &star_palace)
        .def("brightness", &brightness)
        .def("palace_stars", &palace_stars)
        .def("transform_mask",
             [](const CastingChartObject& self, std::uint16_t star) -> std::uint16_t {
                 // A star number past the mask table reads as 0 instead of raising.
                 const auto& masks = self.chart->transform_masks;
                 return star < masks.size() ? masks[star] : 0;
             })
        .def("modify", &modify)
        .def("shift_life_palace", &shift_life_palace)
        .def("reset", &reset);
    install_plain_dealloc<CastingChartObject>(chart_class);
}

}  // namespace vorlix::ziwei::bindings
