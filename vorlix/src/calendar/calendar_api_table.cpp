/*
 * Builds the process-wide CalendarApi table of calendar operations and defines its slot-0 entry
 * and record initialisers. The table is a function-local static const, so it is built once on
 * first call and the same address is always returned. Its slot order follows the order of the
 * initialiser list. The last two slots hold a stub that returns kCalendarUnsupported.
 */
#include "calendar/calendar_api_table.hpp"

#include "calendar/apparent_solar_time.hpp"
#include "calendar/chinese_calendar_context.hpp"
#include "calendar/four_pillars.hpp"
#include "calendar/instant_operations.hpp"
#include "calendar/lunar_date_operations.hpp"
#include "calendar/solar_term_operations.hpp"

namespace vorlix::chinese_calendar {
namespace {

// Fills the two trailing slots of the table.
std::int32_t unsupported() { return kCalendarUnsupported; }

}  // namespace

// Runs a caller's callback against a validated context and converts any exception into
// kCalendarInternalError, so no exception escapes. Optionally, it reports how many calendar years
// the context computed while the callback ran.
std::int32_t with_context(void* handle, ContextCallback callback, void* user_data,
                          std::uint32_t* bridge_value) {
    ChineseCalendarContext* context = ChineseCalendarContext::from_handle(handle);
    if (context == nullptr || callback == nullptr) return kCalendarInvalidArgument;
    // The counter is shared by the whole context. The reported difference therefore counts every
    // year filled during the call, including years filled by other threads. The 64-bit difference
    // is truncated to 32 bits.
    const std::uint64_t before = context->years_computed();
    std::int32_t status = kCalendarInternalError;
    try {
        status = callback(handle, user_data);
    } catch (...) {
        status = kCalendarInternalError;
    }
    // The bridge value is optional, and it is written even when the callback failed or threw.
    if (bridge_value != nullptr) {
        *bridge_value = static_cast<std::uint32_t>(context->years_computed() - before);
    }
    return status;
}

// Each initialiser resets a record to its value-initialised state and ignores a null pointer.
void init_civil_request(CivilRequest* record) {
    if (record != nullptr) *record = CivilRequest{};
}

void init_lunar_date(LunarDateRecord* record) {
    if (record != nullptr) *record = LunarDateRecord{};
}

void init_solar_term(SolarTermRecord* record) {
    if (record != nullptr) *record = SolarTermRecord{};
}

void init_pillars(PillarsRecord* record) {
    if (record != nullptr) *record = PillarsRecord{};
}

void init_month_table(MonthTable* record) {
    if (record != nullptr) *record = MonthTable{};
}

}  // namespace vorlix::chinese_calendar

namespace vorlix {

const CalendarApi* calendar_api_table() {
    namespace cc = chinese_calendar;
    static const CalendarApi table{
        kCalendarApiVersion,    kCalendarApiSize,          cc::with_context,
        cc::instant_is_valid,   cc::civil_to_instant,      cc::instant_to_civil,
        cc::add_days_checked,   cc::add_seconds_checked,   cc::instant_span,
        cc::add_days,           cc::subtract_days,         cc::days_between,
        cc::instants_equal,     cc::instant_order_a,       cc::instant_order_b,
        cc::normalize_civil,    cc::lunar_date_of,         cc::civil_date_of_lunar,
        cc::lunar_months_near,  cc::previous_jie,          cc::solar_term_lookup,
        cc::four_pillars_of,    cc::apparent_from_instant, cc::instant_from_apparent,
        cc::init_civil_request, cc::init_lunar_date,       cc::init_solar_term,
        cc::init_pillars,       cc::init_month_table,      cc::unsupported,
        cc::unsupported,
    };
    return &table;
}

}  // namespace vorlix
