// NativeZiweiContext: a composed context; it answers star queries and draws charts.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "bindings/ziwei_native/casting_chart_class.hpp"
#include "bindings/ziwei_native/catalog_capsule.hpp"
#include "bindings/ziwei_native/chart_from_moment.hpp"
#include "bindings/ziwei_native/chart_objects.hpp"
#include "bindings/ziwei_native/chart_record.hpp"
#include "bindings/ziwei_native/check_status.hpp"
#include "bindings/ziwei_native/conversions.hpp"
#include "bindings/ziwei_native/fast_method.hpp"
#include "bindings/ziwei_native/registration.hpp"
#include "bindings/ziwei_native/released_lock.hpp"
#include "bindings/ziwei_native/reverse_calendar.hpp"
#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "rules/rule_budget.hpp"
#include "rules/rule_module.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

// All module documents are copied into plain strings while the lock is held, so that building and
// composing can run with the lock released. Each element must support item access, and a missing
// key raises KeyError before any work starts.
std::shared_ptr<ZiweiContext> compose_context(const py::capsule& catalog_capsule,
                                              const py::dict& selection, const py::list& modules) {
    const std::shared_ptr<ZiweiDataCatalog> catalog = catalog_from_capsule(catalog_capsule);
    const OptionSelection options = option_selection_from_dict(selection);
    std::vector<RuleModuleSource> sources;
    for (const py::handle element : modules) {
        RuleModuleSource source;
        source.label = to_byte_string(element["label"]);
        source.stars_json = to_byte_string(element["stars_json"]);
        source.brightness_json = to_byte_string(element["brightness_json"]);
        source.sihua_json = to_byte_string(element["sihua_json"]);
        source.flow_json = to_byte_string(element["flow_json"]);
        source.masters_json = to_byte_string(element["masters_json"]);
        // Optional sixth document: the module's patterns (zwds reads them).
        if (py::hasattr(element, "get")) {
            // Calling get with a default of None means an absent or None entry leaves
            // patterns_json empty. Elements without a get method skip the patterns step entirely.
            const py::object patterns = element.attr("get")("patterns_json", py::none());
            if (!patterns.is_none()) source.patterns_json = to_byte_string(patterns);
        }
        sources.push_back(std::move(source));
    }
    // Building modules and composing touch no Python object; other threads run meanwhile.
    py::gil_scoped_release unlocked;
    // The same budget object is passed to every build_module call, so the work of all modules
    // together counts against one pair of composition limits.
    RuleBudget budget("composition", kCompositionTableEntryBudget, kCompositionEvaluationBudget);
    RuleModuleList rule_modules;
    for (const RuleModuleSource& source : sources) {
        // Each built module is added to the list composed so far, in the order the Python list
        // gives them.
        rule_modules = with_module(rule_modules, build_module(source, &budget));
    }
    // The context is made while the lock is still released. The guard is destroyed only after the
    // return value exists, so the lock is held again before pybind11 wraps the result.
    return std::make_shared<ZiweiContext>(*catalog, options, rule_modules);
}

// Builds a fresh four-key dict on each call. The id is echoed as given and the category is
// returned as a plain int.
py::dict star_metadata(const ZiweiContext& context, std::uint16_t star) {
    const StarRecord& record = context.registry().at(star);
    py::dict metadata;
    metadata["id"] = star;
    metadata["key"] = py::str(record.key);
    metadata["category"] = static_cast<int>(record.category);
    metadata["is_natal"] = record.is_natal;
    return metadata;
}

// rat_hour_mode, leap_month_strategy, chart_mode, wu_hu_dun_boundary, sihua_boundary,
// body_master_boundary when create_chart is not given them.
constexpr std::array<int, 6> kOptionDefaults{0, 2, 0, 1, 1, 1};

