/*
 * Turns the six-integer option list from Python into a BirthOptions record. The vector form hands
 * its data and size to the array form. The array form checks the count, then every value, and only
 * then sets any field, so a bad list raises ValueError and never yields a partly filled record.
 */
#include "bindings/ziwei_native/birth_option_list.hpp"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

BirthOptions birth_options_from_list(const std::vector<std::int32_t>& values) {
    return birth_options_from_values(values.data(), values.size());
}

BirthOptions birth_options_from_values(const std::int32_t* values, std::size_t count) {
    if (count != 6) throw py::value_error("six birth options required");
    // Upper bound of each position; every lower bound is 0, so values[1] of 3 or values[4] of 2 is
    // refused.
    static constexpr std::int32_t kLargest[6] = {2, 2, 2, 1, 1, 1};
    for (std::size_t i = 0; i < 6; ++i) {
        if (values[i] < 0 || values[i] > kLargest[i]) {
            throw py::value_error("invalid Ziwei birth option");
        }
    }
    BirthOptions options;
    options.rat_hour_mode = values[0];
    options.leap_month_strategy = static_cast<std::uint8_t>(values[1]);
    options.chart_mode = static_cast<std::uint8_t>(values[2]);
    options.wu_hu_dun_boundary = static_cast<std::uint8_t>(values[3]);
    options.sihua_boundary = static_cast<std::uint8_t>(values[4]);
    options.body_master_boundary = static_cast<std::uint8_t>(values[5]);
    return options;
}

}  // namespace vorlix::ziwei::bindings
