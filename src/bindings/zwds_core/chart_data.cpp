// A chart's data in one call, for the zwds chart model.

#include <pybind11/pybind11.h>

#include <vector>

#include "bindings/ziwei_native/chart_objects.hpp"
#include "bindings/ziwei_native/check_status.hpp"
#include "bindings/zwds_core/registration.hpp"
#include "engine/natal/natal_chart.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

// The branch of every star of a natal chart as bytes (0xFF for a star on no branch).
py::bytes star_branch_bytes(const NatalChartObject& chart) {
    std::vector<std::uint8_t> branches;
    check_status(star_branches(*chart.chart, &branches), "zwds.star_branches");
    return py::bytes(reinterpret_cast<const char*>(branches.data()), branches.size());
}

}  // namespace

void register_chart_data(py::module_& m) {
    m.def("star_branches", &star_branch_bytes, py::arg("chart"),
          "The branch of every star of a natal chart as bytes, 0xFF for a star on no branch.");
}

}  // namespace vorlix::ziwei::bindings::core
