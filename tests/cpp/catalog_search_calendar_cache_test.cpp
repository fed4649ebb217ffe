/*
 * Tests the on-disk cache of built search calendars by comparing each cached build's encoding with
 * an uncached build of the same years. `fresh` builds without a cache. `cached` builds through a
 * cache folder and checks the reported outcome. The byte helpers forge damaged entries at fixed
 * header and payload offsets. Each test uses its own temporary folder, so entries never carry over
 * between tests. The last test checks that `loaded_code_identity` is stable for code in this
 * binary and empty for an address no loaded object holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "calendar/chinese_calendar_context.hpp"
#include "calendar_link_fixture.hpp"
#include "catalog/code_identity.hpp"
#include "catalog/search_calendar_cache.hpp"
#include "catalog_test_files.hpp"
#include "engine/search/civil_days.hpp"

namespace vorlix::ziwei {
namespace {

namespace fs = std::filesystem;
using detail::encode_search_calendar;
using testing::calendar_link;
using testing::read_text;
using testing::TempDir;

// The default clock for every build unless a case passes another; the "china standard time" case
// uses it with the default link.
constexpr ClockSpec kZoneClock{0, 0.0};
// An entry's header is 84 bytes: the 44 bytes `resigned` keeps as the key, an 8-byte payload size
// and a 32-byte checksum. The payload starts at byte 84.
constexpr std::size_t kHeaderSize = 8 + 4 + 32 + 8 + 32;
// The month count is the u64 at byte 28, so the first month record starts at byte 36.
constexpr std::size_t kMonthsAt = 36;  // clock, stretch and month count come first
constexpr std::size_t kMonthBytes = 32;
// Each jie record is 48 bytes; `jie_field` offsets run from 0 to 47 within it.
constexpr std::size_t kJieBytes = 48;

struct Stretch {
    std::int64_t first;
    std::int64_t last;
};
// The cached calls ask for these years, but the cache keeps the wider stretch below, so a hit must
// equal `fresh(kKept)`, not `fresh(kWanted)`.
const Stretch kWanted{julian_day_number(2000, 1, 1), julian_day_number(2001, 12, 31)};
const Stretch kKept{julian_day_number(1999, 1, 1), julian_day_number(2002, 12, 31)};

// Encoding the result gives a byte string that cached builds can be compared with exactly.
std::string fresh(const Stretch& stretch, const CalendarLink& link = calendar_link(),
                  const ClockSpec& clock = kZoneClock) {
    SearchCalendar built;
    EXPECT_EQ(build_search_calendar(link, clock, stretch.first, stretch.last, nullptr, &built),
              kStatusOk);
    return encode_search_calendar(built);
}

// The encoded facts of a cached build, checking its outcome.
std::string cached(const std::string& dir, CacheOutcome expected, const std::string& label,
                   const CalendarLink& link = calendar_link(), const ClockSpec& clock = kZoneClock,
                   const Stretch& kept = kKept) {
    // The outcome starts as `unwritten`, so a call that never sets it fails the name check unless
    // `unwritten` was expected.
    SearchCalendar built;
    CacheOutcome outcome = CacheOutcome::unwritten;
    EXPECT_EQ(build_search_calendar_cached(link, clock, kWanted.first, kWanted.last, kept.first,
                                           kept.last, dir, nullptr, &built, &outcome),
              kStatusOk)
        << label;
    EXPECT_STREQ(cache_outcome_name(outcome), cache_outcome_name(expected)) << label;
    return encode_search_calendar(built);
}

// Returns every directory entry, temporary files included, so counts catch any leftovers.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().string());
    return files;
}

// An entry with another payload under the same key and a checksum that fits it.
std::string resigned(const std::string& entry, const std::string& payload) {
    // Keeps the first 44 bytes and drops the old size and checksum. The new payload then passes
    // the size and checksum checks and must be rejected by decoding alone.
    std::string out = entry.substr(0, 8 + 4 + 32);
    detail::put_u64(out, payload.size());
    const detail::Digest checksum = detail::blake2b_256(payload);
    out.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
    return out + payload;
}

// A copy with one bit of one byte changed: a damage that never leaves the byte as it was, whatever
// it held (the key's bytes differ from build to build).
std::string flipped(std::string bytes, std::size_t at) {
    // XOR with 1 always changes the byte, whatever value it held.
    bytes[at] = static_cast<char>(bytes[at] ^ 1);
    return bytes;
}

std::size_t jies_at(const std::string& payload) {
    // Skips the months and the 8 bytes after them. With 50 months this gives 36 + 50 × 32 + 8 =
    // 1644.
    return kMonthsAt + detail::get_u64(payload, kMonthsAt - 8) * kMonthBytes + 8;
}

// A payload with a little-endian value written over `width` bytes at `at`.
std::string with_value(std::string payload, std::size_t at, std::uint64_t value, int width) {
    // Writes the low byte first, so 300 over 4 bytes becomes 0x2C, 0x01, 0x00, 0x00.
    for (int i = 0; i < width; ++i) payload[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return payload;
}

std::string with_i32(std::string payload, std::size_t at, std::int32_t value) {
    return with_value(std::move(payload), at, static_cast<std::uint32_t>(value), 4);
}

std::string with_f64(std::string payload, std::size_t at, double value) {
    std::uint64_t bits = 0;
    // Copies the raw IEEE bits so `with_value` can write the double byte by byte.
    std::memcpy(&bits, &value, sizeof bits);
    return with_value(std::move(payload), at, bits, 8);
}

// Where a field of month or jie `index` sits in a payload. Months: first day, lunar year,
// second year number, month, leap flag, month name, length. Jies: jd1, jd2, year, month, day,
// hour, minute, second, then the year and month pillars' stems and branches.
std::size_t month_field(std::size_t index, std::size_t offset) {
    // For example, `month_field(1, 24)` is 36 + 32 + 24 = 92.
    return kMonthsAt + index * kMonthBytes + offset;
}
std::size_t jie_field(const std::string& payload, std::size_t index, std::size_t offset) {
    return jies_at(payload) + index * kJieBytes + offset;
}

// A first call writes one entry holding the kept years. A second call reads it back as a hit with
// identical bytes.
TEST(SearchCalendarCache, AStoredEntryGivesTheFactsOfAFreshBuild) {
    const TempDir dir;
    const std::string cache = dir.file("cache");
    const std::string expected = fresh(kKept);
    EXPECT_TRUE(cached(cache, CacheOutcome::written, "first") == expected) << "the kept years";
    const std::vector<std::string> files = files_in(cache);
    ASSERT_EQ(files.size(), 1u) << "one entry and no temporary file left";
    // `rfind` with position 0 succeeds only when the name starts with the prefix.
    EXPECT_EQ(fs::path(files[0]).filename().string().rfind("searchcal-", 0), 0u);
    EXPECT_TRUE(cached(cache, CacheOutcome::hit, "second") == expected);
}

// Each case overwrites the single entry with damaged bytes. The next cached build must treat it as
// a miss, return the same facts and write the entry back byte for byte.
TEST(SearchCalendarCache, ADamagedEntryIsIgnoredAndRewritten) {
    using Damage = std::function<std::string(const std::string& entry, std::string payload)>;
    // Swaps the two adjacent records of `size` bytes starting at `at`.
    auto swap_records = [](std::string payload, std::size_t at, std::size_t size) {
        const std::string first = payload.substr(at, size);
        payload.replace(at, size, payload.substr(at + size, size));
        payload.replace(at + size, size, first);
        return payload;
    };
    struct Case {
        Damage damage;
        const char* label;
    };
    // The first eight cases break the raw entry: length, payload bytes, and bytes 0, 8 and 20 of
    // the header. The rest re-sign a payload so only its decoded contents are wrong.
    const Case cases[] = {
        {[](const std::string&, std::string) { return std::string(); }, "empty"},
        {[](const std::string& e, std::string) { return e.substr(0, 60); }, "cut in the header"},
        {[](const std::string& e, std::string) { return e.substr(0, e.size() / 2); },
         "cut in half"},
        {[](const std::string& e, std::string) { return e + "x"; }, "a byte too many"},
        {[](const std::string& e, std::string) { return flipped(e, e.size() - 5); },
         "payload byte flipped"},
        {[](const std::string& e, std::string) { return flipped(e, 20); }, "key byte flipped"},
        {[](const std::string& e, std::string) { return flipped(e, 8); }, "another format"},
        {[](std::string e, std::string) { return e.replace(0, 1, "X"); }, "not an entry"},
        // Entries whose checksum fits their payload, with facts that do not.
        {[&](const std::string& e, std::string p) {
             return resigned(e, swap_records(p, kMonthsAt, kMonthBytes));
         },
         "months out of order"},
        {[](const std::string& e, std::string p) {
             // Drops month 1 and lowers the count to match, so the remaining records still fill
             // the payload exactly.
             const std::uint64_t count = detail::get_u64(p, kMonthsAt - 8);
             std::string shorter = p.substr(0, kMonthsAt - 8);
             detail::put_u64(shorter, count - 1);
             shorter += p.substr(kMonthsAt, kMonthBytes) + p.substr(kMonthsAt + 2 * kMonthBytes);
             return resigned(e, shorter);
         },
         "a month left out"},
        {[&](const std::string& e, std::string p) {
             return resigned(e, swap_records(p, jies_at(p), kJieBytes));
         },
         "jies out of order"},
        {[](const std::string& e, std::string p) {
             // Byte 44 of the first jie is the year pillar's stem; 0xff is written there.
             return resigned(e, p.replace(jies_at(p) + 44, 1, "\xff"));
         },
         "an invalid pillar"},
        {[](const std::string& e, std::string p) { return resigned(e, flipped(p, 12)); },
         "another stretch"},
        {[](const std::string& e, std::string p) {
             // Sets the month count to all ones, far more records than the payload holds.
             return resigned(e, p.replace(kMonthsAt - 8, 8, std::string(8, '\xff')));
         },
         "a count past the end"},
        {[](const std::string& e, std::string p) { return resigned(e, p + "x"); },
         "a trailing byte"},
        // Every decoded value is held to its bound: a crafted entry is a miss, never a search
        // that fails or reads past a table.
        {[](const std::string& e, std::string p) {
             return resigned(e, with_i32(p, month_field(0, 8), 99999));
         },
         "a lunar year outside the calendar's"},
        {[](const std::string& e, std::string p) {
             return resigned(e, with_i32(p, month_field(1, 24), 300));
         },
         "a month name the calendar never gives"},
        {[](const std::string& e, std::string p) {
             return resigned(e, with_i32(p, month_field(1, 12), 1));
         },
         "a second year number of its own"},
        {[](const std::string& e, std::string p) {
             // Copies month 0's month number into month 1, leaving month 1's leap flag unchanged.
             const std::int32_t month = static_cast<std::int32_t>(detail::get_u32(p, month_field(0, 16)));
             return resigned(e, with_i32(p, month_field(1, 16), month));
         },
         "a month number repeated without a leap flag"},
        {[](const std::string& e, std::string p) {
             return resigned(e, with_i32(p, jie_field(p, 0, 28), 99));
         },
         "a jie read at hour 99"},
        {[](const std::string& e, std::string p) {
             // Month 2 with day 30 makes a date that no calendar month has.
             p = with_i32(p, jie_field(p, 0, 20), 2);
             return resigned(e, with_i32(p, jie_field(p, 0, 24), 30));
         },
         "a jie read on 30 February"},
        {[](const std::string& e, std::string p) {
             // Moves the first jie's jd1 3000 days past the given base, so it no longer matches
             // the jie's stored reading.
             return resigned(e, with_f64(p, jie_field(p, 0, 0), 2451545.0 + 3000.0));
         },
         "a jie far from its instant"},
        {[](const std::string& e, std::string p) {
             // Copies jie 0's month stem and branch (offsets 46 and 47) into jie 1.
             const std::size_t first = jie_field(p, 0, 46);
             return resigned(e, p.replace(jie_field(p, 1, 46), 2, p.substr(first, 2)));
         },
         "a month pillar repeated"},
        {[](const std::string& e, std::string p) { return resigned(e, p.substr(0, p.size() - 1)); },
         "a jie cut short"},
    };
    const TempDir dir;
    const std::string cache = dir.file("cache");
    // The freshly written entry's facts serve as the reference for every damaged case.
    const std::string expected = cached(cache, CacheOutcome::written, "first");
    const std::string entry_path = files_in(cache).at(0);
    const std::string entry = read_text(entry_path);
    for (const Case& c : cases) {
        {
            // The inner block closes the stream, flushing the damaged bytes before the cached
            // build reads the file.
            std::ofstream out(entry_path, std::ios::binary | std::ios::trunc);
            out << c.damage(entry, entry.substr(kHeaderSize));
        }
        EXPECT_TRUE(cached(cache, CacheOutcome::written, c.label) == expected) << c.label;
        // Rewriting gives byte-identical entries, so any difference means the damage survived.
        EXPECT_TRUE(read_text(entry_path) == entry) << c.label << ": the entry is whole again";
    }
    // Rewrites reuse the same file, so no extra entries or temporary files remain.
    EXPECT_EQ(files_in(cache).size(), 1u);
}

// When the cache path cannot become a folder, the build reports `unwritten` and returns only the
// wanted years. A kept stretch that does not cover the wanted one is rejected before anything is
// built.
TEST(SearchCalendarCache, AnUnwritableFolderOnlyBuildsTheWantedYears) {
    const TempDir dir;
    dir.write("cache", "a file where the folder should be");
    EXPECT_TRUE(cached(dir.file("cache"), CacheOutcome::unwritten, "cache is a file") ==
                fresh(kWanted));
    SearchCalendar untouched;
    untouched.first_day = 7;
    // Starts one day after the wanted stretch, so it fails to hold `kWanted.first`.
    const Stretch narrow{kWanted.first + 1, kWanted.last};
    EXPECT_EQ(build_search_calendar_cached(calendar_link(), kZoneClock, kWanted.first, kWanted.last,
                                           narrow.first, narrow.last, dir.file("other"), nullptr,
                                           &untouched),
              kStatusInvalidArgument)
        << "kept years that do not hold the wanted ones";
    // The output keeps its sentinel 7, so a failed call leaves the caller's calendar unchanged.
    EXPECT_EQ(untouched.first_day, 7);
}

// Four builds differing in calendar context, clock or kept stretch must each write their own
// entry. Each must then hit with the facts of its own fresh build.
TEST(SearchCalendarCache, EachZoneClockAndStretchHasItsOwnEntry) {
    // `utc_link` keeps a pointer to this context, taken from a function-local static.
    static vorlix::chinese_calendar::ChineseCalendarContext utc_context(0);
    const CalendarLink utc_link{calendar_link().api, &utc_context};
    const ClockSpec mean_clock{1, 2.0};
    // Widens only the start, by 365 days, so this case differs from the first solely in the kept
    // stretch.
    const Stretch wider{kKept.first - 365, kKept.last};
    struct Case {
        CalendarLink link;
        ClockSpec clock;
        Stretch kept;
        const char* label;
    };
    const Case cases[] = {
        {calendar_link(), kZoneClock, kKept, "china standard time"},
        {utc_link, kZoneClock, kKept, "another zone"},
        {calendar_link(), mean_clock, kKept, "mean solar time"},
        {calendar_link(), kZoneClock, wider, "wider years"},
    };
    const TempDir dir;
    const std::string cache = dir.file("cache");
    for (const Case& c : cases) {
        cached(cache, CacheOutcome::written, c.label, c.link, c.clock, c.kept);
    }
    // Four cases, four files: no case overwrote another's entry.
    EXPECT_EQ(files_in(cache).size(), std::size(cases));
    for (const Case& c : cases) {
        EXPECT_TRUE(cached(cache, CacheOutcome::hit, c.label, c.link, c.clock, c.kept) ==
                    fresh(c.kept, c.link, c.clock))
            << c.label;
    }
}

// The address of `files_in` lies in this test binary, so it must get a non-empty identity, the
// same on every call.
TEST(CodeIdentity, NamesTheLoadedObjectOfAnAddress) {
    const auto here = reinterpret_cast<std::uintptr_t>(&files_in);
    const std::string identity = loaded_code_identity(here);
    EXPECT_FALSE(identity.empty());
    EXPECT_EQ(loaded_code_identity(here), identity);
    // Address 1 lies in the first page, which no loaded object maps, so the identity is empty.
    EXPECT_EQ(loaded_code_identity(1), "") << "no object holds the first page";
}

}  // namespace
}  // namespace vorlix::ziwei
