/*
 * Picks the source of each instant. Arguments inside the tabled year or lunation range, with a
 * term index 0..23, are read from the table by offset from its first entry. Anything else falls
 * through to the ephemeris search.
 */
#include "calendar/event_instants.hpp"

#include "calendar/event_search.hpp"
#include "calendar/event_table.hpp"

namespace vorlix::chinese_calendar {

double solar_term_ut(int year, int term_index) {
    if (year >= kFirstTabledTermYear && year <= kLastTabledTermYear && term_index >= 0 &&
        term_index < kTabledTermsPerYear) {
        return kTabledSolarTerms[year - kFirstTabledTermYear][term_index];
    }
    return search_solar_term_ut(year, term_index);
}

double new_moon_ut(std::int64_t lunation) {
    if (lunation >= kFirstTabledLunation && lunation <= kLastTabledLunation) {
        return kTabledNewMoons[lunation - kFirstTabledLunation];
    }
    return search_new_moon_ut(lunation);
}

}  // namespace vorlix::chinese_calendar
