// The patterns of a natal chart, judged with the compiled patterns of its context.

#include <pybind11/pybind11.h>

#include "bindings/ziwei_native/chart_objects.hpp"
#include "bindings/ziwei_native/check_status.hpp"
#include "bindings/zwds_core/registration.hpp"
#include "engine/patterns/evaluate_patterns.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

constexpr const char* kKindWords[] = {"auspicious", "inauspicious", "mixed"};

py::list star_keys(const ZiweiContext& context, const PatternResult& result, std::uint32_t first,
                   std::uint32_t count) {
    py::list keys;
    for (std::uint32_t i = 0; i < count; ++i) {
        keys.append(py::str(context.registry().at(result.stars[first + i]).key));
    }
    return keys;
}

/* The hits of a chart as tuples (key, option, zh-Hans, zh-Hant, en, kind, palace index, branch,
 * broken, mitigated, triggering star keys, breaking star keys). The context, when given, must
 * have the ruleset the chart was drawn with; it chooses the pattern options. */
py::list chart_patterns(const NatalChartObject& chart, const ZiweiContext* context_arg) {
    const ZiweiContext& context = context_arg != nullptr ? *context_arg : *chart.context;
    if (context.ruleset().digest != chart.chart->digest) {
        throw py::value_error("the context was not the one the chart was drawn with");
    }
    PatternResult result;
    check_status(evaluate_patterns(context.patterns(), context.ruleset(), *chart.chart, &result),
                 "zwds.patterns");
    py::list hits;
    for (const PatternHit& hit : result.hits) {
        const CompiledPattern& pattern = context.patterns().patterns[hit.pattern];
        hits.append(py::make_tuple(
            py::str(pattern.key), py::str(pattern.option), py::str(pattern.name_zh_hans),
            py::str(pattern.name_zh_hant), py::str(pattern.name_en),
            py::str(kKindWords[static_cast<int>(pattern.kind)]), hit.palace, hit.branch, hit.broken,
            hit.mitigated, star_keys(context, result, hit.trigger_first, hit.trigger_count),
            star_keys(context, result, hit.breaker_first, hit.breaker_count)));
    }
    return hits;
}

}  // namespace

void register_patterns(py::module_& m) {
    m.def("chart_patterns", &chart_patterns, py::arg("chart"), py::arg("context") = py::none(),
          "The patterns formed in a natal chart, as tuples (key, option, zh-Hans, zh-Hant, en, "
          "kind, palace, branch, broken, mitigated, triggering stars, breaking stars).");
}

}  // namespace vorlix::ziwei::bindings::core
