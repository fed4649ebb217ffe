/*
 * Keeps the facts that build_search_calendar makes in a cache folder entry and reads them back.
 * build_search_calendar_cached checks its arguments, derives an entry key with entry_key and asks
 * the folder for a payload under that key. It accepts the payload only when decode_search_calendar
 * rebuilds facts whose clock and stretch match and that pass the soundness and order checks.
 * Otherwise it builds the facts and, when it has a key and a writable folder, stores the bytes of
 * encode_search_calendar. The encoding is a fixed header followed by counted arrays of fixed-size
 * month and jie records, so encode and decode must stay in step field for field.
 */
#include "catalog/search_calendar_cache.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "catalog/byte_codec.hpp"
#include "catalog/code_identity.hpp"

namespace vorlix::ziwei {
namespace {

using detail::ByteReader;
using detail::ByteWriter;
using detail::Digest;

// Marks search calendar entries; the same tag is passed to both folder.read and folder.write.
constexpr char kEntryMagic[8] = {'Z', 'W', 'D', 'S', 'S', 'C', 'A', 'L'};
// One encoded month is an i64 first day plus six i32 fields: 8 + 24 = 32 bytes, matching the
// encode and decode loops.
constexpr std::size_t kMonthBytes = 8 + 6 * 4;
// One encoded jie holds the two f64 halves of the instant (16), five i32 civil fields (20), the
// f64 second (8) and four pillar bytes (4): 48 bytes.
constexpr std::size_t kJieBytes = 2 * 8 + 5 * 4 + 8 + 4;

// Gives the raw bit pattern of a double so that clock values compare exactly: 0.0 and -0.0 differ,
// and a NaN matches a NaN with the same bits.
std::uint64_t bits_of(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The years the calendar's facts can fall in: its instants 1600..2400 read on any clock.
constexpr std::int32_t kFirstFactYear = 1599;
constexpr std::int32_t kLastFactYear = 2401;

// A month record on its own: the year lies in kFirstFactYear..kLastFactYear and equals
// second_year_number, the month is 1..12, is_leap is 0 or 1 and mirrored by month_name, and the
// month has 29 or 30 days.
bool month_is_sound(const SearchMonth& month) {
    return month.lunar_year >= kFirstFactYear && month.lunar_year <= kLastFactYear &&
           month.second_year_number == month.lunar_year && month.month >= 1 &&
           month.month <= 12 && (month.is_leap == 0 || month.is_leap == 1) &&
           month.month_name == month.is_leap && month.month_days >= 29 && month.month_days <= 30;
}

// A month follows the one before it: a leap month repeats a regular month's number, a regular
// month takes the next number, and month 1 begins the next year.
bool month_follows(const SearchMonth& before, const SearchMonth& month) {
    // Months must be contiguous: a month starting on day 1000 with 30 days must be followed by one
    // starting on day 1030.
    if (month.first_day != before.first_day + before.month_days) return false;
    if (month.is_leap == 1) {
        return before.is_leap == 0 && month.month == before.month &&
               month.lunar_year == before.lunar_year;
    }
    // Wraps 12 to 1 (12 % 12 + 1 = 1), and that wrap also moves lunar_year on by one; month 5 is
    // followed by 6 in the same year.
    const std::int32_t next = before.month % 12 + 1;
    return month.month == next && month.lunar_year == before.lunar_year + (next == 1 ? 1 : 0);
}

bool months_in_order(const std::vector<SearchMonth>& months, std::int64_t first_day,
                     std::int64_t last_day) {
    // Empty input is refused, so front() and back() below always have an element.
    if (months.empty()) return false;
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (!month_is_sound(months[i])) return false;
        if (i > 0 && !month_follows(months[i - 1], months[i])) return false;
    }
    const SearchMonth& first = months.front();
    const SearchMonth& last = months.back();
    // The first month must hold day first_day - 1 and the last must run through day last_day + 1.
    // For first_day 100, a month starting on day 95 with 30 days passes (95 <= 99 < 125); for
    // last_day 200, a month starting on day 190 with 29 days passes (219 > 201).
    return first.first_day <= first_day - 1 && first_day - 1 < first.first_day + first.month_days &&
           last.first_day + last.month_days > last_day + 1;
}

bool civil_is_sound(const vorlix::CalendarDateTime& t) {
    // February is given 29 days here, and the leap-year test below cuts it to 28 where needed.
    static constexpr std::int32_t kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < kFirstFactYear || t.year > kLastFactYear || t.month < 1 || t.month > 12 ||
        t.day < 1 || t.day > kDays[t.month - 1] || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
        t.minute > 59 || !(t.second >= 0.0 && t.second < 60.0)) {
        return false;
    }
    // 29 February of a year that has none reads as 1 March: refused.
    const bool leap = t.year % 4 == 0 && (t.year % 100 != 0 || t.year % 400 == 0);
    return t.month != 2 || t.day <= (leap ? 29 : 28);
}

// A jie whose instant and reading agree to within two days, with valid pillars.
bool jie_is_sound(const SearchJie& jie) {
    if (!std::isfinite(jie.instant.jd1) || !std::isfinite(jie.instant.jd2) ||
        !civil_is_sound(jie.local_time) || !pillar_is_valid(jie.year_pillar) ||
        !pillar_is_valid(jie.month_pillar)) {
        return false;
    }
    // Turns the local reading into a continuous day number, day - 0.5 plus the fraction of the
    // day, so it can be compared with jd1 + jd2.
    const double local = static_cast<double>(jie.local.day) - 0.5 + jie.local.seconds / 86400.0;
    return std::fabs((jie.instant.jd1 + jie.instant.jd2) - local) < 2.0;
}

// A jie follows the one before it: some 28 to 33 days later, the next month pillar, and the
// next year pillar exactly at the jie that opens the yin month.
bool jie_follows(const SearchJie& before, const SearchJie& jie) {
    // days counts whole local days between the two jies; a gap outside 28..33, or a jie that is
    // not strictly later, breaks the chain.
    const std::int64_t days = jie.local.day - before.local.day;
    if (!(before.local < jie.local) || days < 28 || days > 33) return false;
    // Month pillars step one place in the cycle of sixty, so index 59 is followed by 0.
    if (sexagenary_index(jie.month_pillar) != (sexagenary_index(before.month_pillar) + 1) % 60) {
        return false;
    }
    // The year pillar advances only at the jie whose month pillar has branch 2; at every other jie
    // it must stay the same.
    const int year_step = jie.month_pillar.branch == 2 ? 1 : 0;
    return sexagenary_index(jie.year_pillar) ==
           (sexagenary_index(before.year_pillar) + year_step) % 60;
}

bool jies_in_order(const std::vector<SearchJie>& jies, std::int64_t first_day,
                   std::int64_t last_day) {
    if (jies.empty()) return false;
    for (std::size_t i = 0; i < jies.size(); ++i) {
        if (!jie_is_sound(jies[i])) return false;
        if (i > 0 && !jie_follows(jies[i - 1], jies[i])) return false;
    }
    // The jies must bracket the stretch: the first comes before 23:00 (82800 s) on day first_day -
    // 1, and the last comes after the start of day last_day + 2.
    return jies.front().local < LocalMoment{first_day - 1, 82800.0} &&
           LocalMoment{last_day + 2, 0.0} < jies.back().local;
}

/* The key of an entry. Throws when the calendar's code cannot be identified. */
Digest entry_key(const CalendarLink& link, const ClockSpec& clock, std::int64_t first_day,
                 std::int64_t last_day) {
    // Takes the identity of the loaded code behind the calendar table's address and behind this
    // library's own build_search_calendar; an empty identity on either side throws, and the caller
    // then builds without storing.
    const std::string calendar_code =
        loaded_code_identity(reinterpret_cast<std::uintptr_t>(link.api));
    const std::string own_code =
        loaded_code_identity(reinterpret_cast<std::uintptr_t>(&build_search_calendar));
    if (calendar_code.empty() || own_code.empty()) {
        throw std::runtime_error("the calendar's code cannot be identified");
    }
    ByteWriter material;
    // Every field that shapes the facts goes into the key material, so any difference in format,
    // table, zone, code, clock or kept stretch gives a different digest and a different entry
    // name.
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
    // The fixed text prefix keeps these digests apart from other blake2b_256 digests taken over
    // similar material.
    return detail::blake2b_256("vorlix-ziwei search calendar cache\n" + material.take());
}

}  // namespace

