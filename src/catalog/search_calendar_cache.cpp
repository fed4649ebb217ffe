#include "catalog/search_calendar_cache.hpp"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "catalog/code_identity.hpp"

namespace vorlix::ziwei {
namespace {

using detail::get_u32;
using detail::get_u64;
using detail::put_u32;
using detail::put_u64;
using detail::Sha256;

constexpr char kEntryMagic[8] = {'Z', 'W', 'D', 'S', 'S', 'C', 'A', 'L'};
constexpr std::size_t kMonthBytes = 8 + 6 * 4;
constexpr std::size_t kJieBytes = 2 * 8 + 5 * 4 + 8 + 4;

std::uint64_t bits_of(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void put_i32(std::string& out, std::int32_t value) {
    put_u32(out, static_cast<std::uint32_t>(value));
}
void put_i64(std::string& out, std::int64_t value) {
    put_u64(out, static_cast<std::uint64_t>(value));
}
void put_f64(std::string& out, double value) { put_u64(out, bits_of(value)); }

// Reads the fields of an encoding in order; every read first checks that the bytes are there.
class Reader {
  public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    bool has(std::size_t count) const { return bytes_.size() - at_ >= count; }
    bool at_end() const { return at_ == bytes_.size(); }
    std::int32_t i32() {
        need(4);
        const auto value = static_cast<std::int32_t>(get_u32(bytes_, at_));
        at_ += 4;
        return value;
    }
    std::uint64_t u64() {
        need(8);
        const std::uint64_t value = get_u64(bytes_, at_);
        at_ += 8;
        return value;
    }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    double f64() {
        const std::uint64_t bits = u64();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::uint8_t u8() {
        need(1);
        return static_cast<std::uint8_t>(bytes_[at_++]);
    }

  private:
    void need(std::size_t count) const {
        if (!has(count)) throw std::out_of_range("search calendar entry cut short");
    }
    const std::string& bytes_;
    std::size_t at_ = 0;
};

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
Sha256 entry_key(const CalendarLink& link, const ClockSpec& clock, std::int64_t first_day,
                 std::int64_t last_day) {
    const std::string calendar_code =
        loaded_code_identity(reinterpret_cast<std::uintptr_t>(link.api));
    const std::string own_code =
        loaded_code_identity(reinterpret_cast<std::uintptr_t>(&build_search_calendar));
    if (calendar_code.empty() || own_code.empty()) {
        throw std::runtime_error("the calendar's code cannot be identified");
    }
    std::string material = "vorlix-ziwei search calendar cache\n";
    put_u32(material, kSearchCalendarCacheFormat);
    put_i32(material, link.api->version);
    put_u64(material, link.api->size);
    put_i32(material, vorlix::context_zone_offset_minutes(link.context));
    for (const std::string* code : {&calendar_code, &own_code}) {
        put_u64(material, code->size());
        material += *code;
    }
    put_i32(material, clock.mode);
    put_f64(material, clock.value);
    put_i64(material, first_day);
    put_i64(material, last_day);
    return detail::sha256(material);
}

bool folder_is_writable(const std::string& cache_dir) {
    std::error_code error;
    std::filesystem::create_directories(cache_dir, error);
    return !error && ::access(cache_dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

namespace detail {

std::string encode_search_calendar(const SearchCalendar& calendar) {
    std::string out;
    out.reserve(48 + calendar.months.size() * kMonthBytes + calendar.jies.size() * kJieBytes);
    put_i32(out, calendar.clock.mode);
    put_f64(out, calendar.clock.value);
    put_i64(out, calendar.first_day);
    put_i64(out, calendar.last_day);
    put_u64(out, calendar.months.size());
    for (const SearchMonth& month : calendar.months) {
        put_i64(out, month.first_day);
        for (const std::int32_t field : {month.lunar_year, month.second_year_number, month.month,
                                         month.is_leap, month.month_name, month.month_days}) {
            put_i32(out, field);
        }
    }
    put_u64(out, calendar.jies.size());
    for (const SearchJie& jie : calendar.jies) {
        put_f64(out, jie.instant.jd1);
        put_f64(out, jie.instant.jd2);
        const vorlix::CalendarDateTime& t = jie.local_time;
        for (const std::int32_t field : {t.year, t.month, t.day, t.hour, t.minute}) {
            put_i32(out, field);
        }
        put_f64(out, t.second);
        for (const std::uint8_t part : {jie.year_pillar.stem, jie.year_pillar.branch,
                                        jie.month_pillar.stem, jie.month_pillar.branch}) {
            out.push_back(static_cast<char>(part));
        }
    }
    return out;
}

std::optional<SearchCalendar> decode_search_calendar(const std::string& bytes,
                                                     const ClockSpec& clock, std::int64_t first_day,
                                                     std::int64_t last_day) {
    try {
        Reader in(bytes);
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
        const std::uint64_t month_count = in.u64();
        if (month_count > bytes.size() || !in.has(month_count * kMonthBytes)) return std::nullopt;
        calendar.months.resize(month_count);
        for (SearchMonth& month : calendar.months) {
            month.first_day = in.i64();
            for (std::int32_t* field : {&month.lunar_year, &month.second_year_number, &month.month,
                                        &month.is_leap, &month.month_name, &month.month_days}) {
                *field = in.i32();
            }
        }
        const std::uint64_t jie_count = in.u64();
        if (jie_count > bytes.size() || !in.has(jie_count * kJieBytes)) return std::nullopt;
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
    } catch (const std::out_of_range&) {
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
        std::optional<Sha256> key;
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
