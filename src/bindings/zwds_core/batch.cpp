// Natal charts of many births in one call: columns in, columns out, on a pool of threads with
// the interpreter lock released.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bindings/ziwei_native/birth_option_list.hpp"
#include "bindings/ziwei_native/calendar_bridge.hpp"
#include "bindings/ziwei_native/check_status.hpp"
#include "bindings/ziwei_native/run_with_calendar.hpp"
#include "bindings/ziwei_native/signal_poll.hpp"
#include "bindings/zwds_core/registration.hpp"
#include "catalog/ziwei_context.hpp"
#include "engine/batch/chunk_runner.hpp"
#include "engine/batch/horoscope_rows.hpp"
#include "engine/batch/natal_rows.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

// Label for the status checks of natal_batch; horoscope_batch uses its own label.
constexpr const char* kLabel = "zwds.batch.charts";

// The buffers of one call, kept open (and their exporters alive) until it returns.
class Buffers {
  public:
    explicit Buffers(std::size_t rows) : rows_(rows) {}

    // A one-dimensional, contiguous buffer of `rows` elements of type T; writable if asked.
    template <typename T>
    T* column(const py::handle& object, const std::string& name, bool writable) {
        if (!PyObject_CheckBuffer(object.ptr())) {
            throw py::type_error("column '" + name + "' must support the buffer protocol");
        }
        // request(writable) asks the exporter for a writable view when the column is an output, so
        // a read-only array fails here rather than later, on a worker thread.
        py::buffer_info info = py::reinterpret_borrow<py::buffer>(object).request(writable);
        // The stride is checked only for two or more rows, because a single element has no step.
        // For example, 100 int32 rows need ndim 1, shape 100, itemsize 4, an int32 format and
        // stride 4.
        if (info.ndim != 1 || static_cast<std::size_t>(info.shape[0]) != rows_ ||
            info.itemsize != static_cast<py::ssize_t>(sizeof(T)) ||
            !info.item_type_is_equivalent_to<T>() ||
            (rows_ > 1 && info.strides[0] != info.itemsize)) {
            throw py::value_error("column '" + name + "' must be a contiguous array of " +
                                  std::to_string(rows_) + " elements of format '" +
                                  py::format_descriptor<T>::format() + "'");
        }
        auto* data = static_cast<T*>(info.ptr);
        // Keeping the buffer_info keeps the exporter's view open, so the returned pointer stays
        // valid for as long as this Buffers lives.
        held_.push_back(std::move(info));
        return data;
    }

  private:
    std::size_t rows_;
    // Released together when the call's Buffers goes out of scope, which happens only after
    // run_rows has finished with every pointer.
    std::vector<py::buffer_info> held_;
};

// The work of one chunk, run inside the calendar context on the thread that took the chunk.
using ChunkWork = std::function<EngineStatus(const CalendarLink&, std::size_t, std::size_t)>;

// Built per chunk on the worker's stack and passed to with_context as user data. work points at
// the caller's ChunkWork, which outlives run_rows.
struct ChunkCall {
    const vorlix::CalendarApi* api;
    const ChunkWork* work;
    std::size_t begin;
    std::size_t end;
};

// Rebuilds the link from the bridge API and the context that the bridge passes in, then runs the
// work on the chunk's row range.
std::int32_t chunk_callback(void* context, void* user_data) {
    const auto* call = static_cast<const ChunkCall*>(user_data);
    return (*call->work)(CalendarLink{call->api, context}, call->begin, call->end);
}

/* run_rows: runs `work` over rows 0..rows-1 in chunks on `threads` threads (0: all cores), each
 * chunk inside the calendar object's context, with the interpreter lock released. Between its
 * chunks the calling thread lets the interpreter run its signal handlers: Ctrl-C stops the run
 * within a chunk or so, with KeyboardInterrupt and nothing returned.
 * Returns: (threads used, calendar years computed). Errors: check_status with `label` for the
 * first chunk that failed as a whole; the exception a signal handler raised. */
