// Writes the C++ source of the calendar's event table (see calendar/event_table.hpp): the
// instants of the solar terms and new moons the calendar reads, found by the same event
// searches, compiled with the same flags, as the calendar library that the table goes into.
//   make_event_table OUTPUT.cpp
// Every instant is written as a hexadecimal floating literal, which the compiler reads back to
// the same double. The file is written beside OUTPUT and renamed over it when complete, so an
// interrupted build never leaves a partial table.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "calendar/event_search.hpp"
#include "calendar/event_table.hpp"

namespace {

using namespace vorlix::chinese_calendar;

// The literal of one instant, checked to read back to the same value.
std::string literal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    if (std::strtod(text, nullptr) != value) {
        throw std::runtime_error(std::string("instant does not read back: ") + text);
    }
    return text;
}

void write_table(std::FILE* out) {
    std::fprintf(out,
                 "// Generated at build time by make_event_table from the event searches; do not "
                 "edit.\n#include \"calendar/event_table.hpp\"\n\n"
                 "namespace vorlix::chinese_calendar {\n\n"
                 "const double kTabledSolarTerms[kTabledTermYears][kTabledTermsPerYear] = {\n");
    for (int year = kFirstTabledTermYear; year <= kLastTabledTermYear; ++year) {
        std::fprintf(out, "    {  // %d\n", year);
        for (int k = 0; k < kTabledTermsPerYear; ++k) {
            const std::string text = literal(search_solar_term_ut(year, k));
            std::fprintf(out, "%s%s,%s", k % 4 == 0 ? "        " : " ", text.c_str(),
                         k % 4 == 3 ? "\n" : "");
        }
        std::fprintf(out, "    },\n");
    }
    std::fprintf(out, "};\n\nconst double kTabledNewMoons[kTabledLunations] = {\n");
    // Four lunations a line, the line's first lunation number in a comment at its end.
    for (std::int64_t n = kFirstTabledLunation; n <= kLastTabledLunation; ++n) {
        const std::int64_t column = (n - kFirstTabledLunation) % 4;
        const std::string text = literal(search_new_moon_ut(n));
        std::fprintf(out, "%s%s,", column == 0 ? "    " : " ", text.c_str());
        if (column == 3 || n == kLastTabledLunation) {
            std::fprintf(out, "  // %lld\n", static_cast<long long>(n - column));
        }
    }
    std::fprintf(out, "};\n\n}  // namespace vorlix::chinese_calendar\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_event_table OUTPUT.cpp\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string partial = path + ".partial";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "make_event_table: cannot write %s: %s\n", partial.c_str(),
                     std::strerror(errno));
        return 1;
    }
    bool written = false;
    try {
        write_table(out);
        written = std::ferror(out) == 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_event_table: %s\n", error.what());
    }
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "make_event_table: writing %s failed\n", path.c_str());
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