// The natal chart of converted facts, drawn with the interpreter lock released; an engine
// failure raises through check_status once the lock is held again.
std::shared_ptr<NatalChartObject> draw_natal_chart(const std::shared_ptr<ZiweiContext>& context,
                                                   BirthFacts& facts, std::int32_t gender,
                                                   const std::array<long, 6>& option_values) {
    // Options are stored in their 8-bit fields unchecked; compute_anchors checks them.
    BirthOptions options;
    options.rat_hour_mode = static_cast<std::int32_t>(option_values[0]);
    options.leap_month_strategy = static_cast<std::uint8_t>(option_values[1]);
    options.chart_mode = static_cast<std::uint8_t>(option_values[2]);
    options.wu_hu_dun_boundary = static_cast<std::uint8_t>(option_values[3]);
    options.sihua_boundary = static_cast<std::uint8_t>(option_values[4]);
    options.body_master_boundary = static_cast<std::uint8_t>(option_values[5]);
    // compute_anchors and assemble_natal_chart take no gender argument, so gender reaches them
    // inside facts.
    facts.gender = static_cast<std::uint8_t>(gender);

    // The record is allocated while the lock is held; the engine then writes into it through
    // chart.get().
    auto chart = new_chart_record<NatalChart>();
    EngineStatus status = kStatusOk;
    // label follows the stage that ran last, so check_status names compute_anchors unless the
    // anchors succeeded and assembly was the step that failed.
    const char* label = "ZiweiContext.compute_anchors";
    {
        // The engine touches only these records and the immutable context, so other threads
        // may run meanwhile.
        const ReleasedLock unlocked;
        ChartInput input;
        Branch body = 0;
        // Only the three boundaries and chart_mode go to the engine here. rat_hour_mode and
        // leap_month_strategy are only kept in the chart object built below.
        status = compute_anchors(facts, options.wu_hu_dun_boundary, options.sihua_boundary,
                                 options.body_master_boundary, options.chart_mode, &input, &body);
        // Assembly needs the input and body that compute_anchors wrote, so it runs only after that
        // call succeeds.
        if (status == kStatusOk) {
            label = "ZiweiContext.create_chart";
            status = assemble_natal_chart(facts, input, body, options.wu_hu_dun_boundary,
                                          options.sihua_boundary, options.body_master_boundary,
                                          context->ruleset(), chart.get());
        }
    }
    // The lock is held again here because the ReleasedLock scope has closed, which check_status
    // requires. A non-zero status throws, and no chart object is made.
    check_status(status, label);
    return new_chart_object(NatalChartObject{context, options, -1, std::move(chart)});
}

// This is the path pybind11's dispatcher takes for keyword calls, non-exact types and anything
// create_chart_fast declines. Its arguments have already been converted, and its defaults come
// from the argument list.
std::shared_ptr<NatalChartObject> create_chart(
    const std::shared_ptr<ZiweiContext>& context, const py::dict& facts_dict,
    const vorlix::SplitJulianDate& instant_utc, const vorlix::CalendarDateTime& virtual_time,
    std::int32_t gender, std::int32_t rat_hour_mode, int leap_month_strategy, int chart_mode,
    int wu_hu_dun_boundary, int sihua_boundary, int body_master_boundary) {
    BirthFacts facts;
    facts.instant_utc = instant_utc;
    facts.virtual_time = virtual_time;
    // The instant and local time are set first; read_birth_facts fills only the lunar, effective,
    // day-count and pillar fields, and raises before any engine work on a missing key or bad
    // value.
    read_birth_facts(facts_dict, facts);
    // The int options are widened to long so that this path and the fast path share
    // draw_natal_chart.
    return draw_natal_chart(context, facts, gender,
                            {rat_hour_mode, leap_month_strategy, chart_mode, wu_hu_dun_boundary,
                             sihua_boundary, body_master_boundary});
}

