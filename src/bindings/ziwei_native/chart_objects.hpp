#pragma once
// The state behind the Python chart classes. A chart keeps its context by shared reference, so
// it outlives the context object that made it; the engine records themselves are immutable.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/birth_records.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/casting/casting_chart.hpp"
#include "engine/flows/flow_layers.hpp"
#include "engine/moments/birth_from_instant.hpp"
#include "engine/natal/natal_chart.hpp"

namespace vorlix::ziwei::bindings {

using ContextPtr = std::shared_ptr<const ZiweiContext>;

// NativeZiweiChart: a natal chart, the options it was drawn with and its flow layers. The
// flow list is the only part that changes; every new chart object starts without layers.
struct NatalChartObject {
    ContextPtr context;
    BirthOptions options;
    std::int32_t update_bureau_request = -1;  // merged request of the edits; -1 for none
    std::shared_ptr<const NatalChart> chart;
    FlowLayerList flows{};
};

// The birth record of a chart, for flows: the facts, input and body of its unedited chart and
// the leap strategy of its options.
inline BirthRecord birth_record_of(const NatalChartObject& object) {
    const NatalChart& natal = object.chart->base ? *object.chart->base : *object.chart;
    return BirthRecord{natal.facts, object.options.leap_month_strategy, natal.input, natal.body};
}

// NativeCastingChart: a casting chart. How it was drawn (method, index, number text), its edit
// state and its unedited base are part of the CastingChart itself.
struct CastingChartObject {
    ContextPtr context;
    std::int32_t update_bureau_request = -1;  // merged request of the edits; -1 for none
    std::shared_ptr<const CastingChart> chart;
};

}  // namespace vorlix::ziwei::bindings
