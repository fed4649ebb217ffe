#pragma once
// The chart data that a chart's plain data is written from, read once and checked: the natal
// stars by branch with their brightness and transforms, and each palace's decade. Both the
// plain-data dicts (plain_data.cpp) and the chart's JSON text (chart_json.cpp) walk it.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace vorlix::ziwei::bindings::core::detail {

namespace py = pybind11;

constexpr std::uint8_t kNoBranch = 0xFF;

inline std::string_view bytes_view(const py::bytes& value) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(value.ptr(), &data, &size) != 0) throw py::error_already_set();
    return {data, static_cast<std::size_t>(size)};
}

// The stars of a chart's data: per star its branch, its brightness level plus one (0 for
// none), its 16-bit transform mask (bit 4 * source + kind) and whether it is a natal star.
class ChartStars {
public:
    // Errors: ValueError when the sizes disagree.
    ChartStars(const py::bytes& branches, const py::bytes& levels, const py::bytes& masks,
               const py::bytes& natal)
        : branches_(bytes_view(branches)), levels_(bytes_view(levels)),
          masks_(bytes_view(masks)), natal_(bytes_view(natal)) {
        const std::size_t count = branches_.size();
        if (levels_.size() != count || masks_.size() != 2 * count || natal_.size() != count) {
            throw py::value_error("chart stars: sizes disagree");
        }
    }

    std::size_t count() const { return branches_.size(); }

    // The branch of a natal star, or kNoBranch for a star off the chart or not natal.
    // Errors: ValueError for a branch or level out of range.
    std::uint8_t natal_branch(std::size_t star) const {
        const auto branch = static_cast<std::uint8_t>(branches_[star]);
        if (branch == kNoBranch || natal_[star] == 0) return kNoBranch;
        if (branch > 11 || level(star) > 7) throw py::value_error("chart stars: value out of range");
        return branch;
    }
    std::uint8_t level(std::size_t star) const { return static_cast<std::uint8_t>(levels_[star]); }
    std::uint16_t transforms(std::size_t star) const {
        std::uint16_t mask = 0;
        std::memcpy(&mask, masks_.data() + 2 * star, sizeof mask);
        return mask;
    }

private:
    std::string_view branches_, levels_, masks_, natal_;
};

// The decade on a palace's branch, counted from the life palace in the decades' direction.
struct PalaceDecade {
    int index;        // 1 for the life palace's decade
    long start_age;   // virtual age
};

inline PalaceDecade palace_decade(int branch, int life, int direction, int bureau) {
    const int steps = ((branch - life) * direction % 12 + 12) % 12;
    return {steps + 1, bureau + 2 + 10L * steps};
}

}  // namespace vorlix::ziwei::bindings::core::detail