py::tuple run_rows(const py::object& calendar, std::size_t rows, unsigned threads,
                   std::size_t chunk_rows, const ChunkWork& work, const char* label) {
    // The capsule is taken while the lock is still held. handle keeps it alive until run_rows
    // returns.
    const detail::CalendarHandle handle = detail::calendar_context_handle(calendar);
    const vorlix::CalendarApi* api = calendar_bridge();
    // Keeps the first nonzero chunk status only: the compare-exchange from 0 succeeds once, so
    // later failures change nothing.
    std::atomic<std::int32_t> failure{0};
    // Sums the calendar years reported by every chunk's with_context, across all threads.
    std::atomic<std::uint32_t> years{0};
    unsigned used = 0;
    SignalPoll signals;
    {
        py::gil_scoped_release release;
        const auto chunk = [&](std::size_t begin, std::size_t end) {
            ChunkCall call{api, &work, begin, end};
            std::uint32_t computed = 0;
            const std::int32_t result =
                api->with_context(handle.handle, &chunk_callback, &call, &computed);
            // Added whatever the result, so the count of a failing chunk is included too.
            years.fetch_add(computed);
            if (result != 0) {
                std::int32_t expected = 0;
                failure.compare_exchange_strong(expected, result);
            }
        };
        // The second function answers true while no signal has been caught. SignalPoll::poll takes
        // the lock itself, so it can run here even though the lock is released. run_chunks returns
        // the number of threads it used.
        used = run_chunks(rows, chunk_rows, threads, chunk,
                          [&signals] { return !SignalPoll::poll(&signals); });
    }
    // A caught signal is raised before the failure status is checked, so an interrupted run raises
    // the handler's exception even if a chunk also failed.
    signals.raise_if_stopped();
    check_status(failure.load(), label);
    return py::make_tuple(used, years.load());
}

/* read_births: the birth columns of a call. Errors: ValueError for a unit, clock or birth
 * option out of range; the buffer errors of Buffers::column. */
BirthColumns read_births(Buffers& buffers, std::size_t rows, const py::object& times,
                         std::int64_t units_per_second, const py::object& genders,
                         std::int32_t clock, const py::object& offsets,
                         const py::object& longitudes, const std::vector<std::int32_t>& options,
                         bool wall_clock_times) {
    // Only whole seconds, milliseconds, microseconds and nanoseconds are accepted as time units.
    if (units_per_second != 1 && units_per_second != 1000 && units_per_second != 1000000 &&
        units_per_second != 1000000000) {
        throw py::value_error("units_per_second must be 1, 1000, 1000000 or 1000000000");
    }
    // clock must lie between kBatchZoneClock and kBatchApparentSolarClock inclusive.
    if (clock < kBatchZoneClock || clock > kBatchApparentSolarClock) {
        throw py::value_error("invalid Ziwei clock mode");
    }
    BirthColumns births;
    births.rows = rows;
    // times is a read-only int64 column. Its length already set rows, so this call can fail only
    // on format, dimension or stride.
    births.times = buffers.column<std::int64_t>(times, "times", false);
    births.units_per_second = units_per_second;
    births.clock = clock;
    births.wall_clock_times = wall_clock_times;
    births.options = birth_options_from_list(options);
    // An int gender applies to every row and is clamped to 255, so 300 becomes 255. Anything else
    // is read as a per-row uint8 column.
    if (py::isinstance<py::int_>(genders)) {
        births.gender = static_cast<std::uint8_t>(std::min(genders.cast<unsigned>(), 255u));
    } else {
        births.genders = buffers.column<std::uint8_t>(genders, "genders", false);
    }
    // Offsets take one int for all rows, a per-row int32 column, or None. None leaves the
    // BirthColumns default in place.
    if (py::isinstance<py::int_>(offsets)) {
        births.offset_seconds = offsets.cast<std::int32_t>();
    } else if (!offsets.is_none()) {
        births.row_offset_seconds = buffers.column<std::int32_t>(offsets, "offsets", false);
    }
    // A single longitude may be a float or an int; an int is converted to double. None leaves the
    // default, and anything else must be a per-row double column.
    if (py::isinstance<py::float_>(longitudes) || py::isinstance<py::int_>(longitudes)) {
        births.longitude = longitudes.cast<double>();
    } else if (!longitudes.is_none()) {
        births.longitudes = buffers.column<double>(longitudes, "longitudes", false);
    }
    return births;
}

