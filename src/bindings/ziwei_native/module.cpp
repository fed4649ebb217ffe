// The _ziwei_native extension module: the bridge to the base package's calendar, then the
// module functions and the four classes in their registration order.

#include <pybind11/pybind11.h>

#include "bindings/ziwei_native/calendar_bridge.hpp"
#include "bindings/ziwei_native/message_text.hpp"
#include "bindings/ziwei_native/registration.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_ziwei_native, m, py::multiple_interpreters::not_supported()) {
    m.doc() = "Direct pybind11 bindings for the optional Vorlix Ziwei extension";
    vorlix::ziwei::bindings::bind_calendar_bridge();
    vorlix::ziwei::bindings::register_message_translator();
    vorlix::ziwei::bindings::register_clock_functions(m);
    vorlix::ziwei::bindings::register_catalog(m);
    vorlix::ziwei::bindings::register_context(m);
    vorlix::ziwei::bindings::register_natal_chart(m);
    vorlix::ziwei::bindings::register_casting_chart(m);
}
