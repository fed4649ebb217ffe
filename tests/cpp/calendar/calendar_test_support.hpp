#pragma once
// Shared helpers of the calendar tests: the table, a context per test binary, reference rows.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/calendar_api_table.hpp"
#include "calendar/chinese_calendar_context.hpp"
#include "vorlix/calendar_api.hpp"

namespace vorlix::chinese_calendar::testing {

inline const CalendarApi& api() { return *calendar_api_table(); }

// One context for the binary, so that the reference tests fill its cache once.
inline ChineseCalendarContext& shared_context() {
    static ChineseCalendarContext context;
    return context;
}

inline CalendarDateTime civil(int year, int month, int day, int hour = 0, int minute = 0,
                              double second = 0.0) {
    CalendarDateTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

// The instant of a China Standard Time reading.
inline SplitJulianDate cst_instant(const CalendarDateTime& local) {
    SplitJulianDate utc_reading{};
    api().civil_to_instant(local, &utc_reading);
    return api().subtract_days(utc_reading, 8.0 / 24.0);
}

// The rows of a tab-separated file under tests/data, header line skipped.
inline std::vector<std::vector<std::string>> read_tsv(const std::string& relative_path) {
    std::ifstream in(std::string(VORLIX_TEST_DATA_DIR) + "/" + relative_path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS".
inline CalendarDateTime parse_civil(const std::string& text) {
    CalendarDateTime t = civil(0, 1, 1);
    std::sscanf(text.c_str(), "%d-%d-%d %d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute);
    if (text.size() >= 19) t.second = std::stod(text.substr(17, 2));
    return t;
}

}  // namespace vorlix::chinese_calendar::testing