py::tuple natal_batch(const std::shared_ptr<ZiweiContext>& context, const py::object& calendar,
                      const py::object& times, std::int64_t units_per_second,
                      const py::object& genders, std::int32_t clock, const py::object& offsets,
                      const py::object& longitudes, const std::vector<std::int32_t>& options,
                      const py::dict& fields, const std::vector<py::tuple>& stars,
                      const py::object& status, unsigned threads, std::size_t chunk_rows,
                      bool wall_clock_times) {
    // The row count comes from len(times), and every other column must have exactly that many
    // elements.
    const std::size_t rows = static_cast<std::size_t>(py::len(times));
    Buffers buffers(rows);
    const BirthColumns births = read_births(buffers, rows, times, units_per_second, genders, clock,
                                            offsets, longitudes, options, wall_clock_times);

    NatalColumns columns;
    // status is a required, writable int32 column with one entry per row.
    columns.status = buffers.column<std::int32_t>(status, "status", true);
    for (const auto& item : fields) {
        const std::string name = item.first.cast<std::string>();
        const NatalFieldInfo* info = nullptr;
        // The scan does not stop at a match, so if the table repeats a name, its last entry is
        // used.
        for (const NatalFieldInfo& candidate : kNatalFields) {
            if (candidate.name == name) info = &candidate;
        }
        if (info == nullptr) throw py::value_error("unknown chart column '" + name + "'");
        void* data = nullptr;
        // The element type comes from the field table, so a buffer of any other format fails in
        // Buffers::column with the column's name.
        switch (info->type) {
            case ColumnType::int32:
                data = buffers.column<std::int32_t>(item.second, name, true);
                break;
            case ColumnType::uint16:
                data = buffers.column<std::uint16_t>(item.second, name, true);
                break;
            case ColumnType::uint8:
                data = buffers.column<std::uint8_t>(item.second, name, true);
                break;
        }
        columns.fields.push_back(FieldColumn{info->field, data});
    }
    std::vector<StarId> star_ids;
    // Each star is (id, branches column, brightness column). None in either column slot leaves a
    // null pointer there. The id, branches and brightness vectors stay aligned by index.
    for (const py::tuple& star : stars) {
        if (star.size() != 3)
            throw py::value_error("a star column is (star id, branches, brightness)");
        const auto id = star[0].cast<StarId>();
        // Both columns of a star are named "star <id>" in buffer errors.
        const std::string name = "star " + std::to_string(id);
        star_ids.push_back(id);
        columns.star_branches.push_back(
            star[1].is_none() ? nullptr : buffers.column<std::uint8_t>(star[1], name, true));
        columns.star_brightness.push_back(
            star[2].is_none() ? nullptr : buffers.column<std::int8_t>(star[2], name, true));
    }

    // The star plan is built and its status checked once, before any thread starts, from the
    // requested ids in their given order.
    StarPlan plan;
    check_status(build_star_plan(context->ruleset(), star_ids, &plan), kLabel);
    const CompiledRuleset& ruleset = context->ruleset();
    // The lambda captures locals by reference. They live until run_rows returns, which happens
    // after every chunk has finished.
    const ChunkWork work = [&](const CalendarLink& link, std::size_t begin, std::size_t end) {
        return natal_rows(link, ruleset, plan, births, columns, begin, end);
    };
    return run_rows(calendar, rows, threads, chunk_rows, work, kLabel);
}

