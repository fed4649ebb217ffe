/*
 * Answers term queries from the context's cached terms. find_term checks the handle, the output
 * pointer and the instant, converts the instant to UT days and passes it to a search
 * (jie_at_or_before or term_after). solar_terms_of_year instead copies a whole cached year. Each
 * result becomes a SolarTermRecord whose instant is turned back into split form.
 */
#include "calendar/solar_term_operations.hpp"

#include "calendar/chinese_calendar_context.hpp"
#include "calendar/civil_time.hpp"
#include "calendar/operation_guard.hpp"
#include "calendar/solar_term_search.hpp"

namespace vorlix::chinese_calendar {
namespace {

SolarTermRecord term_record(const TermRef& term) {
    SolarTermRecord record;
    record.term_index = term.index;
    // Even indices are jie: index 2 is a jie and index 3 is not.
    record.is_jie = term.index % 2 == 0 ? 1 : 0;
    record.instant = split_from_days(term.ut);
    return record;
}

// Exceptions from the search, such as a year the cache cannot give, become statuses through
// run_guarded.
template <typename Find>
std::int32_t find_term(void* handle, SplitJulianDate instant, SolarTermRecord* out, Find find) {
    ChineseCalendarContext* context = ChineseCalendarContext::from_handle(handle);
    if (context == nullptr || out == nullptr || !instant_in_range(instant)) {
        return kCalendarInvalidArgument;
    }
    return run_guarded([&] {
        *out = term_record(find(*context, days_from_j2000(instant)));
        return kCalendarOk;
    });
}

}  // namespace

std::int32_t previous_jie(void* context, SplitJulianDate instant, SolarTermRecord* out) {
    return find_term(context, instant, out, jie_at_or_before);
}

// Returns the first term strictly after the instant, not the term whose period holds it.
std::int32_t solar_term_lookup(void* context, SplitJulianDate instant, SolarTermRecord* out) {
    return find_term(context, instant, out, term_after);
}

std::int32_t solar_terms_of_year(void* handle, std::int32_t year, SolarTermRecord out[24]) {
    ChineseCalendarContext* context = ChineseCalendarContext::from_handle(handle);
    if (context == nullptr || out == nullptr || year < kFirstCivilYear || year > kLastCivilYear) {
        return kCalendarInvalidArgument;
    }
    return run_guarded([&] {
        const CalendarYear& computed = context->year(year);
        // Records come out in index order, with xiaohan at index 0.
        for (int k = 0; k < kTermCount; ++k) out[k] = term_record(TermRef{k, computed.terms[k]});
        return kCalendarOk;
    });
}

}  // namespace vorlix::chinese_calendar
