// Python classes for the base package's value types: SplitJulianDate (an instant, UTC) and
// CalendarDateTime (a civil date-time), with conversions from and to datetime.

#include "value_types.hpp"

#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "calendar/civil_time.hpp"

namespace py = pybind11;

namespace vorlix::bindings {
namespace {

using chinese_calendar::CivilDate;

// Also serves as the bridge between seconds of the day and fractions of a Julian day in both
// conversions.
constexpr double kSecondsPerDay = 86400.0;

// %.17g prints enough significant digits for the text to read back as the same double.
std::string format_double(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

SplitJulianDate split_from_datetime(const py::object& value) {
    const py::module_ datetime = py::module_::import("datetime");
    if (!py::isinstance(value, datetime.attr("datetime"))) {
        throw py::type_error("SplitJulianDate.from_datetime expects a datetime.datetime");
    }
    // A naive datetime returns None here and is rejected, as is an aware one whose tzinfo gives no
    // offset.
    if (value.attr("utcoffset")().is_none()) {
        throw py::value_error("SplitJulianDate.from_datetime needs a timezone-aware datetime");
    }
    // Converting to UTC first makes the civil fields below a UTC reading, whatever the input's
    // zone.
    const py::object utc = value.attr("astimezone")(datetime.attr("timezone").attr("utc"));
    const std::int64_t day_number = chinese_calendar::jdn_from_civil(
        utc.attr("year").cast<int>(), utc.attr("month").cast<int>(), utc.attr("day").cast<int>());
    // datetime seconds are 0..59, so the sum lies in [0, 86400). For example, 2000-01-01 12:00 UTC
    // gives day number 2451545, jd1 2451544.5 and jd2 0.5.
    const double seconds = utc.attr("hour").cast<int>() * 3600.0 +
                           utc.attr("minute").cast<int>() * 60.0 + utc.attr("second").cast<int>() +
                           utc.attr("microsecond").cast<int>() * 1e-6;
    // jd1 is the Julian date of the civil day's midnight, jd2 the fraction of that day.
    return SplitJulianDate{static_cast<double>(day_number) - 0.5, seconds / kSecondsPerDay};
}

py::object split_to_datetime(const SplitJulianDate& instant) {
    const py::module_ datetime = py::module_::import("datetime");
    // Re-split so that jd1 is a midnight (x.5) and jd2 the fraction of that day.
    const double total = instant.jd1 + instant.jd2;
    // This rejects NaN and infinite parts before floor and llround are applied to them.
    if (!std::isfinite(total)) throw py::value_error("SplitJulianDate is not finite");
    // This is the latest half-integer at or below jd1. For example, jd1 2451545.0 with jd2 0.25
    // gives midnight 2451544.5 and fraction 0.75, which is 18:00 on day 2451545.
    const double midnight = std::floor(instant.jd1 - 0.5) + 0.5;
    double fraction = (instant.jd1 - midnight) + instant.jd2;
    // A jd2 that is negative or at least 1 moves the day here, so fraction ends in [0, 1).
    const double whole_days = std::floor(fraction);
    fraction -= whole_days;
    long long microseconds = std::llround(fraction * kSecondsPerDay * 1e6);
    auto day_number = static_cast<std::int64_t>(midnight + 0.5 + whole_days);
    // Rounding a fraction just below 1 can give a full 86400 s. That value is carried into the
    // next day at 00:00.
    if (microseconds >= 86400LL * 1000000LL) {
        microseconds -= 86400LL * 1000000LL;
        day_number += 1;
    }
    const CivilDate date = chinese_calendar::civil_from_jdn(day_number);
    // datetime holds only the years 1..9999.
    if (date.year < 1 || date.year > 9999) {
        throw py::value_error("SplitJulianDate lies outside the years datetime can hold");
    }
    // Whole seconds are split into hours, minutes and seconds; the remaining microseconds become
    // the microsecond field.
    const long long seconds = microseconds / 1000000LL;
    return datetime.attr("datetime")(
        static_cast<int>(date.year), date.month, date.day, seconds / 3600, (seconds / 60) % 60,
        seconds % 60, microseconds % 1000000LL, datetime.attr("timezone").attr("utc"));
}

CalendarDateTime civil_from_datetime(const py::object& value) {
    const py::module_ datetime = py::module_::import("datetime");
    if (!py::isinstance(value, datetime.attr("datetime"))) {
        throw py::type_error("CalendarDateTime.from_datetime expects a datetime.datetime");
    }
    // An aware datetime is refused, because its civil fields would depend on its zone.
    if (!value.attr("tzinfo").is_none()) {
        throw py::value_error("CalendarDateTime.from_datetime needs a naive datetime");
    }
    CalendarDateTime civil;
    civil.year = value.attr("year").cast<int>();
    civil.month = value.attr("month").cast<int>();
    civil.day = value.attr("day").cast<int>();
    civil.hour = value.attr("hour").cast<int>();
    civil.minute = value.attr("minute").cast<int>();
    // The microseconds are folded into the fractional second, so 12:00:30.25 gives second 30.25.
    civil.second = value.attr("second").cast<int>() + value.attr("microsecond").cast<int>() * 1e-6;
    return civil;
}

py::object civil_to_datetime(const CalendarDateTime& civil) {
    const py::module_ datetime = py::module_::import("datetime");
    // The negated test also refuses NaN, which fails both comparisons.
    if (!(civil.second >= 0.0 && civil.second < 60.0)) {
        throw py::value_error("CalendarDateTime second must lie in [0, 60) for a datetime");
    }
    // To the nearest microsecond; 59.9999996 s carries into the next minute.
    const long long microseconds = std::llround(civil.second * 1e6);
    // The datetime constructor checks the date, hour and minute and raises ValueError for fields
    // out of range.
    const py::object minute =
        datetime.attr("datetime")(civil.year, civil.month, civil.day, civil.hour, civil.minute);
    // For example, second 12.5 gives 12500000 µs, which becomes second 12 and microsecond 500000.
    if (microseconds < 60000000LL) {
        return minute.attr("replace")(py::arg("second") = microseconds / 1000000LL,
                                      py::arg("microsecond") = microseconds % 1000000LL);
    }
    // This is reached only when rounding gave exactly 60 s. Adding a minute carries it into the
    // hour, the day and beyond.
    return minute + datetime.attr("timedelta")(py::arg("minutes") = 1);
}

}  // namespace

void register_value_types(py::module_& m) {
    py::class_<SplitJulianDate>(m, "SplitJulianDate",
                                "An instant, UTC, as a Julian date split in two parts.")
        .def(py::init([](double jd1, double jd2) {
                 // The parts are stored as given, without re-splitting.
                 return SplitJulianDate{jd1, jd2};
             }),
             py::arg("jd1"), py::arg("jd2") = 0.0)
        .def_readonly("jd1", &SplitJulianDate::jd1)
        .def_readonly("jd2", &SplitJulianDate::jd2)
        .def(
            "__eq__",
            [](const SplitJulianDate& a, const SplitJulianDate& b) {
                // The parts are compared one by one, so two splits of the same instant, such as
                // (2451545.0, 0.5) and (2451545.5, 0.0), compare unequal. The hash below uses the
                // same parts, so equal objects hash alike.
                return a.jd1 == b.jd1 && a.jd2 == b.jd2;
            },
            py::is_operator())
        .def("__hash__",
             [](const SplitJulianDate& a) { return py::hash(py::make_tuple(a.jd1, a.jd2)); })
        .def("__repr__",
             [](const SplitJulianDate& a) {
                 // format_double keeps full precision, so the repr reads back as the same parts.
                 return "SplitJulianDate(jd1=" + format_double(a.jd1) +
                        ", jd2=" + format_double(a.jd2) + ")";
             })
        .def_static("from_datetime", &split_from_datetime, py::arg("value"),
                    "The instant of a timezone-aware datetime.")
        .def("to_datetime", &split_to_datetime,
             "The instant as an aware datetime in UTC, rounded to the microsecond.");

    py::class_<CalendarDateTime>(m, "CalendarDateTime",
                                 "A civil date-time: year, month, day, hour, minute, second.")
        .def(py::init([](int year, int month, int day, int hour, int minute, double second) {
                 // No field is checked here; out-of-range values are caught only when to_datetime
                 // is called.
                 return CalendarDateTime{year, month, day, hour, minute, second};
             }),
             py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour") = 0,
             py::arg("minute") = 0, py::arg("second") = 0.0)
        .def_readonly("year", &CalendarDateTime::year)
        .def_readonly("month", &CalendarDateTime::month)
        .def_readonly("day", &CalendarDateTime::day)
        .def_readonly("hour", &CalendarDateTime::hour)
        .def_readonly("minute", &CalendarDateTime::minute)
        .def_readonly("second", &CalendarDateTime::second)
        .def(
            "__eq__",
            [](const CalendarDateTime& a, const CalendarDateTime& b) {
                // Equality and the hash below read the same six fields, keeping equal objects'
                // hashes equal.
                return a.year == b.year && a.month == b.month && a.day == b.day &&
                       a.hour == b.hour && a.minute == b.minute && a.second == b.second;
            },
            py::is_operator())
        .def(
            "__hash__",
            [](const CalendarDateTime& a) {
                return py::hash(py::make_tuple(a.year, a.month, a.day, a.hour, a.minute, a.second));
            })
        .def("__repr__",
             [](const CalendarDateTime& a) {
                 // The second goes through format_double, so a fractional second keeps full
                 // precision in the repr.
                 return "CalendarDateTime(" + std::to_string(a.year) + ", " +
                        std::to_string(a.month) + ", " + std::to_string(a.day) + ", " +
                        std::to_string(a.hour) + ", " + std::to_string(a.minute) + ", " +
                        format_double(a.second) + ")";
             })
        .def_static("from_datetime", &civil_from_datetime, py::arg("value"),
                    "The civil fields of a naive datetime.")
        .def("to_datetime", &civil_to_datetime,
             "The civil date-time as a naive datetime, rounded to the microsecond.");
}

}  // namespace vorlix::bindings
