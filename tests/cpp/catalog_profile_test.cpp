/*
 * Exercises profile loading end to end, and the TOML limit checks beneath it. Most cases start
 * from the "minimal" fixture files and apply a list of textual Edits through edited. The result is
 * written into a fresh TempDir and loaded through load_error, which turns the thrown RuleLoadError
 * into its message and records whether it was a not-found error. Expected messages carry "$D" for
 * the temporary directory and are expanded with with_dir before they are compared. The string
 * builders below produce TOML fragments for the cases to append. The later tests call the detail
 * limit checks directly, inspect snapshots of profiles that load, and check the two path helpers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/profile_names.hpp"
#include "catalog/profile_path.hpp"
#include "catalog/profile_reader.hpp"
#include "catalog/toml_file.hpp"
#include "catalog/toml_limits.hpp"
#include "catalog_test_files.hpp"
#include "worst_toml.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei {
namespace {

using testing::fixture_files;
using testing::fixture_path;
using testing::ProfileFiles;
using testing::TempDir;
using testing::with_dir;

// One change to a file of the minimal profile: find "" appends (creating the file when it
// does not exist), find "*" replaces the whole text, anything else replaces its first
// occurrence, which must exist.
struct Edit {
    // Name of the file in the ProfileFiles map. A name not yet present gets an empty text when the
    // edit is applied, which is how an append creates a new file.
    std::string file;
    std::string find;
    std::string replace;
};

// Takes the files by value, so the caller's fixture map stays untouched. Edits are applied in list
// order, so a later edit sees the text an earlier one produced, including a file an earlier append
// created.
ProfileFiles edited(ProfileFiles files, const std::vector<Edit>& edits) {
    for (const Edit& edit : edits) {
        // operator[] inserts an empty text for a missing name, so an append edit creates the file,
        // while a find-and-replace edit on it throws below.
        std::string& text = files[edit.file];
        if (edit.find.empty()) {
            text += edit.replace;
        } else if (edit.find == "*") {
            text = edit.replace;
        } else {
            // Only the first occurrence changes. A find text absent from the fixture throws
            // std::logic_error, which leaves the test body and fails it instead of loading an
            // unedited profile.
            const auto at = text.find(edit.find);
            if (at == std::string::npos) throw std::logic_error("edit not found: " + edit.find);
            text.replace(at, edit.find.size(), edit.replace);
        }
    }
    return files;
}

// Returns one [[natal_stars]] entry, for example key "zuofu" with category "lucky". The leading
// newline keeps it off the last line of whatever text it is appended to.
std::string natal_star(const std::string& key, const std::string& category) {
    return "\n[[natal_stars]]\nkey = \"" + key + "\"\ncategory = \"" + category + "\"\n";
}

// Each generated placement reads the single input anchor.bureau, with shape [5] and five positions
// 0..4. The error cases rely on this pairing: swapping the fixture's input for anchor.bureau while
// keeping shape [12] is reported as "expected 5, actual 12".
std::string placement(const std::string& star, const std::string& option) {
    return "\n[[placements]]\nstar = \"" + star + "\"\noption = \"" + option +
           "\"\ninputs = [\"anchor.bureau\"]\nshape = [5]\npositions = [0, 1, 2, 3, 4]\n";
}

// A brightness row of twelve -1 entries, inside the accepted -1..6 range. It names no option, and
// the duplicate case shows that such a row counts as option1 ('ziwei/option1').
std::string brightness_row(const std::string& star) {
    return "\n[[brightness]]\nstar = \"" + star +
           "\"\nvalues = [-1, -1, -1, -1, -1, -1, -1, "
           "-1, -1, -1, -1, -1]\n";
}

// One natal star of category "cycle" for each key in kLifeStageKeys; these are the stars the
// longevity checks apply to.
std::string life_stage_stars() {
    std::string text;
    for (const auto key : kLifeStageKeys) text += natal_star(std::string(key), "cycle");
    return text;
}

// Writes placements for only the first count keys of kLifeStageKeys, so count must not exceed its
// size. With 11, the last key has no rule, and the loader reports that the option must define
// every one of the 12 life stages.
std::string life_stage_placements(const std::string& option, std::size_t count) {
    std::string text;
    for (std::size_t k = 0; k < count; ++k)
        text += placement(std::string(kLifeStageKeys[k]), option);
    return text;
}

// One brightness row per life-stage key, so the cases that add these stars also supply a
// brightness row for each of them.
std::string life_stage_brightness() {
    std::string text;
    for (const auto key : kLifeStageKeys) text += brightness_row(std::string(key));
    return text;
}

// Builds a whole sihua.toml, version line included, for use with a "*" edit. It writes one entry
// for each of the first stems keys of kStemKeys, with all four transforms on ziwei.
// sihua_entries(9) therefore leaves out the tenth stem, which the compile check reports as a
// missing selected option for gui.
std::string sihua_entries(std::size_t stems) {
    std::string text = "format_version = 1\n";
    for (std::size_t s = 0; s < stems; ++s) {
        text += "\n[[sihua]]\nstem = \"" + std::string(kStemKeys[s]) +
                "\"\nlu = \"ziwei\"\nquan = \"ziwei\"\nke = \"ziwei\"\nji = \"ziwei\"\n";
    }
    return text;
}

// Builds one [[masters]] table whose life and body arrays hold life_count and body_count copies of
// "ziwei". The k ? ", " : "" prefix puts commas only between entries. For example,
// master_table("option1", 12, 11) gives twelve life keys and eleven body keys, which trips the
// 12-key check.
std::string master_table(const std::string& option, int life_count, int body_count) {
    std::string life, body;
    for (int k = 0; k < life_count; ++k) life += std::string(k ? ", " : "") + "\"ziwei\"";
    for (int k = 0; k < body_count; ++k) body += std::string(k ? ", " : "") + "\"ziwei\"";
    return "\n[[masters]]\noption = \"" + option + "\"\nlife = [" + life + "]\nbody = [" + body +
           "]\n";
}

// Appending master_rules alone points the main file at a masters.toml that does not exist; this is
// the missing-master-file case. Paired with kMastersFile, which creates that file holding only its
// version line, it lets later edits append tables to the new file.
const Edit kWithMasters = {"profile.toml", "", "master_rules = \"masters.toml\"\n"};
const Edit kMastersFile = {"masters.toml", "", "format_version = 1\n"};

// Writes the files, loads the main file and returns the error text. not_found must point at a
// bool. It is set true for RuleFileNotFoundError, set false for any other RuleLoadError, and left
// alone when loading succeeds, in which case "<loaded>" is returned so cases can compare a success
// against a string. Exceptions of other types leave the function and fail the calling test.
std::string load_error(const ProfileFiles& files, const TempDir& dir, bool* not_found) {
    dir.write_all(files);
    // The not-found handler comes first, so a RuleFileNotFoundError is classified before the
    // general RuleLoadError handler can see it.
    try {
        load_profile(dir.file("profile.toml"));
    } catch (const RuleFileNotFoundError& error) {
        *not_found = true;
        return error.what();
    } catch (const RuleLoadError& error) {
        *not_found = false;
        return error.what();
    }
    return "<loaded>";
}

// One expected load failure: the edits to the minimal fixture, the exact message, and a label
// streamed with each expectation so a failure names its case.
struct ErrorCase {
    std::vector<Edit> edits;
    const char* expected;  // "$D" stands for the profile's directory
    const char* label;
    // Only the cases whose file cannot be found set this. Every other loader error must leave the
    // flag false.
    bool not_found = false;
};

TEST(LoadProfile, FaultsAreReportedWithFileLocationAndMessage) {
    // Thirteen inputs, each declared with 33 values. The flattened size 33^13 ≈ 5.5e19 exceeds
    // 2^64 ≈ 1.8e19, while 33^12 ≈ 1.7e18 would still fit, so thirteen is the smallest count of
    // such inputs that overflows a 64-bit size_t.
    const std::string thirteen_day_inputs = [] {
        std::string inputs = "inputs = [", shape = "shape = [";
        for (int d = 0; d < 13; ++d) {
            inputs += std::string(d ? ", " : "") + "\"solar.day_index\"";
            shape += std::string(d ? ", " : "") + "33";
        }
        return inputs + "]\n" + shape + "]\n";
    }();
    // A second ziwei placement that names option1 outright. The fixture's own ziwei entry names no
    // option, and the loader treats both as ziwei/option1.
    const std::string ziwei_again = placement("ziwei", "option1");
    // Several cases carry two faults at once, and the expected message names the one found first.
    // These pin the order of the checks: for example, all rule files are opened before any of
    // their versions is compared.
    const ErrorCase cases[] = {
        // Versions and files.
        {{{"profile.toml", "format_version = 1", "format_version = 2"},
          {"profile.toml", "\"stars.toml\"", "\"absent.toml\""}},
         "$D/profile.toml: format_version: expected format_version 1, actual 2",
         "main version is checked before any rule file is read"},
        {{{"stars.toml", "format_version = 1", "format_version = 0"}},
         "$D/stars.toml: format_version: expected format_version 1, actual 0",
         "stars version"},
        {{{"placements.toml", "format_version = 1", "format_version = 3"},
          {"sihua.toml", "format_version = 1", "format_version = -1"}},
         "$D/placements.toml: format_version: expected format_version 1, actual 3",
         "versions checked in file order"},
        {{{"placements.toml", "format_version = 1", "format_version = 3"},
          {"profile.toml", "\"sihua.toml\"", "\"absent.toml\""}},
         "TOML file not found '$D/absent.toml'",
         "all four rule files are read before their versions are checked",
         true},
        {{{"profile.toml", "\"stars.toml\"", "\"absent.toml\""}},
         "TOML file not found '$D/absent.toml'",
         "missing stars file",
         true},
        {{{"profile.toml", "\"stars.toml\"", "\"profile.toml/stars.toml\""}},
         "TOML file not found '$D/profile.toml/stars.toml'",
         "path through a regular file",
         true},
        {{kWithMasters}, "TOML file not found '$D/masters.toml'", "missing master file", true},
        {{{"profile.toml", "\"stars.toml\"", "\".\""}},
         "$D/profile.toml: failed to open TOML file '$D/.'",
         "a directory as stars file"},
        {{kWithMasters, {"masters.toml", "", "format_version = 2\n"}},
         "$D/masters.toml: format_version: expected format_version 1, actual 2",
         "master file version"},
        // Stars.
        {{{"stars.toml", "\"major\"", "\"Major\""}},
         "$D/stars.toml: natal_stars[0].category: unknown category 'Major'",
         "category words are case-sensitive"},
        {{{"stars.toml", "flow_stars = []",
           "flow_stars = [{ key = \"ziwei\", category = \"bad\" }]"}},
         "$D/stars.toml: flow_stars[0].key: duplicate star key: ziwei",
         "flow star repeating a natal key"},
        {{{"stars.toml", "", natal_star("", "minor")}},
         "$D/stars.toml: natal_stars[1].key: star key must not be empty",
         "empty star key"},
        // Placements.
        {{{"placements.toml", "", placement("tianji", "option1")}},
         "$D/placements.toml: placements[1].star: unknown star key 'tianji'",
         "unknown star"},
        {{{"placements.toml", "[\"anchor.ziwei\"]", "[]"}, {"placements.toml", "[12]", "[]"}},
         "$D/placements.toml: placements[0]: inputs/shape must have the same non-zero dimensions",
         "no inputs"},
        {{{"placements.toml", "[12]", "[12, 12]"}},
         "$D/placements.toml: placements[0]: inputs/shape must have the same non-zero dimensions",
         "more shape entries than inputs"},
        {{{"placements.toml", "anchor.ziwei", "anchor.zw"}},
         "$D/placements.toml: placements[0].inputs[0]: unknown input source 'anchor.zw'",
         "unknown input source"},
        {{{"placements.toml", "[\"anchor.ziwei\"]", "[\"anchor.bureau\"]"}},
         "$D/placements.toml: placements[0].shape: shape entry 0 expected 5, actual 12",
         "shape differs from the domain"},
        {{{"placements.toml", "[\"anchor.ziwei\"]", "[\"anchor.bureau\", \"birth.gender\"]"},
          {"placements.toml", "[12]", "[12, 12]"}},
         "$D/placements.toml: placements[0].shape: shape entry 1 expected 2, actual 12",
         "the last wrong dimension is reported"},
        {{{"placements.toml", "[12]", "[-12]"}},
         "$D/placements.toml: placements[0].shape: shape entry 0 expected 12, actual -12",
         "negative shape entry"},
        {{{"placements.toml", "inputs = [\"anchor.ziwei\"]\nshape = [12]\n", thirteen_day_inputs}},
         "$D/placements.toml: placements[0]: flattened table size overflows size_t",
         "table size beyond 64 bits"},
        {{{"placements.toml", ", 11]", "]"}},
         "$D/placements.toml: placements[0].positions: expected 12 positions, actual 11",
         "too few positions"},
        {{{"placements.toml", "4, 5, 6", "4, -1, 6"}},
         "$D/placements.toml: placements[0].positions: entry 5 expected branch index 0..11, "
         "actual -1",
         "negative position"},
        {{{"placements.toml", ", 11]", ", 12]"}},
         "$D/placements.toml: placements[0].positions: entry 11 expected branch index 0..11, "
         "actual 12",
         "position beyond the branches"},
        {{{"placements.toml", "", ziwei_again},
          {"placements.toml", "[0, 1, 2, 3, 4]", "[0, 1, 2, 3, 4]"}},
         "$D/placements.toml: placements[1]: duplicate star/option entry 'ziwei/option1'",
         "implicit and explicit option1 collide"},
        {{{"stars.toml", "", life_stage_stars()},
          {"placements.toml", "", life_stage_placements("option1", 11)}},
         "$D/placements.toml: placements: option 'option1' must define every one of the 12 life "
         "stages",
         "longevity variant without yang"},
        // Brightness.
        {{{"brightness.toml", "", brightness_row("tianji")}},
         "$D/brightness.toml: brightness[1].star: unknown star key 'tianji'",
         "brightness of an unknown star"},
        {{{"brightness.toml", ", 3]", "]"}},
         "$D/brightness.toml: brightness[0]: expected 12 entries, actual 11",
         "11 values"},
        {{{"brightness.toml", "[6,", "[7,"}},
         "$D/brightness.toml: brightness[0]: brightness values must be in -1..6",
         "value 7"},
        {{{"brightness.toml", ", 3]", ", -2]"}},
         "$D/brightness.toml: brightness[0]: brightness values must be in -1..6",
         "value -2"},
        {{{"brightness.toml", "", brightness_row("ziwei")}},
         "$D/brightness.toml: brightness[1]: duplicate star/option entry 'ziwei/option1'",
         "brightness duplicate"},
        // Sihua.
        {{{"sihua.toml", "\"jia\"", "\"Jia\""}},
         "$D/sihua.toml: sihua[0].stem: unknown stem key 'Jia'",
         "stem keys are case-sensitive"},
        {{{"sihua.toml", "ke = \"ziwei\"", "ke = \"tianji\""}},
         "$D/sihua.toml: sihua[0].ke: unknown star key 'tianji'",
         "transform to an unknown star"},
        {{{"sihua.toml", "",
           "\n[[sihua]]\nstem = \"jia\"\nlu = \"ziwei\"\nquan = \"ziwei\"\n"
           "ke = \"ziwei\"\nji = \"ziwei\"\n"}},
         "$D/sihua.toml: sihua[10]: duplicate stem/option entry 'jia/option1'",
         "sihua duplicate"},
        // Masters.
        {{kWithMasters, kMastersFile, {"masters.toml", "", master_table("option1", 12, 11)}},
         "$D/masters.toml: masters[0]: life and body tables must each contain 12 star keys",
         "11 body masters"},
        {{kWithMasters,
          kMastersFile,
          {"masters.toml", "", master_table("option1", 12, 12)},
          {"masters.toml", "life = [\"ziwei\", \"ziwei\", \"ziwei\", \"ziwei\"",
           "life = [\"ziwei\", \"ziwei\", \"ziwei\", \"tianji\""}},
         "$D/masters.toml: masters[0].life: unknown star key 'tianji'",
         "unknown life master"},
        {{kWithMasters,
          kMastersFile,
          {"masters.toml", "", master_table("option1", 12, 12)},
          {"masters.toml", "body = [\"ziwei\"", "body = [\"tianji\""}},
         "$D/masters.toml: masters[0].body: unknown star key 'tianji'",
         "unknown body master"},
        {{kWithMasters,
          kMastersFile,
          {"masters.toml", "", master_table("option1", 12, 12) + master_table("option1", 12, 12)}},
         "$D/masters.toml: masters[1]: duplicate option 'option1'",
         "master option twice"},
        {{kWithMasters,
          kMastersFile,
          {"masters.toml", "", master_table("option1", 12, 12) + "life_source = \"month\"\n"}},
         "$D/masters.toml: masters[0].life_source: expected 'life_palace', 'year', 'lunar_year' "
         "or 'solar_year', actual 'month'",
         "unknown master source word"},
        // The main file's defaults and option-selection tables.
        {{{"profile.toml", "", "defaults = \"option1\"\n"}},
         "$D/profile.toml: defaults: expected an option-default table",
         "defaults not a table"},
        {{{"profile.toml", "", "[defaults]\ncolour = \"option1\"\n"}},
         "$D/profile.toml: defaults.colour: unknown rule component",
         "unknown component"},
        {{{"profile.toml", "", "[defaults]\nplacement = 3\n"}},
         "$D/profile.toml: defaults.placement: expected a string option name",
         "integer default"},
        {{{"profile.toml", "", "[defaults]\nmasters = \"option1\"\n"}},
         "$D/profile.toml: defaults.masters: masters resource is not available",
         "masters default without master rules"},
        {{kWithMasters,
          {"masters.toml", "", "format_version = 1\nmasters = []\n"},
          {"profile.toml", "", "[defaults]\nmasters = \"option1\"\n"}},
         "$D/profile.toml: defaults.masters: masters resource is not available",
         "masters default with an empty master file"},
        {{{"profile.toml", "", "placement = \"option1\"\n"}},
         "$D/profile.toml: placement: expected an option-selection table",
         "placement selection not a table"},
        {{{"profile.toml", "", "[placement]\ntianji = \"option1\"\n"}},
         "$D/profile.toml: placement.tianji: unknown star key",
         "placement of an unknown star"},
        {{{"stars.toml", "flow_stars = []",
           "flow_stars = [{ key = \"changsheng\", category = \"cycle\" }]"},
          {"profile.toml", "", "[placement]\nchangsheng = \"option1\"\n"}},
         "$D/profile.toml: placement.changsheng: twelve-life-stage stars must use the longevity "
         "option",
         "life-stage star in the placement table"},
        {{{"profile.toml", "", "[brightness]\ntianji = \"option1\"\n"}},
         "$D/profile.toml: brightness.tianji: unknown star key",
         "brightness of an unknown star"},
        {{{"profile.toml", "", brightness_row("ziwei")}},
         "$D/profile.toml: brightness: expected an option-selection table",
         "brightness rule array in a main file that is not its brightness file"},
        {{{"profile.toml", "", "[sihua]\nJia = \"option1\"\n"}},
         "$D/profile.toml: sihua.Jia: unknown stem key",
         "sihua of an unknown stem"},
        // The compile check with the default options.
        {{{"sihua.toml", "*", sihua_entries(9)}},
         "$D/profile.toml: sihua.gui: missing selected option 'option1'",
         "no entry for gui"},
        {{{"profile.toml", "", "[defaults]\nplacement = \"option2\"\n"}},
         "$D/profile.toml: placement.ziwei: missing selected option 'option2'",
         "default placement option without rules"},
        {{{"profile.toml", "", "[brightness]\nziwei = \"option9\"\n"}},
         "$D/profile.toml: brightness.ziwei: missing selected option 'option9'",
         "per-star brightness option without a row"},
        {{{"profile.toml", "", "[defaults]\nsihua = \"option3\"\n"}},
         "$D/profile.toml: sihua.jia: missing selected option 'option3'",
         "default sihua option without entries"},
        {{{"stars.toml", "", life_stage_stars()},
          {"placements.toml", "", life_stage_placements("option2", 12)},
          {"brightness.toml", "", life_stage_brightness()}},
         "$D/profile.toml: longevity.changsheng: missing selected option 'option1'",
         "life stages only under option2 without a longevity default"},
        {{kWithMasters,
          kMastersFile,
          {"masters.toml", "", master_table("option1", 12, 12)},
          {"profile.toml", "", "[defaults]\nmasters = \"option2\"\n"}},
         "$D/profile.toml: masters: missing selected option 'option2'",
         "default master option without a table"},
        {{{"stars.toml", "flow_stars = []",
           "flow_stars = [{ key = \"liuma\", category = \"minor\" }]"},
          {"placements.toml", "",
           "\n[[placements]]\nstar = \"liuma\"\ninputs = [\"lunar.day_index\"]\nshape = [30]\n"
           "positions = [" +
               std::string(59, ' ') + "]\n"},
          {"placements.toml", "[" + std::string(59, ' ') + "]",
           "[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
           "0, 0, 0]"},
          {"brightness.toml", "", brightness_row("liuma")}},
         "$D/profile.toml: compiled_tables: compiled invariant validation failed",
         "flow star read from a natal-only source"},
    };
    // A fresh TempDir per case keeps files written by one case, such as masters.toml, out of the
    // next.
    for (const ErrorCase& c : cases) {
        TempDir dir;
        bool not_found = false;
        // The fixture is read afresh for every case and edited into a private copy.
        const std::string message =
            load_error(edited(fixture_files("minimal"), c.edits), dir, &not_found);
        // Both the message and the not-found flag must match. A load that wrongly succeeds shows
        // up here as the message "<loaded>".
        EXPECT_EQ(message, with_dir(c.expected, dir.path())) << c.label;
        EXPECT_EQ(not_found, c.not_found) << c.label;
    }
}

// One error raised by the TOML library. Only a substring of its text is required, because the
// library's own wording follows the main file's path.
struct LibraryErrorCase {
    std::vector<Edit> edits;
    const char* mentions;  // text the library's message must hold, "$D" for the directory
    const char* label;
};

// The TOML library's own errors keep their text behind the main file's path.
TEST(LoadProfile, LibraryErrorsAreWrappedBehindTheMainPath) {
    // Syntax errors, missing keys and values of the wrong type, each caught by the TOML library
    // rather than by the loader's own checks. The mention is a file path or key name expected
    // somewhere in the library's text.
    const LibraryErrorCase cases[] = {
        {{{"sihua.toml", "", "lu = = 1\n"}}, "$D/sihua.toml", "syntax error in a rule file"},
        {{{"profile.toml", "format_version = 1", "format_version = 1 1"}},
         "$D/profile.toml",
         "syntax error in the main file"},
        {{{"stars.toml", "flow_stars = []\n", ""}}, "flow_stars", "missing flow_stars"},
        {{{"profile.toml", "sihua_rules = \"sihua.toml\"\n", ""}},
         "sihua_rules",
         "missing rule file key"},
        {{{"profile.toml", "format_version = 1", "format_version = \"1\""}},
         "format_version",
         "format_version as a string"},
        {{{"stars.toml", "\"major\"", "3"}}, "$D/stars.toml", "integer category"},
        {{{"placements.toml", "[12]", "[12.0]"}}, "$D/placements.toml", "float shape entry"},
        {{{"placements.toml", "star = \"ziwei\"", "star = \"ziwei\"\noption = 1"}},
         "$D/placements.toml",
         "integer option name"},
        {{{"placements.toml", "4, 5, 6", "4, true, 6"}}, "$D/placements.toml", "boolean position"},
        {{{"brightness.toml", "*", "format_version = 1\nbrightness = [1]\n"}},
         "$D/brightness.toml",
         "brightness element that is not a table"},
        {{{"profile.toml", "", "[placement]\nziwei = 2\n"}},
         "$D/profile.toml",
         "integer in the placement table"},
        {{kWithMasters,
          kMastersFile,
          {"masters.toml", "", "[[masters]]\nlife = \"ziwei\"\nbody = []\n"}},
         "$D/masters.toml",
         "life masters as a string"},
    };
    for (const LibraryErrorCase& c : cases) {
        TempDir dir;
        bool not_found = false;
        const std::string message =
            load_error(edited(fixture_files("minimal"), c.edits), dir, &not_found);
        // Every message must start with the main file's path and ": ", even when the fault lies in
        // a rule file.
        const std::string prefix = dir.file("profile.toml") + ": ";
        // rfind(prefix, 0) == 0 is a starts-with test.
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << c.label << ": " << message;
        // The search begins after the prefix, so the main path inside the prefix cannot by itself
        // satisfy a mention of "$D/profile.toml".
        EXPECT_NE(message.find(with_dir(c.mentions, dir.path()), prefix.size()), std::string::npos)
            << c.label << ": " << message;
        EXPECT_NE(message, "<loaded>") << c.label;
        // A library error must never be reported as a missing file.
        EXPECT_FALSE(not_found) << c.label;
    }
}

// With no including file to name, the missing main file's message has no "path: " prefix, unlike a
// missing rule file referenced from the main file.
TEST(LoadProfile, MissingMainFileIsNotFoundWithoutPrefix) {
    TempDir dir;
    try {
        load_profile(dir.file("nothing.toml"));
        // Reached only if load_profile returns. An error of any type other than
        // RuleFileNotFoundError escapes the try and fails the test as well.
        FAIL() << "loaded a missing file";
    } catch (const RuleFileNotFoundError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "TOML file not found '" + dir.file("nothing.toml") + "'");
    }
}

// A NUL byte would cut the path short at the operating system and open another file than
// the one named; such a path is refused as unopenable. (The message, read as a C string,
// ends at the NUL.)
TEST(LoadProfile, PathWithNulByteIsRefusedNotTruncated) {
    TempDir dir;
    // Starts true, so the later check proves that load_error took the RuleLoadError branch and
    // cleared the flag.
    bool not_found = true;
    EXPECT_EQ(load_error(edited(fixture_files("minimal"),
                                {{"profile.toml", "\"stars.toml\"", "\"stars.toml\\u0000.bak\""}}),
                         dir, &not_found),
              dir.file("profile.toml") + ": failed to open TOML file '" + dir.file("stars.toml"));
    EXPECT_FALSE(not_found);
    // Here the NUL is in the main path passed to load_profile itself. It must still raise a plain
    // RuleLoadError, not a not-found error.
    const std::string main_path = dir.file("profile.toml") + std::string(1, '\0');
    try {
        load_profile(main_path);
        FAIL() << "loaded a main path holding a NUL byte";
    } catch (const RuleFileNotFoundError&) {
        FAIL() << "a NUL byte reported as a missing file";
    } catch (const RuleLoadError& error) {
        EXPECT_EQ(std::string(error.what()), dir.file("profile.toml"));
    }
}

// nested(3) gives "[[[]]]", three arrays each holding the next, so nested(64) is 64 levels deep.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// ".a" repeated: the parts of a dotted key or table header after the first.
std::string dotted(int parts) {
    // dotted(2) gives ".a.a", so "x" + dotted(63) is a key of 64 parts.
    std::string text;
    for (int i = 0; i < parts; ++i) text += ".a";
    return text;
}

// One text appended to the minimal main file, with the message it must produce.
struct NestingCase {
    std::string extra;     // appended to the main file, whose unknown keys are ignored
    const char* expected;  // "" when the profile loads
    const char* label;
};

// The TOML library recurses into nested arrays, tables and dotted keys and overflows the stack
// some thousands of levels down; such documents are refused before they are parsed. Brackets
// in strings and comments do not count.
TEST(LoadProfile, DeepNestingIsRefusedBeforeParsing) {
    // A run of 100 opening brackets, placed in a comment and in each string form, where the
    // checker must not count them.
    const std::string b(100, '[');
    const NestingCase cases[] = {
        {"extra = " + nested(64) + "\n", "", "64 levels load"},
        {"extra = " + nested(65) + "\n",
         "$D/profile.toml: TOML file '$D/profile.toml' nests arrays or tables deeper than 64 "
         "levels at line 6",
         "65 levels"},
        {"\n# comment\nextra = " + nested(20000) + "\n",
         "$D/profile.toml: TOML file '$D/profile.toml' nests arrays or tables deeper than 64 "
         "levels at line 8",
         "deep enough to overflow the parser's stack"},
        {"extra = [{ a = [{ b = " + nested(61) + " }] }]\n",
         "$D/profile.toml: TOML file '$D/profile.toml' nests arrays or tables deeper than 64 "
         "levels at line 6",
         "inline tables count"},
        {"# " + b + "\nbasic = \"" + b + "\\\"" + b + "\"\nliteral = '" + b +
             "'\nmulti = \"\"\"\n" + b + "\"\"" + b + "\"\"\"\"\nmulti_literal = '''" + b +
             "\n''''\nextra = " + nested(64) + "\n",
         "", "brackets in comments and the four string forms"},
        {"x" + dotted(63) + " = [1]\n", "", "64 dotted parts and an array: 64 levels load"},
        {"x" + dotted(64) + " = [1]\n",
         "$D/profile.toml: TOML file '$D/profile.toml' nests arrays or tables deeper than 64 "
         "levels at line 6",
         "65 dotted parts and an array"},
        {"x" + dotted(100000) + " = 1\n",
         "$D/profile.toml: TOML file '$D/profile.toml' nests arrays or tables deeper than 64 "
         "levels at line 6",
         "a dotted key deep enough to overflow the parser's stack"},
        {"[x" + dotted(62) + "]\ny = [1]\n", "", "a header of 63 parts and an array"},
        {"[x" + dotted(63) + "]\ny = [1]\n",
         "$D/profile.toml: TOML file '$D/profile.toml' nests arrays or tables deeper than 64 "
         "levels at line 7",
         "a header of 64 parts and an array"},
        {"[x" + dotted(100000) + "]\n",
         "$D/profile.toml: TOML file '$D/profile.toml' nests arrays or tables deeper than 64 "
         "levels at line 6",
         "a table header deep enough to overflow the parser's stack"},
        {"[[x" + dotted(100000) + "]]\n",
         "$D/profile.toml: TOML file '$D/profile.toml' nests arrays or tables deeper than 64 "
         "levels at line 6",
         "an array-of-tables header deep enough to overflow the parser's stack"},
        {"x = { a" + dotted(62) + " = [1] }\n", "", "dotted keys inside an inline table"},
        {"x = { a" + dotted(63) + " = [1] }\n",
         "$D/profile.toml: TOML file '$D/profile.toml' nests arrays or tables deeper than 64 "
         "levels at line 6",
         "dotted keys inside an inline table count"},
        {"\"a.a.a\".'b.b' = 1.5\nx = \"" + dotted(100) + "\"\n", "",
         "dots in quoted keys, strings and floats"},
    };
    for (const NestingCase& c : cases) {
        TempDir dir;
        bool not_found = false;
        const std::string message = load_error(
            edited(fixture_files("minimal"), {{"profile.toml", "", c.extra}}), dir, &not_found);
        // An empty expected text means the profile must load, which load_error reports as
        // "<loaded>".
        EXPECT_EQ(message, *c.expected ? with_dir(c.expected, dir.path()) : "<loaded>") << c.label;
    }
}

// Arrays are counted by their elements, whatever the elements are; trailing commas, comments
// and commas inside strings or nested containers do not count.
TEST(TomlLimits, ArraysLongerThanTheLimitAreRefused) {
    // Builds "x = [" followed by count copies of element, each with a comma after it, so every
    // array it makes ends in a trailing comma.
    const auto elements = [](std::size_t count, const std::string& element) {
        std::string text = "x = [";
        for (std::size_t i = 0; i < count; ++i) text += element + ",";
        return text + "]\n";
    };
    const std::string refused =
        "TOML file 'f.toml' has an array of more than 1048576 elements at line 1";
    struct Case {
        std::string text;
        std::string expected;  // "" when accepted
        const char* label;
    };
    // In the case without a trailing comma, "x = [" is 5 bytes and each "0," is 2. So substr(0, 5
    // + 2 * kMaxTomlArrayLength) keeps all elements at the limit with their commas, and "1]" adds
    // one more element with no comma after it.
    const Case cases[] = {
        {elements(detail::kMaxTomlArrayLength, "0"), "", "the limit, with a trailing comma"},
        {elements(detail::kMaxTomlArrayLength + 1, "0"), refused, "one more"},
        {elements(detail::kMaxTomlArrayLength, "0") + "\n" + elements(10, "0"), "",
         "every array counts on its own"},
        {elements(detail::kMaxTomlArrayLength, "0").substr(0, 5 + 2 * detail::kMaxTomlArrayLength) +
             "1]\n",
         refused, "one more without a trailing comma"},
        {elements(detail::kMaxTomlArrayLength + 1, "[]"), refused, "arrays of arrays"},
        {elements(detail::kMaxTomlArrayLength + 1, "'a'"), refused, "arrays of strings"},
        {elements(2, "\"a,b,c\" # ,,,\n[{a = 1, b = 2}, 3]"), "",
         "commas in strings, comments and nested containers"},
    };
    // An accepted text must not throw, and a refused one must throw std::runtime_error with
    // exactly the expected message. A refused text that passes fails the first expectation,
    // because its expected text is not empty.
    for (const Case& c : cases) {
        try {
            detail::check_toml_limits(c.text, "f.toml");
            EXPECT_EQ(c.expected, "") << c.label;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.expected) << c.label;
        }
    }
}

// What the TOML library itself parses is bounded, whatever the shape: the worst text the
// limits admit reads (the benchmarks time it), one value or one byte a line more is refused.
TEST(TomlLimits, TheWorstTextTheLimitsAdmitReadsAndOneMoreIsRefused) {
    using testing::WorstTomlShape;
    // The refusal's line number depends on the shape, so messages are compared only up to "at line
    // ".
    const std::string too_many =
        "TOML file 'f.toml' holds more than 16384 keys and values besides its placement tables "
        "at line ";
    struct Case {
        std::string text;
        std::string expected;  // "" when admitted; a refusal's message up to the line number
        const char* label;
    };
    const Case cases[] = {
        {worst_toml(WorstTomlShape::strings_on_long_lines), "", "strings on long lines"},
        {worst_toml(WorstTomlShape::strings_on_long_lines, 1), too_many, "one string more"},
        {worst_toml(WorstTomlShape::inline_tables_on_long_lines), "", "inline tables"},
        {worst_toml(WorstTomlShape::inline_tables_on_long_lines, 1), too_many, "one key more"},
        {worst_toml(WorstTomlShape::one_key_a_line), "", "one key a line"},
        {worst_toml(WorstTomlShape::one_key_a_line, 1), too_many, "one line more"},
        {"[[t]]\n" + worst_toml(WorstTomlShape::one_key_a_line).substr(8), "",
         "a table header counts as one"},
        {"# " + std::string(detail::kMaxTomlLineBytes - 2, 'x') + "\n", "", "a line at the limit"},
        {"x = 1\n# " + std::string(detail::kMaxTomlLineBytes - 1, 'x') + "\n",
         "TOML file 'f.toml' has a line longer than 4096 bytes at line 2", "a byte more"},
        {"s = \"" + std::string(detail::kMaxTomlLineBytes, 'x') + "\"\n",
         "TOML file 'f.toml' has a line longer than 4096 bytes at line 1", "strings count"},
    };
    // One directory serves every case. Each admitted text overwrites worst.toml before it is read
    // back.
    const TempDir dir;
    for (const Case& c : cases) {
        try {
            // The check works on the text alone, before any parsing by the library.
            detail::check_toml_parse_work(c.text, "f.toml");
            EXPECT_EQ(c.expected, "") << c.label;
        } catch (const std::runtime_error& error) {
            // Only the prefix is compared. The next check rejects a throw on a text that should
            // have been admitted, because that text's empty prefix would otherwise match any
            // message.
            EXPECT_EQ(std::string(error.what()).substr(0, c.expected.size()), c.expected)
                << c.label << ": " << error.what();
            EXPECT_FALSE(c.expected.empty()) << c.label << ": " << error.what();
        }
        // Refused texts stop here. Admitted ones go through read_toml_file, so the library really
        // parses the worst input the limits let through.
        if (!c.expected.empty()) continue;
        dir.write("worst.toml", c.text);
        EXPECT_NO_THROW(detail::read_toml_file(dir.file("worst.toml"))) << c.label;
    }
}

// Placement tables taken by the fast path never reach the library and do not count; the same
// numbers under another key do. A text the library must see whole only because the fast path's
// reading failed is refused if the whole is beyond the limits, with the library's diagnostic of
// the text it did read.
TEST(TomlLimits, OnlyWhatTheLibraryParsesCounts) {
    // A million branch indices 0..11 joined by commas, on one line of about 2.2 MB. Ten of every
    // twelve values take one digit and two take two, so each costs about 1.17 digits plus a comma.
    // That is far beyond the 4096-byte line limit, yet below the 4194304-byte file limit and below
    // 1048576 elements.
    std::string numbers;
    for (int i = 0; i < 1000000; ++i) numbers += (i ? "," : "") + std::to_string(i % 12);
    const TempDir dir;
    // Under [[placements]], the key positions takes the fast path. The long line is therefore
    // accepted, and all million entries still appear in the parsed value.
    dir.write("lifted.toml", "[[placements]]\nstar = \"a\"\npositions = [" + numbers + "]\n");
    const toml::value lifted = detail::read_toml_file(dir.file("lifted.toml"));
    EXPECT_EQ(toml::find(lifted, "placements").as_array()[0].as_table().at("positions")
                  .as_array().size(),
              1000000u);
    dir.write("values.toml", "[[placements]]\nstar = \"a\"\nvalues = [" + numbers + "]\n");
    try {
        detail::read_toml_file(dir.file("values.toml"));
        ADD_FAILURE() << "a million values under another key";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("has a line longer than 4096 bytes at line 3"),
                  std::string::npos)
            << error.what();
    }
    // Here the positions table is followed by a syntax error. The checks below require the message
    // to name broken.toml and to be neither the key-count nor the line-length refusal.
    dir.write("broken.toml", "[[placements]]\nstar = \"a\"\npositions = [" + numbers +
                                 "]\nbroken = = 1\n");
    try {
        detail::read_toml_file(dir.file("broken.toml"));
        ADD_FAILURE() << "a syntax error after a long table";
    } catch (const std::exception& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.find("keys and values"), std::string::npos) << message;
        EXPECT_EQ(message.find("longer than"), std::string::npos) << message;
        EXPECT_NE(message.find("broken.toml"), std::string::npos) << message;
    }
}

// The file is refused from its size alone, before it is read whole.
TEST(LoadProfile, FilesLargerThanTheLimitAreRefused) {
    // Each comment line is 2 + 998 + 1 = 1001 bytes. The loop stops at the first size above
    // kMaxTomlFileBytes, shown as 4194304 in the expected message. That happens after 4191 lines,
    // or 4,195,191 bytes, one line past the limit.
    const std::string comment = "# " + std::string(998, 'x') + "\n";
    std::string big;
    while (big.size() <= detail::kMaxTomlFileBytes) big += comment;
    TempDir dir;
    bool not_found = false;
    // The oversized file is a rule file, yet the message carries the main file's path in front and
    // names stars.toml inside it.
    EXPECT_EQ(
        load_error(edited(fixture_files("minimal"), {{"stars.toml", "", big}}), dir, &not_found),
        with_dir("$D/profile.toml: TOML file '$D/stars.toml' is larger than 4194304 bytes",
                 dir.path()));
    // The limit is inclusive: a size equal to kMaxTomlFileBytes passes, and one byte more throws.
    EXPECT_NO_THROW(detail::check_toml_size("f.toml", detail::kMaxTomlFileBytes));
    EXPECT_THROW(detail::check_toml_size("f.toml", detail::kMaxTomlFileBytes + 1),
                 std::runtime_error);
}

// The minimal fixture holds one major natal star, ziwei, with one placement rule, one brightness
// row and one sihua entry for each of the ten stems.
TEST(LoadProfile, SmallestProfileLoads) {
    const std::string path = fixture_path("minimal/profile.toml");
    const auto snapshot = load_profile(path);
    EXPECT_EQ(snapshot->profile_path, path);
    // The test only requires generation to be positive.
    EXPECT_GT(snapshot->generation, 0u);
    ASSERT_EQ(snapshot->registry.size(), 1u);
    EXPECT_EQ(snapshot->registry.at(0).key, "ziwei");
    EXPECT_EQ(snapshot->registry.at(0).category, StarCategory::major);
    EXPECT_TRUE(snapshot->registry.at(0).is_natal);
    EXPECT_EQ(snapshot->natal_count, 1u);

    ASSERT_EQ(snapshot->placement_rules.size(), 1u);
    // Compiled tables are keyed by star and option joined with a newline.
    const CompiledRule& rule = snapshot->placement_rules.at("ziwei\noption1");
    EXPECT_EQ(rule.star, 0);
    EXPECT_EQ(rule.inputs, std::vector<std::uint8_t>{17});
    // A single input has stride 1, so its value indexes positions directly.
    EXPECT_EQ(rule.strides, std::vector<std::uint64_t>{1});
    EXPECT_EQ(rule.positions, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(snapshot->brightness_rows.at("ziwei\noption1"),
              (BrightnessRow{6, 5, 4, 3, 2, 1, 0, -1, 0, 1, 2, 3}));
    // Ten sihua entries, one per stem, all under option1.
    EXPECT_EQ(snapshot->sihua_entries.size(), 10u);
    EXPECT_EQ(snapshot->sihua_entries.at("gui\noption1"), (SihuaRow{0, 0, 0, 0}));
    EXPECT_TRUE(snapshot->master_tables.empty());
    EXPECT_TRUE(snapshot->module_stars.empty());

    const OptionSelection& defaults = snapshot->default_selection;
    // The per-component defaults stay empty when the main file has no [defaults] table. Placement,
    // brightness and sihua still resolve to option1 for each star or stem, and longevity resolves
    // to option1 even though this fixture has no life-stage star.
    EXPECT_TRUE(defaults.placement_default.empty());
    EXPECT_TRUE(defaults.brightness_default.empty());
    EXPECT_TRUE(defaults.sihua_default.empty());
    EXPECT_EQ(defaults.masters, "");
    EXPECT_EQ(defaults.longevity, "option1");
    EXPECT_EQ(defaults.placement,
              (std::unordered_map<std::string, std::string>{{"ziwei", "option1"}}));
    EXPECT_EQ(defaults.brightness, defaults.placement);
    ASSERT_EQ(defaults.sihua.size(), 10u);
    for (const auto stem : kStemKeys) EXPECT_EQ(defaults.sihua.at(std::string(stem)), "option1");
}

TEST(LoadProfile, SmallProfileTablesAndDefaults) {
    // The small fixture has 17 natal stars and one flow star, liulu, which sits last at index 17.
    const auto snapshot = load_profile(fixture_path("small/profile.toml"));
    EXPECT_EQ(snapshot->registry.size(), 18u);
    EXPECT_EQ(snapshot->natal_count, 17u);
    EXPECT_EQ(snapshot->registry.at(4).category, StarCategory::malefic);  // written "bad"
    EXPECT_EQ(snapshot->registry.at(17).key, "liulu");
    EXPECT_FALSE(snapshot->registry.at(17).is_natal);
    const CompiledRule& huoxing = snapshot->placement_rules.at("huoxing\noption1");
    // Two inputs give row-major strides {12, 1]: the first input's value is multiplied by 12, the
    // size of the second's domain. The 144-entry table is therefore read at first * 12 + second,
    // for example 3 * 12 + 3 = 39.
    EXPECT_EQ(huoxing.inputs, (std::vector<std::uint8_t>{9, 15}));
    EXPECT_EQ(huoxing.strides, (std::vector<std::uint64_t>{12, 1}));
    EXPECT_EQ(huoxing.positions.size(), 144u);
    EXPECT_EQ(huoxing.positions[3 * 12 + 3], 0);  // mao year, mao hour: you + 3 wraps to zi
    EXPECT_EQ(snapshot->placement_rules.size(), 31u);
    EXPECT_EQ(snapshot->master_tables.size(), 2u);
    const MasterTable& masters = snapshot->master_tables.at("option1");
    EXPECT_EQ(masters.life_master_source, kMasterByLifePalace);
    EXPECT_EQ(masters.body_master_source, kMasterByOptionYear);
    EXPECT_EQ(masters.life_masters[3], 3);  // wenchang
    EXPECT_EQ(masters.body_masters[3], 0);  // ziwei
    const OptionSelection& defaults = snapshot->default_selection;
    EXPECT_EQ(defaults.brightness.at("tianfu"), "option2");
    EXPECT_EQ(defaults.brightness.at("ziwei"), "option1");
    EXPECT_EQ(defaults.placement.at("changsheng"), "option1");
    EXPECT_EQ(defaults.masters, "option1");
    EXPECT_EQ(defaults.longevity, "option1");
}

struct MasterSourceCase {
    const char* keys;  // the master table's source keys, as written
    std::uint8_t life;
    std::uint8_t body;
    const char* label;
};

// A master table names the branch each of its columns is indexed by; without the keys the life
// master reads the life palace and the body master the year of the chart's boundary setting.
TEST(LoadProfile, MasterSourcesAreReadFromTheirWords) {
    // The keys are appended after a valid option1 table. A word given for only one column leaves
    // the other at its default, as the year case shows with body still by year.
    const MasterSourceCase cases[] = {
        {"", kMasterByLifePalace, kMasterByOptionYear, "absent: life palace and year"},
        {"life_source = \"year\"\n", kMasterByOptionYear, kMasterByOptionYear,
         "life master by the year branch"},
        {"life_source = \"lunar_year\"\nbody_source = \"solar_year\"\n", kMasterByLunarYear,
         kMasterBySolarYear, "fixed lunar and solar years"},
        {"life_source = \"life_palace\"\nbody_source = \"life_palace\"\n",
         kMasterByLifePalace, kMasterByLifePalace, "both by the life palace"},
    };
    // Each case builds its own masters.toml in a fresh directory and reads back the resulting
    // option1 table.
    for (const MasterSourceCase& c : cases) {
        TempDir dir;
        dir.write_all(edited(fixture_files("minimal"),
                             {kWithMasters, kMastersFile,
                              {"masters.toml", "", master_table("option1", 12, 12) + c.keys}}));
        const auto snapshot = load_profile(dir.file("profile.toml"));
        const MasterTable& table = snapshot->master_tables.at("option1");
        EXPECT_EQ(table.life_master_source, c.life) << c.label;
        EXPECT_EQ(table.body_master_source, c.body) << c.label;
    }
}

struct CategoryCase {
    const char* word;
    StarCategory category;
};

TEST(LoadProfile, CategoryWords) {
    // Each accepted category word is loaded in place of the fixture's "major". Both "bad" and
    // "malefic" give StarCategory::malefic.
    const CategoryCase cases[] = {
        {"major", StarCategory::major},     {"lucky", StarCategory::lucky},
        {"minor", StarCategory::minor},     {"bad", StarCategory::malefic},
        {"malefic", StarCategory::malefic}, {"cycle", StarCategory::cycle},
        {"other", StarCategory::other}};
    for (const CategoryCase& c : cases) {
        TempDir dir;
        dir.write_all(edited(fixture_files("minimal"),
                             {{"stars.toml", "\"major\"", "\"" + std::string(c.word) + "\""}}));
        EXPECT_EQ(load_profile(dir.file("profile.toml"))->registry.at(0).category, c.category)
            << c.word;
    }
}

// The main file's defaults resolve per star, then per component, then to option1; an option
// used by no life-stage star is untouched by the longevity check; life stages under option2
// load once longevity defaults to it.
TEST(LoadProfile, DefaultsAndLongevityVariants) {
    // The twelve life stages have placements only under option2, and the longevity default option2
    // makes that loadable. zuofu has rules under option1 and option3, and the main file's
    // [placement] table points it at option3.
    TempDir dir;
    dir.write_all(
        edited(fixture_files("minimal"),
               {{"stars.toml", "", life_stage_stars() + natal_star("zuofu", "lucky")},
                {"placements.toml", "",
                 life_stage_placements("option2", 12) + placement("zuofu", "option1") +
                     placement("zuofu", "option3")},
                {"brightness.toml", "", life_stage_brightness() + brightness_row("zuofu")},
                {"profile.toml", "",
                 "[defaults]\nlongevity = \"option2\"\n[placement]\nzuofu = \"option3\"\n"}}));
    const auto snapshot = load_profile(dir.file("profile.toml"));
    EXPECT_EQ(snapshot->default_selection.longevity, "option2");
    EXPECT_EQ(snapshot->default_selection.placement.at("zuofu"), "option3");
    EXPECT_EQ(snapshot->default_selection.placement.at("ziwei"), "option1");
    // The per-star placement map still holds option1 for the life-stage star yang. The error cases
    // show that life-stage stars may not be chosen in the placement table and are checked against
    // the longevity option instead.
    EXPECT_EQ(snapshot->default_selection.placement.at("yang"), "option1");
}

TEST(LoadProfile, RelativeAbsoluteAndBareMainPathsReadTheSameFiles) {
    // Loads the small fixture by absolute path first, as the reference the relative loads are
    // compared with.
    const std::string folder = fixture_path("small");
    const auto absolute = load_profile(folder + "/profile.toml");
    char previous[4096];
    // getcwd fails when the path does not fit the 4096-byte buffer. The directory is saved so it
    // can be restored, because chdir changes the working directory of the whole process.
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(fixture_path("").c_str()), 0);
    std::shared_ptr<const detail::ZiweiCatalogSnapshot> relative, bare;
    std::string bare_missing;
    // The try keeps the restore below reachable when a load throws. load_profile("README.md") is
    // expected to throw, and that throw is what fills bare_missing.
    try {
        relative = load_profile("small/profile.toml");
        ASSERT_EQ(::chdir(folder.c_str()), 0);
        bare = load_profile("profile.toml");
        load_profile("README.md");
    } catch (const RuleLoadError& error) {
        bare_missing = error.what();
    }
    ASSERT_EQ(::chdir(previous), 0);
    // Both snapshots must exist before they are compared. Each is set only if its load did not
    // throw.
    ASSERT_TRUE(relative && bare);
    for (const auto& snapshot : {relative, bare}) {
        // Registry digest, rule count and defaults must match the absolute load.
        EXPECT_EQ(snapshot->registry.digest(), absolute->registry.digest());
        EXPECT_EQ(snapshot->placement_rules.size(), absolute->placement_rules.size());
        EXPECT_EQ(snapshot->default_selection, absolute->default_selection);
    }
    // profile_path keeps the path exactly as passed, not an absolute form of it.
    EXPECT_EQ(bare->profile_path, "profile.toml");
    // A bare main path is placed in front of the message as written.
    EXPECT_EQ(bare_missing.rfind("README.md: ", 0), 0u) << bare_missing;
}

TEST(LoadProfile, AbsoluteRulePathIsUsedAsWritten) {
    TempDir dir;
    // The stars file is moved into a subdirectory and removed from the top, so only the absolute
    // path written into the main file can reach it.
    ProfileFiles files = fixture_files("minimal");
    files["elsewhere/stars.toml"] = files["stars.toml"];
    files.erase("stars.toml");
    dir.write_all(edited(files, {{"profile.toml", "\"stars.toml\"",
                                  "\"" + dir.file("elsewhere/stars.toml") + "\""}}));
    EXPECT_EQ(load_profile(dir.file("profile.toml"))->registry.size(), 1u);
}

// A fixture file's text without its leading format_version line.
std::string without_version(const std::string& text) {
    const std::string line = "format_version = 1\n";
    // Checks that each fixture starts with the version line before cutting it, so the pieces
    // joined below hold a single format_version line.
    EXPECT_EQ(text.rfind(line, 0), 0u);
    return text.substr(line.size());
}

// One file may play several roles; the main file may hold its own brightness rules.
TEST(LoadProfile, FilesServingSeveralRoles) {
    TempDir dir;
    ProfileFiles files = fixture_files("minimal");
    // flow_stars comes right after the version line because a top-level key placed after a [[...]]
    // header would belong to that table. natal_star then adds its [[natal_stars]] entry at the
    // end, where array-of-tables headers may follow one another.
    dir.write("rules.toml",
              "format_version = 1\nflow_stars = []\n" + without_version(files["placements.toml"]) +
                  without_version(files["sihua.toml"]) + natal_star("ziwei", "major"));
    // The main file names itself as brightness_rules and carries the brightness rows after its own
    // keys, for the same header reason.
    dir.write("profile.toml",
              "format_version = 1\nstars = \"rules.toml\"\n"
              "placement_rules = \"rules.toml\"\nbrightness_rules = \"profile.toml\"\n"
              "sihua_rules = \"rules.toml\"\n" +
                  without_version(files["brightness.toml"]));
    const auto snapshot = load_profile(dir.file("profile.toml"));
    EXPECT_EQ(snapshot->registry.size(), 1u);
    EXPECT_EQ(snapshot->brightness_rows.size(), 1u);
    EXPECT_EQ(snapshot->sihua_entries.size(), 10u);
}

struct ResolveCase {
    const char* value;
    const char* main_path;
    const char* expected;
    const char* label;
};

TEST(ResolveProfilePath, Cases) {
    // A value starting with '/', '\\' or a drive letter comes back unchanged. Any other value is
    // joined to the main path's directory, where a backslash also separates and '/' is written, or
    // to "./" when there is no directory. Nothing is normalised, so "../" stays as written, and an
    // empty value yields the directory with its trailing slash.
    const ResolveCase cases[] = {
        {"stars.toml", "/p/main.toml", "/p/stars.toml", "beside an absolute main file"},
        {"stars.toml", "p/q/main.toml", "p/q/stars.toml", "beside a relative main file"},
        {"stars.toml", "main.toml", "./stars.toml", "main file without a directory"},
        {"stars.toml", "/main.toml", "/stars.toml", "main file in the root"},
        {"stars.toml", "p\\main.toml", "p/stars.toml", "backslash in the main path"},
        {"../x/stars.toml", "/p/main.toml", "/p/../x/stars.toml", "no normalisation"},
        {"/abs/stars.toml", "/p/main.toml", "/abs/stars.toml", "absolute value"},
        {"\\abs\\stars.toml", "/p/main.toml", "\\abs\\stars.toml", "backslash value"},
        {"C:stars.toml", "/p/main.toml", "C:stars.toml", "drive letter"},
        {"", "/p/main.toml", "/p/", "empty value"},
        {"s", "/p/main.toml", "/p/s", "one character"},
    };
    for (const ResolveCase& c : cases) {
        EXPECT_EQ(resolve_profile_path(c.value, c.main_path), c.expected) << c.label;
    }
}

struct SelfCase {
    const char* value;
    const char* main_path;
    bool expected;
    const char* label;
};

TEST(NamesMainFile, Cases) {
    // A value names the main file when it equals the main path as written, or when its resolved
    // form does. "main.toml" against "main.toml" resolves to "./main.toml" yet still matches by
    // its text. "./main.toml" matches neither "main.toml" nor "/p/main.toml", because no path is
    // normalised.
    const SelfCase cases[] = {
        {"main.toml", "main.toml", true, "same text"},
        {"main.toml", "/p/main.toml", true, "resolved equals the main path"},
        {"main.toml", "p/main.toml", true, "resolved against a relative directory"},
        {"./main.toml", "main.toml", false, "explicit current directory is not normalised away"},
        {"./main.toml", "/p/main.toml", false, "no normalisation"},
        {"other.toml", "/p/main.toml", false, "another file"},
    };
    for (const SelfCase& c : cases) {
        EXPECT_EQ(names_main_file(c.value, c.main_path), c.expected) << c.label;
    }
}

}  // namespace
}  // namespace vorlix::ziwei
