#include "engine/moments/calendar_dates.hpp"

#include <cmath>

namespace vorlix::ziwei {
namespace {

constexpr double kHourDays = 1.0 / 24.0;

// The civil day number of a local time read as an instant: its integer days plus half a day.
std::int64_t civil_day_number(const vorlix::SplitJulianDate& local) {
    const double shifted = local.jd1 + 0.5;
    const double whole = std::floor(shifted);
    return static_cast<std::int64_t>(whole) +
           static_cast<std::int64_t>(std::floor((shifted - whole) + local.jd2));
}

// A local time read as an instant (`as_instant`, its civil_to_instant), moved one hour later in
// rat-hour mode 0 when its hour is 23.
vorlix::SplitJulianDate counting_instant(const vorlix::CalendarApi& api,
                                         const vorlix::CalendarDateTime& local,
                                         const vorlix::SplitJulianDate& as_instant,
                                         std::int32_t rat_hour_mode) {
    if (rat_hour_mode == 0 && local.hour == 23) return api.add_days(as_instant, kHourDays);
    return as_instant;
}

}  // namespace

EngineStatus lunar_date_of_local_time(const CalendarLink& link,
                                      const vorlix::CalendarDateTime& local_time,
                                      std::int32_t rat_hour_mode,
                                      vorlix::LunarDateRecord* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!calendar_link_is_set(link) || out == nullptr || rat_hour_mode < 0 ||
            rat_hour_mode > 2) {
            return kStatusInvalidArgument;
        }
        const vorlix::CalendarApi& api = *link.api;
        vorlix::CalendarDateTime day = local_time;
        if (rat_hour_mode == 0 && local_time.hour == 23) {
            vorlix::SplitJulianDate instant;
            vorlix::SplitJulianDate later;
            // The hour after 23:00 of the calendar's last day lies outside its range: the
            // caller's time is out of range, not the engine at fault.
            if (!api.civil_to_instant(local_time, &instant) ||
                !api.add_seconds_checked(instant, 3600.0, &later) ||
                !api.instant_to_civil(later, &day)) {
                return kStatusInvalidArgument;
            }
        }
        vorlix::CivilRequest request;
        api.init_civil_request(&request);
        request.year = day.year;
        request.month = day.month;
        request.day = day.day;
        vorlix::LunarDateRecord record;
        api.init_lunar_date(&record);
        const EngineStatus status = api.lunar_date_of(link.context, &request, &record);
        if (status != kStatusOk) return status;
        *out = record;
        return kStatusOk;
    });
}

EngineStatus day_count_from_previous_jie(const CalendarLink& link,
                                         const vorlix::SplitJulianDate& instant,
                                         const vorlix::CalendarDateTime& local_time,
                                         std::int32_t rat_hour_mode, const ClockSpec& clock,
                                         std::uint16_t* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!calendar_link_is_set(link) || out == nullptr || rat_hour_mode < 0 ||
            rat_hour_mode > 2) {
            return kStatusInvalidArgument;
        }
        const vorlix::CalendarApi& api = *link.api;
        vorlix::SolarTermRecord jie;
        api.init_solar_term(&jie);
        EngineStatus status = api.previous_jie(link.context, instant, &jie);
        if (status != kStatusOk) return status;

        vorlix::SplitJulianDate birth_local;
        if (!api.civil_to_instant(local_time, &birth_local)) return kStatusInvalidArgument;
        vorlix::CalendarDateTime jie_local_time;
        if (clock.mode == kClockNone) {
            const double offset = api.days_between(birth_local, instant);
            if (!api.instant_to_civil(api.add_days(jie.instant, offset), &jie_local_time)) {
                return kStatusInvalidArgument;
            }
        } else {
            status = local_time_of_instant(link, clock, jie.instant, &jie_local_time);
            if (status != kStatusOk) return status;
        }

        // The birth's local time was read as an instant above; the jie's is read here.
        vorlix::SplitJulianDate jie_local;
        if (!api.civil_to_instant(jie_local_time, &jie_local)) return kStatusInvalidArgument;
        const vorlix::SplitJulianDate birth_day =
            counting_instant(api, local_time, birth_local, rat_hour_mode);
        const vorlix::SplitJulianDate jie_day =
            counting_instant(api, jie_local_time, jie_local, rat_hour_mode);
        const std::int64_t difference = civil_day_number(birth_day) - civil_day_number(jie_day);
        // A jie lies at or before the birth, so its local day cannot come later; a negative
        // difference would be a count of zero or a wrapped one.
        if (difference < 0 || difference > 65534) return kStatusInternalError;
        *out = static_cast<std::uint16_t>(difference + 1);
        return kStatusOk;
    });
}

EngineStatus four_pillars_of_moment(const CalendarLink& link,
                                    const vorlix::SplitJulianDate& instant,
                                    const vorlix::CalendarDateTime& local_time,
                                    std::int32_t rat_hour_mode, FourPillars* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || !calendar_link_is_set(link)) return kStatusInvalidArgument;
        vorlix::PillarsRecord packed;
        link.api->init_pillars(&packed);
        const EngineStatus status =
            link.api->four_pillars_of(link.context, instant, local_time, rat_hour_mode, &packed);
        if (status != kStatusOk) return status;
        const FourPillars pillars = {unpack_pillar(packed.year), unpack_pillar(packed.month),
                                     unpack_pillar(packed.day), unpack_pillar(packed.hour)};
        for (const Pillar& pillar : pillars) {
            if (!pillar_is_valid(pillar)) return kStatusInternalError;
        }
        *out = pillars;
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