// create_chart called as the library calls it: (facts, instant, local time, gender and up to
// six options) by position, as exact types. Anything else goes to the registered method.
PyObject* create_chart_fast(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
    ExactChartCall call;
    // Between 4 and 10 positional arguments are accepted: facts, instant, local time, gender and 0
    // to 6 options. exact_chart_call fills call from self and the arguments, or declines.
    if (nargs < 4 || nargs > 10 || !exact_chart_call(self, args, &call)) return kNotHandled;
    // The gender and option values must fit a signed 32-bit int. Anything outside that range is
    // left to the registered method, which reports the conversion error itself.
    constexpr long kLow = std::numeric_limits<std::int32_t>::min();
    constexpr long kHigh = std::numeric_limits<std::int32_t>::max();
    long gender = 0;
    if (!detail::exact_int(args[3], kLow, kHigh, &gender)) {
        return kNotHandled;
    }
    // Each option starts from its default and is replaced only if it was passed. For example, with
    // nargs 5 only options[0] comes from args[4], and the rest stay 2, 0, 1, 1, 1.
    std::array<long, 6> options{};
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Py_ssize_t position = 4 + static_cast<Py_ssize_t>(i);
        options[i] = kOptionDefaults[i];
        if (position < nargs && !detail::exact_int(args[position], kLow, kHigh, &options[i])) {
            return kNotHandled;
        }
    }
    BirthFacts facts;
    // The facts dict is read only after the cheap checks. A false result writes nothing, so the
    // registered method reads everything again from scratch.
    if (!read_birth_facts_exact(args[0], facts)) return kNotHandled;
    // read_birth_facts_exact leaves instant_utc and virtual_time untouched, so setting them after
    // the read is equivalent to setting them before.
    facts.instant_utc = *call.instant;
    facts.virtual_time = *call.local;
    // The fast method returns a raw PyObject*, so every C++ exception, including error_already_set
    // from check_status, must become a set Python exception and a nullptr here.
    return translated([&] {
        // The freshly drawn chart object is wrapped by nothing else, which meets
        // new_bound_object's precondition.
        return new_bound_object(
            draw_natal_chart(*call.context, facts, static_cast<std::int32_t>(gender), options));
    });
}

}  // namespace

void register_context(py::module_& m) {
    // Contexts are held by std::shared_ptr, the holder that compose_context returns and that
    // draw_natal_chart and the fast path pass to each chart.
    py::class_<ZiweiContext, std::shared_ptr<ZiweiContext>> context_class(m, "NativeZiweiContext");
    // create_chart's keyword defaults are read from kOptionDefaults, the same array the fast path
    // fills from. Omitted options therefore give the same chart on both paths.
    context_class
        .def(py::init(&compose_context), py::arg("catalog"), py::arg("selection"),
             py::arg("modules"))
        .def_property_readonly("generation", &ZiweiContext::generation)
        .def_property_readonly("star_count",
                               [](const ZiweiContext& c) { return c.registry().size(); })
        .def("find_star",
             [](const ZiweiContext& c, const py::object& key) -> long {
                 // Type check is done before to_byte_string, so other objects get this TypeError
                 // instead of the cast's RuntimeError.
                 if (!PyUnicode_Check(key.ptr()) && !PyBytes_Check(key.ptr()) &&
                     !PyByteArray_Check(key.ptr())) {
                     throw py::type_error("find_star expects str, bytes or bytearray");
                 }
                 const auto id = c.registry().find(to_byte_string(key));
                 // -1 stands for "no such key"; a found id is returned as its number.
                 return id ? static_cast<long>(*id) : -1L;
             })
        .def("star_metadata", &star_metadata)
        .def("casting", &cast_chart)
        .def("create_chart_calendar", &create_chart_calendar)
        .def("reverse_calendar", &reverse_calendar)
        .def("create_chart", &create_chart, py::arg("facts"), py::arg("instant_utc"),
             py::arg("virtual_time"), py::arg("gender"),
             py::arg("rat_hour_mode") = kOptionDefaults[0],
             py::arg("leap_month_strategy") = kOptionDefaults[1],
             py::arg("chart_mode") = kOptionDefaults[2],
             py::arg("wu_hu_dun_boundary") = kOptionDefaults[3],
             py::arg("sihua_boundary") = kOptionDefaults[4],
             py::arg("body_master_boundary") = kOptionDefaults[5]);
    // install_fast_method reads the registered function from the class dict, so it must follow
    // every .def. Only these three methods bypass the dispatcher for their common call.
    install_fast_method<&casting_fast>(context_class, "casting");
    install_fast_method<&create_chart_fast>(context_class, "create_chart");
    install_fast_method<&create_chart_calendar_fast>(context_class, "create_chart_calendar");
}

}  // namespace vorlix::ziwei::bindings
