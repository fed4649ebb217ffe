#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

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
    TempDir dir;
    std::string main;
    std::string cache;

    CachedProfile() {
        fs::copy(fixture_path("small"), dir.file("profile"), fs::copy_options::recursive);
        main = dir.file("profile/profile.toml");
        cache = dir.file("cache");
    }

    std::shared_ptr<const detail::ZiweiCatalogSnapshot> load(ProfileCacheOutcome expected,
                                                             const char* label) const {
        ProfileCacheOutcome outcome = ProfileCacheOutcome::unwritten;
        auto snapshot = load_profile_cached(main, cache, &outcome);
        EXPECT_EQ(static_cast<int>(outcome), static_cast<int>(expected)) << label;
        return snapshot;
    }
    std::string entry() const { return profile_cache_entry(main, cache); }
};

TEST(ProfileCache, AStoredEntryGivesTheSnapshotOfTheFiles) {
    const CachedProfile p;
    const auto fresh = load_profile(p.main);
    const auto written = p.load(ProfileCacheOutcome::written, "first load");
    ASSERT_TRUE(fs::is_regular_file(p.entry()));
    const auto hit = p.load(ProfileCacheOutcome::hit, "second load");
    EXPECT_EQ(encode_snapshot(*written), encode_snapshot(*fresh));
    EXPECT_EQ(encode_snapshot(*hit), encode_snapshot(*fresh));
    EXPECT_EQ(hit->profile_path, p.main);
    EXPECT_GT(hit->generation, written->generation) << "every load takes a new number";
    const ZiweiContext from_cache(hit, OptionSelection{});
    const ZiweiContext from_files(fresh, OptionSelection{});
    EXPECT_EQ(from_cache.ruleset().digest, from_files.ruleset().digest);
    EXPECT_EQ(fs::directory_iterator(p.cache)->path().string(), p.entry())
        << "one entry and no temporary file left";
}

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
             e[e.size() - 5] ^= 1;
             return e;
         },
         "payload byte flipped"},
        {[](std::string e) {
             e[20] ^= 1;
             return e;
         },
         "key byte flipped"},
        {[](std::string e) {
             e[8] ^= 1;
             return e;
         },
         "another format"},
        {[](std::string e) {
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
        EXPECT_EQ(read_text(p.entry()), entry) << c.label << ": the entry is whole again";
        p.load(ProfileCacheOutcome::hit, c.label);
    }
}

TEST(ProfileCache, AChangedRuleFileIsReadAnew) {
    const CachedProfile p;
    const auto before = p.load(ProfileCacheOutcome::written, "first load");
    const std::string old_entry = p.entry();
    const std::string sihua = p.dir.file("profile/rules/sihua.toml");
    std::string text = read_text(sihua);
    text += "\n# a comment changes the bytes, not the content\n";
    p.dir.write("profile/rules/sihua.toml", text);
    EXPECT_NE(p.entry(), old_entry);
    const auto after = p.load(ProfileCacheOutcome::written, "after the change");
    EXPECT_EQ(encode_snapshot(*after), encode_snapshot(*before));

    const std::string brightness = p.dir.file("profile/rules/brightness.toml");
    p.dir.write("profile/rules/brightness.toml", read_text(brightness) + "\n[[brightness]]\n");
    EXPECT_THROW(p.load(ProfileCacheOutcome::unwritten, "a broken file"), std::exception);
}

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
        EXPECT_TRUE(!fs::exists(p.cache) || fs::is_empty(p.cache)) << c.label;
    }
}

TEST(ProfileCache, AnUnwritableCacheOnlyCostsTheParse) {
    const CachedProfile p;
    p.dir.write("cache", "a file where the folder should be");
    const auto fresh = load_profile(p.main);
    const auto loaded = p.load(ProfileCacheOutcome::unwritten, "cache is a file");
    EXPECT_EQ(encode_snapshot(*loaded), encode_snapshot(*fresh));
}

}  // namespace
}  // namespace vorlix::ziwei
