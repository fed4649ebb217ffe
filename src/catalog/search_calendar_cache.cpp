#include "catalog/search_calendar_cache.hpp"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "catalog/byte_codec.hpp"
#include "catalog/code_identity.hpp"

namespace vorlix::ziwei {
namespace {

using detail::ByteReader;
using detail::ByteWriter;
using detail::Digest;

constexpr char kEntryMagic[8] = {'Z', 'W', 'D', 'S', 'S', 'C', 'A', 'L'};
constexpr std::size_t kMonthBytes = 8 + 6 * 4;
constexpr std::size_t kJieBytes = 2 * 8 + 5 * 4 + 8 + 4;

std::uint64_t bits_of(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool months_in_order(const std::vector<SearchMonth>& months, std::int64_t first_day,
                     std::int64_t last_day) {
    if (months.empty()) return false;
    for (std::size_t i = 0; i < months.size(); ++i) {
        const SearchMonth& month = months[i];
        if (month.month < 1 || month.month > 12 || (month.is_leap != 0 && month.is_leap != 1) ||
            month.month_days < 29 || month.month_days > 30) {
            return false;
        }
        if (i > 0 && month.first_day != months[i - 1].first_day + months[i - 1].month_days) {
            return false;
        }
    }
    const SearchMonth& first = months.front();
    const SearchMonth& last = months.back();
    return first.first_day <= first_day - 1 && first_day - 1 < first.first_day + first.month_days &&
           last.first_day + last.month_days > last_day + 1;
}

bool jies_in_order(const std::vector<SearchJie>& jies, std::int64_t first_day,
                   std::int64_t last_day) {
    if (jies.empty()) return false;
    for (std::size_t i = 0; i < jies.size(); ++i) {
        const SearchJie& jie = jies[i];
        if (!std::isfinite(jie.instant.jd1) || !std::isfinite(jie.instant.jd2) ||
            !std::isfinite(jie.local.seconds) || !pillar_is_valid(jie.year_pillar) ||
            !pillar_is_valid(jie.month_pillar)) {
            return false;
        }
        if (i > 0 && !(jies[i - 1].local < jie.local)) return false;
    }
    return jies.front().local < LocalMoment{first_day - 1, 82800.0} &&
           LocalMoment{last_day + 2, 0.0} < jies.back().local;
}

/* The key of an entry. Throws when the calendar's code cannot be identified. */
Digest entry_key(const CalendarLink& link, const ClockSpec& clock, std::int64_t first_day,
                 std::int64_t last_day) {
    const std::string calendar_code =
        loaded_code_identity(reinterpret_cast<std::uintptr_t>(link.api));
    const std::string own_code =
        loaded_code_identity(reinterpret_cast<std::uintptr_t>(&build_search_calendar));
    if (calendar_code.empty() || own_code.empty()) {
        throw std::runtime_error("the calendar's code cannot be identified");
    }
    ByteWriter material;
    material.u32(kSearchCalendarCacheFormat);
    material.i32(link.api->version);
    material.u64(link.api->size);
    material.i32(vorlix::context_zone_offset_minutes(link.context));
    material.text(calendar_code);
    material.text(own_code);
    material.i32(clock.mode);
    material.f64(clock.value);
    material.i64(first_day);
    material.i64(last_day);
    return detail::blake2b_256("vorlix-ziwei search calendar cache\n" + material.take());
}

bool folder_is_writable(const std::string& cache_dir) {
    std::error_code error;
    std::filesystem::create_directories(cache_dir, error);
    return !error && ::access(cache_dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

namespace detail {

std::string encode_search_calendar(const SearchCalendar& calendar) {
    ByteWriter out;
    out.reserve(48 + calendar.months.size() * kMonthBytes + calendar.jies.size() * kJieBytes);
    out.i32(calendar.clock.mode);
    out.f64(calendar.clock.value);
    out.i64(calendar.first_day);
    out.i64(calendar.last_day);
    out.u64(calendar.months.size());
    for (const SearchMonth& month : calendar.months) {
        out.i64(month.first_day);
        for (const std::int32_t field : {month.lunar_year, month.second_year_number, month.month,
                                         month.is_leap, month.month_name, month.month_days}) {
            out.i32(field);
        }
    }
    out.u64(calendar.jies.size());
    for (const SearchJie& jie : calendar.jies) {
        out.f64(jie.instant.jd1);
        out.f64(jie.instant.jd2);
        const vorlix::CalendarDateTime& t = jie.local_time;
        for (const std::int32_t field : {t.year, t.month, t.day, t.hour, t.minute}) out.i32(field);
        out.f64(t.second);
        for (const std::uint8_t part : {jie.year_pillar.stem, jie.year_pillar.branch,
                                        jie.month_pillar.stem, jie.month_pillar.branch}) {
            out.u8(part);
        }
    }
    return out.take();
}

std::optional<SearchCalendar> decode_search_calendar(const std::string& bytes,
                                                     const ClockSpec& clock, std::int64_t first_day,
                                                     std::int64_t last_day) {
    try {
        ByteReader in(bytes);
        SearchCalendar calendar;
        calendar.clock.mode = in.i32();
        calendar.clock.value = in.f64();
        calendar.first_day = in.i64();
        calendar.last_day = in.i64();
        if (calendar.clock.mode != clock.mode ||
            bits_of(calendar.clock.value) != bits_of(clock.value) ||
            calendar.first_day != first_day || calendar.last_day != last_day) {
            return std::nullopt;
        }
        const std::uint64_t month_count = in.count(kMonthBytes);
        calendar.months.resize(month_count);
        for (SearchMonth& month : calendar.months) {
            month.first_day = in.i64();
            for (std::int32_t* field : {&month.lunar_year, &month.second_year_number, &month.month,
                                        &month.is_leap, &month.month_name, &month.month_days}) {
                *field = in.i32();
            }
        }
        const std::uint64_t jie_count = in.count(kJieBytes);
        calendar.jies.resize(jie_count);
        for (SearchJie& jie : calendar.jies) {
            jie.instant.jd1 = in.f64();
            jie.instant.jd2 = in.f64();
            vorlix::CalendarDateTime& t = jie.local_time;
            for (std::int32_t* field : {&t.year, &t.month, &t.day, &t.hour, &t.minute}) {
                *field = in.i32();
            }
            t.second = in.f64();
            jie.local = local_moment_of(t);
            for (std::uint8_t* part : {&jie.year_pillar.stem, &jie.year_pillar.branch,
                                       &jie.month_pillar.stem, &jie.month_pillar.branch}) {
                *part = in.u8();
            }
        }
        if (!in.at_end() || !months_in_order(calendar.months, first_day, last_day) ||
            !jies_in_order(calendar.jies, first_day, last_day)) {
            return std::nullopt;
        }
        return calendar;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

}  // namespace detail

EngineStatus build_search_calendar_cached(const CalendarLink& link, const ClockSpec& clock,
                                          std::int64_t first_day, std::int64_t last_day,
                                          std::int64_t kept_first_day, std::int64_t kept_last_day,
                                          const std::string& cache_dir, const KeepGoing& keep_going,
                                          SearchCalendar* out, CacheOutcome* outcome) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        CacheOutcome ignored = CacheOutcome::unwritten;
        CacheOutcome& result = outcome != nullptr ? *outcome : ignored;
        result = CacheOutcome::unwritten;
        if (!calendar_link_is_set(link) || out == nullptr || !clock_is_valid(clock) ||
            first_day > last_day || kept_first_day > first_day || last_day > kept_last_day) {
            return kStatusInvalidArgument;
        }
        std::optional<Digest> key;
        std::string path;
        try {
            key = entry_key(link, clock, kept_first_day, kept_last_day);
            path = detail::cache_entry_path(cache_dir, "searchcal", *key);
            const std::optional<std::string> payload =
                detail::read_cache_entry(path, kEntryMagic, kSearchCalendarCacheFormat, *key);
            if (payload) {
                std::optional<SearchCalendar> stored =
                    detail::decode_search_calendar(*payload, clock, kept_first_day, kept_last_day);
                if (stored) {
                    *out = std::move(*stored);
                    result = CacheOutcome::hit;
                    return kStatusOk;
                }
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            // An unidentifiable calendar or an unreadable entry: the facts are built below.
            key.reset();
        }
        const bool storing = key.has_value() && folder_is_writable(cache_dir);
        SearchCalendar built;
        const EngineStatus status =
            storing ? build_search_calendar(link, clock, kept_first_day, kept_last_day, keep_going,
                                            &built)
                    : build_search_calendar(link, clock, first_day, last_day, keep_going, &built);
        if (status != kStatusOk) return status;
        if (storing) {
            try {
                if (detail::write_cache_entry(cache_dir, path, kEntryMagic,
                                              kSearchCalendarCacheFormat, *key,
                                              detail::encode_search_calendar(built))) {
                    result = CacheOutcome::written;
                }
            } catch (const std::exception&) {
            }
        }
        *out = std::move(built);
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