namespace detail {

// Writes the header in the order decode reads it, then a u64 month count and the months, then a
// u64 jie count and the jies. The local field is not written, because decode recomputes it from
// local_time.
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

// Refuses an entry whose clock bits or stretch differ from the caller's before any record is read.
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
        // kMonthBytes, the size of one month record, is passed as the per-item size of the count.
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
            // The civil reading is checked before local_moment_of sees it, so only a valid date is
            // turned into a LocalMoment.
            if (!civil_is_sound(t)) return std::nullopt;
            jie.local = local_moment_of(t);
            for (std::uint8_t* part : {&jie.year_pillar.stem, &jie.year_pillar.branch,
                                       &jie.month_pillar.stem, &jie.month_pillar.branch}) {
                *part = in.u8();
            }
        }
        // at_end refuses trailing bytes, and the order checks run over the whole arrays, so a
        // single bad record rejects the entry.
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
        // When outcome is null, the result is written to this local instead, so the code below
        // always has somewhere to record it.
        CacheOutcome ignored = CacheOutcome::unwritten;
        CacheOutcome& result = outcome != nullptr ? *outcome : ignored;
        result = CacheOutcome::unwritten;
        // The kept stretch must contain the wanted one: wanted 100..200 with kept 0..365 passes,
        // but kept 150..365 returns kStatusInvalidArgument.
        if (!calendar_link_is_set(link) || out == nullptr || !clock_is_valid(clock) ||
            first_day > last_day || kept_first_day > first_day || last_day > kept_last_day) {
            return kStatusInvalidArgument;
        }
        const detail::CacheFolder folder = detail::CacheFolder::open(cache_dir, true);
        std::optional<Digest> key;
        std::string name;
        try {
            // A key is made only for a usable folder; without one, key stays empty, so nothing is
            // read and nothing is stored.
            if (folder.usable()) key = entry_key(link, clock, kept_first_day, kept_last_day);
            if (key) name = detail::cache_entry_name("searchcal", *key);
            const std::optional<std::string> payload =
                key ? folder.read(name, kEntryMagic, kSearchCalendarCacheFormat, *key,
                                  kSearchCalendarCacheMaxPayload)
                    : std::nullopt;
            if (payload) {
                // Decoded against the kept stretch, so a hit returns the whole kept stretch, which
                // includes the wanted days.
                std::optional<SearchCalendar> stored =
                    detail::decode_search_calendar(*payload, clock, kept_first_day, kept_last_day);
                if (stored) {
                    *out = std::move(*stored);
                    result = CacheOutcome::hit;
                    return kStatusOk;
                }
            }
        } catch (const std::bad_alloc&) {
            // Running out of memory is passed on instead of being treated as an unreadable entry.
            throw;
        } catch (const std::exception&) {
            // An unidentifiable calendar or an unreadable entry: the facts are built below.
            key.reset();
        }
        // Storing needs both a key and a writable folder, and only then is the wider kept stretch
        // built; otherwise just the wanted stretch is built.
        const bool storing = key.has_value() && folder.writable();
        SearchCalendar built;
        const EngineStatus status =
            storing ? build_search_calendar(link, clock, kept_first_day, kept_last_day, keep_going,
                                            &built)
                    : build_search_calendar(link, clock, first_day, last_day, keep_going, &built);
        // On any status other than kStatusOk, *out is left untouched and the outcome stays
        // unwritten.
        if (status != kStatusOk) return status;
        if (storing) {
            try {
                // A failed or throwing write leaves the outcome unwritten, and the built facts are
                // returned either way.
                if (folder.write(name, kEntryMagic, kSearchCalendarCacheFormat, *key,
                                 detail::encode_search_calendar(built),
                                 kSearchCalendarCacheMaxPayload)) {
                    result = CacheOutcome::written;
                }
            } catch (const std::exception&) {
            }
        }
        *out = std::move(built);
        // An untrusted folder overrides whatever outcome was set, after the facts are already in
        // *out.
        if (folder.state() == detail::CacheFolder::State::untrusted) {
            result = CacheOutcome::untrusted;
        }
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
