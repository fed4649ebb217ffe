#pragma once
// The registration functions of the zwds._core areas, one file each, called by the module body.

#include <pybind11/pybind11.h>

namespace vorlix::ziwei::bindings::core {

void register_chart_data(pybind11::module_& m);     // a chart's data in one call
void register_plain_data(pybind11::module_& m);     // plain-data star entries of a chart
void register_json_text(pybind11::module_& m);      // JSON text of plain data
void register_chart_json(pybind11::module_& m);     // a chart's JSON text from its data
void register_profile_cache(pybind11::module_& m);  // profiles through the compiled cache
void register_batch(pybind11::module_& m);          // natal charts of many births
void register_search(pybind11::module_& m);         // chart search over spans of time
void register_patterns(pybind11::module_& m);       // the patterns of a chart
void register_record_views(pybind11::module_& m);   // objects viewing packed records
void register_chained_batches(pybind11::module_& m);  // one iterator over batches of items

}  // namespace vorlix::ziwei::bindings::core
