/*
 * Tests how ZiweiDataCatalog hands out generation numbers and snapshots. Every construction and
 * every successful reload takes the next number from a counter that all catalogs share, and
 * publishes a new snapshot. A failed reload throws the load error and leaves the old snapshot and
 * number in place. A ZiweiContext built from a catalog keeps the generation it saw, so contexts
 * taken before and after a reload can be compared. Profiles are either fixture folders read in
 * place or copies in a TempDir that a test then breaks one file at a time, and the last test
 * reloads on a second thread while contexts are built.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "catalog/data_catalog.hpp"
#include "catalog/ziwei_context.hpp"
#include "catalog_test_files.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei {
namespace {

using testing::fixture_files;
using testing::fixture_path;
using testing::TempDir;

// Loads in this test run on one thread, so each load takes exactly the next number.
TEST(ZiweiDataCatalog, GenerationsIncreaseAcrossCatalogsAndReloads) {
    ZiweiDataCatalog first(fixture_path("minimal/profile.toml"));
    // start is wherever the shared counter has got to, and only the fact that it is positive is
    // fixed, so every later check is written relative to it.
    const std::uint64_t start = first.generation();
    ASSERT_GT(start, 0u);
    // The context is taken before the reload so it can show that it keeps start after first has
    // moved on to start + 2.
    const ZiweiContext before(first);
    ZiweiDataCatalog second(fixture_path("small/profile.toml"));
    EXPECT_EQ(second.generation(), start + 1);
    // first gets start + 2 because second already took start + 1, and that reload leaves second's
    // number unchanged.
    first.reload();
    EXPECT_EQ(first.generation(), start + 2);
    EXPECT_EQ(before.generation(), start);
    EXPECT_EQ(ZiweiContext(first).generation(), start + 2);
    EXPECT_EQ(second.generation(), start + 1);
}

// A load that fails before its snapshot is started leaves the number for the next load; one
// that fails later has used its number up.
TEST(ZiweiDataCatalog, LoadNumberIsTakenWhenTheSnapshotIsStarted) {
    TempDir dir;
    const auto files = fixture_files("minimal");
    dir.write_all(files);
    ZiweiDataCatalog catalog(dir.file("profile.toml"));
    const std::uint64_t start = catalog.generation();

    // Deleting stars.toml makes the reload fail before its snapshot starts, so start + 1 is still
    // free for the next good reload.
    std::remove(dir.file("stars.toml").c_str());
    EXPECT_THROW(catalog.reload(), RuleFileNotFoundError);
    dir.write_all(files);
    catalog.reload();
    EXPECT_EQ(catalog.generation(), start + 1);

    // This text is valid TOML but the load rejects it with a RuleLoadError after start + 2 has
    // been taken, so the repaired reload gets start + 3.
    dir.write("stars.toml",
              "format_version = 1\nflow_stars = []\nnatal_stars = [{ key = "
              "\"ziwei\", category = \"Major\" }]\n");
    EXPECT_THROW(catalog.reload(), RuleLoadError);
    dir.write_all(files);
    catalog.reload();
    EXPECT_EQ(catalog.generation(), start + 3);
}

// One way of breaking a copy of the minimal profile, together with the exact message that reload
// must throw for it.
struct BreakCase {
    const char* file;
    const char* text;      // nullptr: delete the file
    const char* expected;  // "$D" for the directory
    const char* label;
};

TEST(ZiweiDataCatalog, FailedReloadKeepsThePreviousSnapshot) {
    // The cases fail at different stages: a missing rule file, a wrong format_version in
    // profile.toml, and a file that parses but fails the compile check, which is reported against
    // profile.toml.
    const BreakCase cases[] = {
        {"sihua.toml", nullptr, "TOML file not found '$D/sihua.toml'", "rule file deleted"},
        {"profile.toml", "format_version = 2\n",
         "$D/profile.toml: format_version: expected format_version 1, actual 2", "main version"},
        {"brightness.toml", "format_version = 1\nbrightness = []\n",
         "$D/profile.toml: brightness.ziwei: missing selected option 'option1'",
         "fails in the compile check"},
    };
    for (const BreakCase& c : cases) {
        // Each case gets a fresh directory, so a file broken in one case cannot affect the next.
        TempDir dir;
        dir.write_all(fixture_files("minimal"));
        ZiweiDataCatalog catalog(dir.file("profile.toml"));
        // before holds the snapshot pointer, so the later EXPECT_EQ checks that the catalog still
        // holds the very same object, not just an equal one.
        const auto before = catalog.snapshot();
        const std::uint64_t generation = catalog.generation();
        if (c.text == nullptr) {
            std::remove(dir.file(c.file).c_str());
        } else {
            dir.write(c.file, c.text);
        }
        try {
            catalog.reload();
            // Getting here means the break went unnoticed; the label says which case.
            ADD_FAILURE() << c.label << ": reload succeeded";
        } catch (const RuleLoadError& error) {
            EXPECT_EQ(std::string(error.what()), testing::with_dir(c.expected, dir.path()))
                << c.label;
        }
        EXPECT_EQ(catalog.snapshot(), before) << c.label;
        EXPECT_EQ(catalog.generation(), generation) << c.label;
        // The kept snapshot must still answer queries: the minimal profile registers ziwei as id 0
        // and has one placement rule.
        EXPECT_EQ(catalog.snapshot()->registry.find("ziwei"), std::optional<StarId>(0)) << c.label;
        EXPECT_EQ(catalog.snapshot()->placement_rules.size(), 1u) << c.label;
        // A context built after the failure must also report the old generation.
        EXPECT_EQ(ZiweiContext(catalog).generation(), generation) << c.label;
    }
}

TEST(ZiweiDataCatalog, FailedConstructionThrowsTheLoadError) {
    TempDir dir;
    // The new TempDir is empty, so there is no profile.toml and the constructor throws before any
    // catalog exists.
    try {
        ZiweiDataCatalog catalog(dir.file("profile.toml"));
        FAIL() << "constructed from a missing file";
    } catch (const RuleFileNotFoundError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "TOML file not found '" + dir.file("profile.toml") + "'");
    }
}

TEST(ZiweiDataCatalog, CopiesAndMovesShareTheSnapshot) {
    ZiweiDataCatalog original(fixture_path("minimal/profile.toml"));
    const auto snapshot = original.snapshot();
    // Copying shares the snapshot object rather than loading the profile again.
    ZiweiDataCatalog copy(original);
    EXPECT_EQ(copy.snapshot(), snapshot);
    EXPECT_EQ(copy.profile_path(), original.profile_path());
    ZiweiDataCatalog moved(std::move(copy));
    EXPECT_EQ(moved.snapshot(), snapshot);
    EXPECT_EQ(copy.snapshot(), snapshot);  // a moved-from catalog keeps its snapshot
    // Reloading one copy replaces only that copy's snapshot; original still holds the old one.
    moved.reload();
    EXPECT_NE(moved.snapshot(), snapshot);
    EXPECT_EQ(original.snapshot(), snapshot);
    ZiweiDataCatalog assigned(fixture_path("small/profile.toml"));
    // Assignment replaces both the snapshot and the profile path of a catalog that was loaded from
    // a different profile.
    assigned = original;
    EXPECT_EQ(assigned.snapshot(), snapshot);
    EXPECT_EQ(assigned.profile_path(), original.profile_path());
}

// Contexts composed while another thread reloads see one whole snapshot or the other.
TEST(ZiweiDataCatalog, ReloadWhileContextsAreComposed) {
    ZiweiDataCatalog catalog(fixture_path("small/profile.toml"));
    const std::uint64_t first = catalog.generation();
    constexpr int kReloads = 20;
    // The reloader captures catalog by reference, so reloads overlap with the context construction
    // on the main thread.
    std::thread reloader([&catalog] {
        for (int i = 0; i < kReloads; ++i) catalog.reload();
    });
    std::vector<std::uint64_t> seen;
    for (int i = 0; i < 200; ++i) {
        const ZiweiContext context(catalog);
        // check_against ties the ruleset to the registry it came with, and the small profile's
        // registry has 18 entries in every snapshot, so a context mixing two snapshots would fail
        // here.
        ASSERT_TRUE(check_against(context.ruleset(), context.registry()));
        ASSERT_EQ(context.registry().size(), 18u);
        seen.push_back(context.generation());
    }
    reloader.join();
    for (const std::uint64_t generation : seen) {
        EXPECT_GE(generation, first);
        // catalog.generation() is read after join, when all kReloads reloads have finished, so it
        // is the upper bound.
        EXPECT_LE(generation, catalog.generation());
    }
    // Contexts are built one after another on one thread, so the generations they see must never
    // go backwards.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

}  // namespace
}  // namespace vorlix::ziwei
