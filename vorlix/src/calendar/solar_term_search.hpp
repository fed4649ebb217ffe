#pragma once
// Finding cached solar terms around an instant: shared by the term lookups and the pillars.

#include "calendar/chinese_calendar_context.hpp"

namespace vorlix::chinese_calendar {

struct TermRef {
    int index = 0;    // 0..23 from xiaohan
    double ut = 0.0;  // days from J2000.0
};

/* jie_at_or_before: the latest jie (even index) at or before UT `ut` (days from J2000.0).
 * Throws as ChineseCalendarContext::year. */
TermRef jie_at_or_before(ChineseCalendarContext& context, double ut);

/* term_after: the first term strictly after UT `ut`. Throws as ChineseCalendarContext::year. */
TermRef term_after(ChineseCalendarContext& context, double ut);

/* cst_civil_year: the civil year of an instant in China Standard Time. */
int cst_civil_year(double ut);

}  // namespace vorlix::chinese_calendar
