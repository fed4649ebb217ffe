#include "calendar/four_pillars.hpp"

#include "calendar/chinese_calendar_context.hpp"
#include "calendar/civil_time.hpp"
#include "calendar/operation_guard.hpp"
#include "calendar/solar_term_search.hpp"

namespace vorlix::chinese_calendar {
namespace {

constexpr int kLichun = 2;

std::uint8_t pack(int stem, int branch) { return static_cast<std::uint8_t>(16 * stem + branch); }

int wrap(std::int64_t value, int modulus) {
    return static_cast<int>(((value % modulus) + modulus) % modulus);
}

// Stem of the zi hour of a day, by the five-rats rule: jia and ji days start at jia-zi.
int zi_hour_stem(int day_stem) { return (day_stem % 5) * 2; }

}  // namespace

std::int32_t four_pillars_of(void* handle, SplitJulianDate instant, CalendarDateTime local_time,
                             std::int32_t rat_hour_mode, PillarsRecord* out) {
    ChineseCalendarContext* context = ChineseCalendarContext::from_handle(handle);
    if (context == nullptr || out == nullptr || !instant_in_range(instant) ||
        rat_hour_mode < kRatHourNextDay || rat_hour_mode > kRatHourCurrentDayZi ||
        !civil_time_is_normal(local_time) || local_time.year < kFirstCivilYear - 1 ||
        local_time.year > kLastCivilYear + 1) {
        return kCalendarInvalidArgument;
    }
    return run_guarded([&] {
        const double ut = days_from_j2000(instant);

        // Year: the solar year begins at lichun.
        const int civil_year = cst_civil_year(ut);
        const int solar_year =
            ut >= context->year(civil_year).terms[kLichun] ? civil_year : civil_year - 1;
        const int year_stem = wrap(solar_year - 4, 10);  // 1984 is jia-zi
        const int year_branch = wrap(solar_year - 4, 12);

        // Month: each jie opens a month; xiaohan (0) opens chou, lichun (2) yin, ... The yin
        // month's stem follows the five-tigers rule from the year stem.
        const TermRef jie = jie_at_or_before(*context, ut);
        const int month_branch = (jie.index / 2 + 1) % 12;
        const int yin_stem = (year_stem % 5) * 2 + 2;
        const int month_stem = wrap(yin_stem + wrap(month_branch - 2, 12), 10);

        // Day and hour from the local civil time.
        const std::int64_t jdn = jdn_from_civil(local_time.year, local_time.month, local_time.day);
        const int day_index = wrap(jdn - kJdnJ2000 + kDayIndexJ2000, 60);
        const int next_day_index = (day_index + 1) % 60;
        int day_pillar_index = day_index;
        int hour_stem = 0;
        int hour_branch = ((local_time.hour + 1) / 2) % 12;
        if (local_time.hour == 23) {
            if (rat_hour_mode == kRatHourNextDay) day_pillar_index = next_day_index;
            const int zi_day = rat_hour_mode == kRatHourCurrentDayZi ? day_index : next_day_index;
            hour_stem = zi_hour_stem(zi_day % 10);
            hour_branch = 0;
        } else {
            hour_stem = wrap(zi_hour_stem(day_index % 10) + hour_branch, 10);
        }

        PillarsRecord pillars;
        pillars.year = pack(year_stem, year_branch);
        pillars.month = pack(month_stem, month_branch);
        pillars.day = pack(day_pillar_index % 10, day_pillar_index % 12);
        pillars.hour = pack(hour_stem, hour_branch);
        *out = pillars;
        return kCalendarOk;
    });
}

}  // namespace vorlix::chinese_calendar
