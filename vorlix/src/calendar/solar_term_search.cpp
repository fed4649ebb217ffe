#include "calendar/solar_term_search.hpp"

#include "calendar/civil_time.hpp"

namespace vorlix::chinese_calendar {

int cst_civil_year(double ut) {
    return static_cast<int>(civil_from_jdn(civil_day_number(ut, kLunisolarZoneMinutes)).year);
}

// Every term of a civil year falls on a CST date of that year, so the instant's CST year and
// its neighbour hold the answer.
TermRef jie_at_or_before(ChineseCalendarContext& context, double ut) {
    const int year = cst_civil_year(ut);
    const CalendarYear& current = context.year(year);
    for (int k = kTermCount - 2; k >= 0; k -= 2) {
        if (current.terms[k] <= ut) return TermRef{k, current.terms[k]};
    }
    const CalendarYear& before = context.year(year - 1);
    return TermRef{kTermCount - 2, before.terms[kTermCount - 2]};
}

TermRef term_after(ChineseCalendarContext& context, double ut) {
    const int year = cst_civil_year(ut);
    const CalendarYear& current = context.year(year);
    for (int k = 0; k < kTermCount; ++k) {
        if (current.terms[k] > ut) return TermRef{k, current.terms[k]};
    }
    return TermRef{0, context.year(year + 1).terms[0]};
}

}  // namespace vorlix::chinese_calendar