// The horoscope columns by name: "<layer>_palace", "<layer>_stem", "<layer>_transform_<kind>"
// for the layers decade, year, month, and "decade_start_age", "decade_end_age".
constexpr const char* kLayerNames[3] = {"decade", "year", "month"};
constexpr const char* kKindNames[4] = {"lu", "quan", "ke", "ji"};

py::tuple horoscope_batch(const std::shared_ptr<ZiweiContext>& context, const py::object& calendar,
                          const py::object& times, std::int64_t units_per_second,
                          const py::object& genders, std::int32_t clock, const py::object& offsets,
                          const py::object& longitudes, const std::vector<std::int32_t>& options,
                          const py::object& targets, const std::vector<std::int32_t>& flow_options,
                          std::int32_t level, const py::dict& fields, const py::object& status,
                          unsigned threads, std::size_t chunk_rows,
                          const std::vector<std::int32_t>& flow_settings) {
    constexpr const char* label = "zwds.batch.horoscopes";
    const std::size_t rows = static_cast<std::size_t>(py::len(times));
    Buffers buffers(rows);
    const BirthColumns births = read_births(buffers, rows, times, units_per_second, genders, clock,
                                            offsets, longitudes, options, false);
    // targets is a read-only int64 column of target moments, one per row.
    const std::int64_t* target_times = buffers.column<std::int64_t>(targets, "targets", false);
    // The four flow options, in order: month basis, rat-hour mode, childhood mode and month count
    // mode.
    if (flow_options.size() != 4) throw py::value_error("four flow options required");
    FlowOptions flow;
    flow.month_basis = static_cast<std::uint8_t>(flow_options[0]);
    flow.rat_hour_mode = flow_options[1];
    flow.childhood_mode = static_cast<std::uint8_t>(flow_options[2]);
    flow.month_count_mode = static_cast<std::uint8_t>(flow_options[3]);
    // The casts above narrow to uint8, so 256 would show up as 0. The explicit 0..1 tests on the
    // original ints catch what the narrowed fields no longer show. The rat-hour mode is checked
    // only by flow_options_in_range.
    if (!flow_options_in_range(flow) || flow_options[0] < 0 || flow_options[0] > 1 ||
        flow_options[2] < 0 || flow_options[2] > 1 || flow_options[3] < 0 || flow_options[3] > 1) {
        throw py::value_error("invalid Ziwei flow option");
    }
    // Only layers 1 and 2 are accepted.
    if (level != 1 && level != 2) throw py::value_error("level must be 1 (year) or 2 (month)");
    // flow_settings is [age_divide, flow_star_branch], and each entry must be 0 or 1.
    if (flow_settings.size() != 2 || flow_settings[0] < 0 || flow_settings[0] > 1 ||
        flow_settings[1] < 0 || flow_settings[1] > 1) {
        throw py::value_error("invalid Ziwei flow settings");
    }
    FlowSettings settings;
    settings.age_divide = static_cast<std::uint8_t>(flow_settings[0]);
    settings.flow_star_branch = static_cast<std::uint8_t>(flow_settings[1]);
    HoroscopeColumns columns;
    columns.status = buffers.column<std::int32_t>(status, "status", true);
    for (const auto& item : fields) {
        const std::string name = item.first.cast<std::string>();
        bool known = false;
        // Each name is tried against the two age columns, then against the palace and stem of each
        // layer, then against the four transforms of each layer. known ends the search at the
        // first match.
        if (name == "decade_start_age" || name == "decade_end_age") {
            auto* data = buffers.column<std::int32_t>(item.second, name, true);
            (name == "decade_start_age" ? columns.decade_start_age : columns.decade_end_age) = data;
            known = true;
        }
        for (std::size_t layer = 0; layer < 3 && !known; ++layer) {
            const std::string prefix = std::string(kLayerNames[layer]) + "_";
            if (name == prefix + "palace" || name == prefix + "stem") {
                auto* data = buffers.column<std::uint8_t>(item.second, name, true);
                (name == prefix + "palace" ? columns.palace : columns.stem)[layer] = data;
                known = true;
            }
            for (std::size_t kind = 0; kind < 4 && !known; ++kind) {
                if (name == prefix + "transform_" + kKindNames[kind]) {
                    columns.transforms[layer][kind] =
                        buffers.column<std::uint16_t>(item.second, name, true);
                    known = true;
                }
            }
        }
        // A name that matched nothing fails the whole call before any row is computed.
        if (!known) throw py::value_error("unknown horoscope column '" + name + "'");
    }
    // validate's result on the ruleset becomes status 0 or -1, which goes to check_status with
    // this label before any thread starts.
    check_status(validate(context->ruleset(), context->ruleset().star_count) ? 0 : -1, label);
    const CompiledRuleset& ruleset = context->ruleset();
    // births, target_times, flow, settings and columns are captured by reference. They live until
    // run_rows returns.
    const ChunkWork work = [&](const CalendarLink& link, std::size_t begin, std::size_t end) {
        return horoscope_rows(link, ruleset, births, target_times, flow, settings, level, columns,
                              begin,
                              end);
    };
    return run_rows(calendar, rows, threads, chunk_rows, work, label);
}

}  // namespace

