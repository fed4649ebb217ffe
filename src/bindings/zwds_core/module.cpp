// The zwds._core extension module: the native entry points of the zwds library that go beyond
// the _ziwei_native surface (one-call chart data, search, batch runs, patterns). Its functions
// take the _ziwei_native objects (contexts, charts) as arguments: both modules are built together
// and share pybind11's type registry.

#include <pybind11/pybind11.h>

#include "bindings/ziwei_native/calendar_bridge.hpp"
#include "bindings/ziwei_native/message_text.hpp"
#include "bindings/zwds_core/registration.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_core, m, py::multiple_interpreters::not_supported()) {
    m.doc() = "Native helpers of the zwds library";
    // The chart classes must be registered before their objects can be passed in here.
    py::module_::import("_ziwei_native");
    vorlix::ziwei::bindings::bind_calendar_bridge();
    vorlix::ziwei::bindings::register_message_translator();
    vorlix::ziwei::bindings::core::register_chart_data(m);
    vorlix::ziwei::bindings::core::register_plain_data(m);
    vorlix::ziwei::bindings::core::register_json_text(m);
    vorlix::ziwei::bindings::core::register_chart_json(m);
    vorlix::ziwei::bindings::core::register_profile_cache(m);
    vorlix::ziwei::bindings::core::register_batch(m);
    vorlix::ziwei::bindings::core::register_record_views(m);
    vorlix::ziwei::bindings::core::register_chained_batches(m);
    vorlix::ziwei::bindings::core::register_search(m);
    vorlix::ziwei::bindings::core::register_patterns(m);
}
