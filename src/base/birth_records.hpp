#pragma once
// The records that carry a birth into the engine: LunarDate, BirthFacts, BirthOptions and the
// derived ChartInput from which every placement is computed.

#include <array>
#include <cstdint>

#include "base/sexagenary.hpp"
#include "vorlix/calendar_api.hpp"

namespace vorlix::ziwei {

struct LunarDate {
    std::int32_t lunar_year = 0;
    std::int32_t second_year_number = 0;  // the calendar's second number for the same year
    std::uint8_t lunar_month = 1;         // 1..12 (13 accepted by the leap adjustment)
    std::uint8_t lunar_day = 1;           // 1..30
    std::uint8_t lunar_is_leap = 0;       // 0 or 1
    std::uint8_t lunar_month_name = 0;    // month-name code as the calendar delivers it
};

// The facts of one birth; copied whole into every chart built from it.
struct BirthFacts {
    vorlix::SplitJulianDate instant_utc;
    vorlix::CalendarDateTime virtual_time;
    std::uint8_t gender = 0;  // 0 or 1
    LunarDate lunar;
    FourPillars solar_pillars{};
    FourPillars lunar_pillars{};
    std::int32_t effective_lunar_year = 0;
    std::uint8_t effective_lunar_month = 1;         // 1..12 after the leap strategy
    std::uint16_t solar_day_from_previous_jie = 1;  // 1..33
};

// The six birth options, in the order the engine stores them.
struct BirthOptions {
    std::int32_t rat_hour_mode = 0;         // 0..2
    std::uint8_t leap_month_strategy = 2;   // 0..2
    std::uint8_t wu_hu_dun_boundary = 1;    // 1 lunar year stem, 0 solar
    std::uint8_t sihua_boundary = 1;        // 1 lunar year stem, 0 solar
    std::uint8_t body_master_boundary = 1;  // 1 lunar year branch, 0 solar
    std::uint8_t chart_mode = 0;            // 0..2
};

// The 31 values every placement is computed from. Palace 0 is the life palace.
struct ChartInput {
    FourPillars solar_pillars{};
    FourPillars lunar_pillars{};
    std::uint8_t bureau = 0;
    Branch ziwei = 0;
    Branch tianfu = 0;
    std::array<Branch, 12> palace_branches{};

    friend bool operator==(const ChartInput& a, const ChartInput& b) {
        return a.solar_pillars == b.solar_pillars && a.lunar_pillars == b.lunar_pillars &&
               a.bureau == b.bureau && a.ziwei == b.ziwei && a.tianfu == b.tianfu &&
               a.palace_branches == b.palace_branches;
    }
    friend bool operator!=(const ChartInput& a, const ChartInput& b) { return !(a == b); }
};

/* validate_chart_input: whether a ChartInput can be used for placement.
 * Given: the input.
 * Returns: true when all eight pillars are valid, bureau <= 4, ziwei and tianfu <= 11 and the
 * twelve palace branches are distinct branches. Any permutation of branches is accepted, since
 * edited charts may turn the palaces; tianfu is not required to mirror ziwei. */
bool validate_chart_input(const ChartInput& input);

}  // namespace vorlix::ziwei
