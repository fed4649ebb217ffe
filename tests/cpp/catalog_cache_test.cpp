/*
 * Checks load_profile_cached against a plain load_profile. The first load of a profile writes a
 * cache entry and reports written, and a later load with unchanged files reports hit. Both give
 * snapshots whose encode_snapshot bytes equal those of an uncached load. The entry's path comes
 * from profile_cache_entry, and that path changes whenever any file of the profile changes.
 * Damaged, stale or crafted entries are misses and get rewritten, loader errors pass through with
 * nothing stored, and an unusable cache folder only reports unwritten. Every test works on copies
 * inside a TempDir.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/profile_cache.hpp"
#include "catalog/profile_reader.hpp"
#include "catalog/snapshot_codec.hpp"
#include "catalog/ziwei_context.hpp"
#include "catalog_test_files.hpp"

namespace vorlix::ziwei {
namespace {

namespace fs = std::filesystem;
using detail::encode_snapshot;
using testing::fixture_path;
using testing::read_text;
using testing::TempDir;

// A copy of the small fixture profile in a fresh folder, with a cache folder beside it.
struct CachedProfile {
    // Owns the temporary folder, so the copied profile and the cache vanish with the fixture.
    TempDir dir;
    std::string main;
    std::string cache;

    // Nothing is made at the cache path; the first cached load makes the folder, as the written
    // outcome and the entry file that follow it show.
    CachedProfile() {
        fs::copy(fixture_path("small"), dir.file("profile"), fs::copy_options::recursive);
        main = dir.file("profile/profile.toml");
        cache = dir.file("cache");
    }

    std::shared_ptr<const detail::ZiweiCatalogSnapshot> load(ProfileCacheOutcome expected,
                                                             const char* label) const {
        // Each load overwrites this outcome, so it is reset on every call. Outcomes are compared
        // as ints so that a failure prints plain numbers.
        ProfileCacheOutcome outcome = ProfileCacheOutcome::unwritten;
        auto snapshot = load_profile_cached(main, cache, &outcome);
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(expected)) << label;
        return snapshot;
    }
    // Path of the entry that the current bytes of the profile's files map to; an edit of any file
    // gives another path.
    std::string entry() const { return profile_cache_entry(main, cache); }
};

// A first load stores the entry and a second one serves it. Both snapshots must encode to the same
// bytes as a load straight from the files.
TEST(ProfileCache, AStoredEntryGivesTheSnapshotOfTheFiles) {
    const CachedProfile p;
    const auto fresh = load_profile(p.main);
    const auto written = p.load(ProfileCacheOutcome::written, "first load");
    ASSERT_TRUE(fs::is_regular_file(p.entry()));
    const auto hit = p.load(ProfileCacheOutcome::hit, "second load");
    // The written and hit snapshots carry different generations yet encode alike, so
    // encode_snapshot leaves the generation out.
    EXPECT_EQ(encode_snapshot(*written), encode_snapshot(*fresh));
    EXPECT_EQ(encode_snapshot(*hit), encode_snapshot(*fresh));
    EXPECT_EQ(hit->profile_path, p.main);
    EXPECT_GT(hit->generation, written->generation) << "every load takes a new number";
    const ZiweiContext from_cache(hit, OptionSelection{});
    const ZiweiContext from_files(fresh, OptionSelection{});
    // A ruleset compiled from the cached snapshot must hash exactly like one compiled from the
    // parsed files.
    EXPECT_EQ(from_cache.ruleset().digest, from_files.ruleset().digest);
    EXPECT_EQ(fs::directory_iterator(p.cache)->path().string(), p.entry())
        << "one entry and no temporary file left";
}

// Loads the shipped default profile in place and keeps only the cache in the temporary folder. It
// compares the pattern definitions, their order and the default selection directly, as well as
// through the encoding.
TEST(ProfileCache, TheDefaultProfileKeepsItsPatterns) {
    const TempDir dir;
    const std::string cache = dir.file("cache");
    const auto fresh = load_profile(ZIWEI_DEFAULT_PROFILE);
    ProfileCacheOutcome outcome = ProfileCacheOutcome::unwritten;
    load_profile_cached(ZIWEI_DEFAULT_PROFILE, cache, &outcome);
    ASSERT_EQ(static_cast<int>(outcome), static_cast<int>(ProfileCacheOutcome::written));
    const auto hit = load_profile_cached(ZIWEI_DEFAULT_PROFILE, cache, &outcome);
    ASSERT_EQ(static_cast<int>(outcome), static_cast<int>(ProfileCacheOutcome::hit));
    ASSERT_FALSE(fresh->patterns.definitions.empty());
    EXPECT_EQ(hit->patterns.definitions.size(), fresh->patterns.definitions.size());
    EXPECT_EQ(hit->patterns.order, fresh->patterns.order);
    EXPECT_EQ(hit->default_selection, fresh->default_selection);
    EXPECT_EQ(encode_snapshot(*hit), encode_snapshot(*fresh));
}

// Each case writes a good entry, damages its bytes on disk, and expects the next load to miss,
// rebuild the same snapshot and store the same bytes again. A third load must then hit.
TEST(ProfileCache, ADamagedEntryIsIgnoredAndRewritten) {
    struct Case {
        std::function<std::string(const std::string&)> damage;
        const char* label;
    };
    const Case cases[] = {
        {[](const std::string&) { return std::string(); }, "empty"},
        {[](const std::string& e) { return e.substr(0, 60); }, "cut inside the header"},
        {[](const std::string& e) { return e.substr(0, e.size() / 2); }, "cut in half"},
        {[](const std::string& e) { return e + "x"; }, "a byte too many"},
        {[](std::string e) {
             // Flips the low bit of the fifth byte from the end, which lies in the payload.
             e[e.size() - 5] ^= 1;
             return e;
         },
         "payload byte flipped"},
        {[](std::string e) {
             // Going by the case's label, byte 20 falls inside the stored key.
             e[20] ^= 1;
             return e;
         },
         "key byte flipped"},
        {[](std::string e) {
             // The first byte after the eight-byte magic, which the label calls the format.
             e[8] ^= 1;
             return e;
         },
         "another format"},
        {[](std::string e) {
             // Spoils the first byte of the magic.
             e[0] = 'X';
             return e;
         },
         "not an entry"},
    };
    for (const Case& c : cases) {
        const CachedProfile p;
        const auto fresh = p.load(ProfileCacheOutcome::written, c.label);
        const std::string entry = read_text(p.entry());
        {
            std::ofstream out(p.entry(), std::ios::binary | std::ios::trunc);
            out << c.damage(entry);
        }
        const auto rebuilt = p.load(ProfileCacheOutcome::written, c.label);
        EXPECT_EQ(encode_snapshot(*rebuilt), encode_snapshot(*fresh)) << c.label;
        // The rebuilt entry is byte-for-byte the one first written, so the same files always
        // encode to the same entry.
        EXPECT_EQ(read_text(p.entry()), entry) << c.label << ": the entry is whole again";
        p.load(ProfileCacheOutcome::hit, c.label);
    }
}

// The key covers every file a load reads: after an edit of any one of them (the default
// profile has all six kinds of rule file), the stale entry is never served.
TEST(ProfileCache, AnEditOfAnyFileOfTheProfileIsReadAnew) {
    // Works on a copy of the default profile, because the edits must not reach the shipped files.
    const TempDir dir;
    const fs::path source = fs::path(ZIWEI_DEFAULT_PROFILE).parent_path();
    fs::copy(source, dir.file("profile"), fs::copy_options::recursive);
    const std::string main = dir.file("profile/profile.toml");
    const std::string cache = dir.file("cache");
    std::vector<std::string> names;
    // Collects only the top-level .toml files; sorting keeps the order of the loop, and of any
    // failure reports, fixed.
    for (const auto& entry : fs::directory_iterator(dir.file("profile"))) {
        if (entry.path().extension() == ".toml") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 7u) << "the main file and its six rule files";
    ProfileCacheOutcome outcome = ProfileCacheOutcome::unwritten;
    load_profile_cached(main, cache, &outcome);
    ASSERT_STREQ(cache_outcome_name(outcome), "written");
    // Each edit appends a comment line, which changes a file's bytes but not what it parses to.
    // Only the key can therefore notice it: the entry path must change, the next load must write
    // and the one after must hit.
    for (const std::string& name : names) {
        const std::string before = profile_cache_entry(main, cache);
        dir.write("profile/" + name,
                  read_text(dir.file("profile/" + name)) + "\n# an edit of " + name + "\n");
        EXPECT_NE(profile_cache_entry(main, cache), before) << name;
        load_profile_cached(main, cache, &outcome);
        EXPECT_STREQ(cache_outcome_name(outcome), "written") << name;
        load_profile_cached(main, cache, &outcome);
        EXPECT_STREQ(cache_outcome_name(outcome), "hit") << name;
    }
    // An edit of the patterns themselves reaches the catalog.
    const std::string patterns = dir.file("profile/patterns.toml");
    // Renames one pattern to show that a real content change is served from the files and not from
    // the old entry.
    std::string text = read_text(patterns);
    const std::string name = "en = \"Emperor and Treasury together\"";
    ASSERT_NE(text.find(name), std::string::npos);
    text.replace(text.find(name), name.size(), "en = \"Edited\"");
    dir.write("profile/patterns.toml", text);
    const auto loaded = load_profile_cached(main, cache, &outcome);
    EXPECT_STREQ(cache_outcome_name(outcome), "written");
    // Definitions are keyed by pattern key and option joined with a newline.
    EXPECT_EQ(loaded->patterns.definitions.at("zi_fu_tong_gong\noption1").name_en, "Edited");
    const std::string sihua = dir.file("profile/sihua.toml");
    // An empty [[sihua]] table makes the loader throw, and the cached path must throw too instead
    // of serving the entry from before the edit.
    dir.write("profile/sihua.toml", read_text(sihua) + "\n[[sihua]]\n");
    EXPECT_THROW(load_profile_cached(main, cache, &outcome), std::exception);
}

// The key of an entry from its file name, <prefix>-<hex>.bin.
detail::Digest key_of(const std::string& entry) {
    // Takes the 64 hex digits after the first '-' of the file name and turns each pair into one
    // byte. For example, a name beginning "p-0a1f" gives key[0] = 0x0a and key[1] = 0x1f.
    const std::string name = fs::path(entry).filename().string();
    const std::string hex = name.substr(name.find('-') + 1, 64);
    detail::Digest key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    }
    return key;
}

// Entries that are well formed and carry a checksum that fits, but hold a value no load of any
// profile makes: each is a miss, rewritten from the files, and never reaches a table.
TEST(ProfileCache, CraftedEntriesWithFittingChecksumsAreMisses) {
    using Craft = std::function<void(detail::ZiweiCatalogSnapshot&)>;
    // Each crafted snapshot is a valid encoding that carries a value outside what any profile load
    // produces, such as branch 12 or an unknown star id.
    struct Case {
        Craft craft;
        const char* label;
    };
    const Case cases[] = {
        {[](auto& s) { s.patterns.definitions.begin()->second.palaces = {200}; },
         "a pattern judged from palace 200"},
        {[](auto& s) { s.patterns.definitions.begin()->second.palaces.clear(); },
         "a pattern judged from no palace"},
        {[](auto& s) { s.placement_rules.begin()->second.positions[0] = 12; },
         "a placement on branch 12"},
        {[](auto& s) { s.placement_rules.begin()->second.strides[0] += 1; },
         "strides that do not fit the inputs"},
        {[](auto& s) { s.placement_rules.begin()->second.star = 500; },
         "a placement of an unknown star id"},
        {[](auto& s) { s.brightness_rows.begin()->second[3] = 9; }, "brightness 9"},
        {[](auto& s) { s.sihua_entries.begin()->second[0] = 4000; },
         "a transform on an unknown star id"},
        {[](auto& s) { s.master_tables.begin()->second.life_master_source = 7; },
         "a master table read by source 7"},
        {[](auto& s) { s.master_tables.begin()->second.body_masters[4] = kNoStar; },
         "a master that is no star"},
        {[](auto& s) { s.natal_count = s.registry.size() + 1; }, "more natal stars than stars"},
        {[](auto& s) { s.module_stars.insert("zz"); }, "module stars in a profile"},
        {[](auto& s) { s.default_selection.placement.erase(s.registry.at(0).key); },
         "a star without a default option"},
        {[](auto& s) { s.default_selection.sihua["jia"] = "option9"; },
         "a default option that is not there"},
        {[](auto& s) { s.patterns.order.push_back("no_such_pattern"); },
         "a pattern key without a definition"},
        {[](auto& s) {
             auto node = s.patterns.definitions.extract(s.patterns.definitions.begin());
             node.key() = "other\noption1";
             s.patterns.definitions.insert(std::move(node));
         },
         "a definition under another key"},
    };
    // Per case: a fresh copy, a first load that writes, then the entry overwritten through
    // CacheFolder with the crafted payload. It uses the same name, magic, format, key and bound,
    // so it differs from a real entry only in its payload.
    for (const Case& c : cases) {
        const TempDir dir;
        const fs::path source = fs::path(ZIWEI_DEFAULT_PROFILE).parent_path();
        fs::copy(source, dir.file("profile"), fs::copy_options::recursive);
        const std::string main = dir.file("profile/profile.toml");
        const std::string cache = dir.file("cache");
        ProfileCacheOutcome outcome = ProfileCacheOutcome::unwritten;
        const auto fresh = load_profile_cached(main, cache, &outcome);
        detail::ZiweiCatalogSnapshot crafted = *fresh;
        c.craft(crafted);
        const std::string entry = profile_cache_entry(main, cache);
        const char magic[8] = {'Z', 'W', 'D', 'S', 'P', 'R', 'O', 'F'};
        ASSERT_TRUE(detail::CacheFolder::open(cache, false)
                        .write(fs::path(entry).filename().string(), magic, kProfileCacheFormat,
                               key_of(entry), encode_snapshot(crafted), kProfileCacheMaxPayload))
            << c.label;
        // The next load must reject the payload's values, report written, and give back the
        // snapshot of the files.
        const auto loaded = load_profile_cached(main, cache, &outcome);
        EXPECT_STREQ(cache_outcome_name(outcome), "written") << c.label;
        EXPECT_EQ(encode_snapshot(*loaded), encode_snapshot(*fresh)) << c.label;
        load_profile_cached(main, cache, &outcome);
        EXPECT_STREQ(cache_outcome_name(outcome), "hit") << c.label << ": rewritten whole";
    }
}

// Each spoiled fixture must fail the cached load with exactly the message that load_profile gives,
// and must leave nothing behind in the cache.
TEST(ProfileCache, FailuresAreTheLoadersOwnAndNeverStored) {
    struct Case {
        std::function<void(const CachedProfile&)> spoil;
        const char* label;
    };
    const Case cases[] = {
        {[](const CachedProfile& p) { fs::remove(p.dir.file("profile/rules/sihua.toml")); },
         "missing rule file"},
        {[](const CachedProfile& p) { p.dir.write("profile/stars.toml", "format_version = 2\n"); },
         "wrong format version"},
        {[](const CachedProfile& p) { p.dir.write("profile/profile.toml", "x = [\n"); },
         "main file syntax error"},
        {[](const CachedProfile& p) { fs::remove(p.main); }, "no main file"},
    };
    for (const Case& c : cases) {
        const CachedProfile p;
        c.spoil(p);
        // The message load_profile gives for the same spoiled files becomes the expected text for
        // the cached call.
        std::string expected;
        try {
            load_profile(p.main);
            ADD_FAILURE() << c.label << ": the fixture loads";
        } catch (const std::exception& error) {
            expected = error.what();
        }
        try {
            load_profile_cached(p.main, p.cache);
            ADD_FAILURE() << c.label << ": no error";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), expected) << c.label;
        }
        // The cache folder may never have been made, or may exist but stay empty; either passes.
        EXPECT_TRUE(!fs::exists(p.cache) || fs::is_empty(p.cache)) << c.label;
    }
}

// A plain file at the cache path makes the cache unusable. The load must still succeed with the
// files' snapshot and report unwritten.
TEST(ProfileCache, AnUnwritableCacheOnlyCostsTheParse) {
    const CachedProfile p;
    p.dir.write("cache", "a file where the folder should be");
    const auto fresh = load_profile(p.main);
    const auto loaded = p.load(ProfileCacheOutcome::unwritten, "cache is a file");
    EXPECT_EQ(encode_snapshot(*loaded), encode_snapshot(*fresh));
}

}  // namespace
}  // namespace vorlix::ziwei