// Registers NATAL_FIELDS and the two batch functions. NATAL_FIELDS lists the (name, element type)
// pairs that natal_batch accepts as field columns, in table order.
void register_batch(py::module_& m) {
    py::list names;
    for (const NatalFieldInfo& info : kNatalFields) {
        // Any type other than int32 or uint16 is reported as uint8.
        const char* type = info.type == ColumnType::int32    ? "int32"
                           : info.type == ColumnType::uint16 ? "uint16"
                                                             : "uint8";
        names.append(py::make_tuple(std::string(info.name), type));
    }
    m.attr("NATAL_FIELDS") = py::tuple(names);
    // By default, threads 0 asks run_chunks for all cores, a natal chunk is 4096 rows, and times
    // are UTC unless wall_clock_times is set.
    m.def("natal_batch", &natal_batch, py::arg("context"), py::arg("calendar"), py::arg("times"),
          py::arg("units_per_second"), py::arg("genders"), py::arg("clock"), py::arg("offsets"),
          py::arg("longitudes"), py::arg("options"), py::arg("fields"), py::arg("stars"),
          py::arg("status"), py::arg("threads") = 0, py::arg("chunk_rows") = 4096,
          py::arg("wall_clock_times") = false,
          "Natal charts of many births into preallocated columns (see zwds.batch.charts);\n"
          "offsets are seconds east of UTC (one int, or int32 per row); with wall_clock_times\n"
          "the times are readings at the offsets, not UTC.\n"
          "Returns (threads used, calendar years computed).");
    // By default a horoscope chunk is 1024 rows, and flow_settings is [0, 0].
    m.def("horoscope_batch", &horoscope_batch, py::arg("context"), py::arg("calendar"),
          py::arg("times"), py::arg("units_per_second"), py::arg("genders"), py::arg("clock"),
          py::arg("offsets"), py::arg("longitudes"), py::arg("options"), py::arg("targets"),
          py::arg("flow_options"), py::arg("level"), py::arg("fields"), py::arg("status"),
          py::arg("threads") = 0, py::arg("chunk_rows") = 1024,
          py::arg("flow_settings") = std::vector<std::int32_t>{0, 0},
          "Decade, year and month layers of many births at target moments into preallocated\n"
          "columns (see zwds.batch.horoscopes). Returns (threads used, calendar years computed).");
}

}  // namespace vorlix::ziwei::bindings::core
