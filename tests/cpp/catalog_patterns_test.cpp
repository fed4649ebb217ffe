/*
 * Tests how pattern rules are loaded, selected, added by rule modules, evaluated and held to a
 * budget. Helpers copy the small fixture profile into a temporary directory and hook a generated
 * patterns.toml into its main file. The load outcome becomes a string, either the RuleLoadError
 * text or "<loaded>", so table-driven cases compare exact messages with the directory put in for
 * "$D". Module tests wrap JSON pattern documents with build_module and with_module and compose a
 * ZiweiContext over the default profile. Composition either throws RuleLoadError or yields
 * patterns that evaluate_patterns runs against a lunar chart. Generators of doubling documents and
 * very long at_least lists drive the budget and counting checks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalog/data_catalog.hpp"
#include "catalog/profile_reader.hpp"
#include "catalog/ziwei_context.hpp"
#include "catalog_test_files.hpp"
#include "engine/patterns/evaluate_patterns.hpp"
#include "lunar_facts.hpp"
#include "rules/rule_load_error.hpp"
#include "rules/rule_module.hpp"

namespace vorlix::ziwei {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::with_dir;

// The small fixture profile (stars ziwei, tianfu, zuofu, wenchang, huoxing, ...) with a pattern
// file, and optionally more text at the end of the main file.
void write_profile(const TempDir& dir, const std::string& patterns,
                   const std::string& main_extra = "") {
    // Each .toml under the fixture is copied with its path relative to the fixture root, so nested
    // files keep the layout the profile refers to.
    const std::filesystem::path root(testing::fixture_path("small"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".toml") {
            dir.write(std::filesystem::relative(entry.path(), root).string(),
                      read_text(entry.path().string()));
        }
    }
    // profile.toml is then rewritten: the pattern_rules line goes right after the first
    // format_version line, and main_extra goes at the end, where a table such as [patterns] can be
    // added.
    std::string main = read_text((root / "profile.toml").string());
    const std::string first = "format_version = 1\n";
    main.insert(main.find(first) + first.size(), "pattern_rules = \"patterns.toml\"\n");
    dir.write("profile.toml", main + main_extra);
    // The pattern file gets its own format_version header, so callers pass only the tables.
    dir.write("patterns.toml", "format_version = 1\n" + patterns);
}

// Returns the RuleLoadError message from loading the profile, or "<loaded>" when loading succeeds;
// any other exception propagates and fails the test.
std::string load_error(const TempDir& dir) {
    try {
        load_profile(dir.file("profile.toml"));
    } catch (const RuleLoadError& error) {
        return error.what();
    }
    return "<loaded>";
}

// Builds one [[patterns]] entry with fixed names and kind auspicious; body supplies the other
// keys, and an empty body leaves the entry without when. No option key is written, so the entry
// takes option1, as the message 'p/option1' in the duplicate case shows.
std::string pattern(const std::string& body, const std::string& key = "p") {
    return "[[patterns]]\nkey = \"" + key +
           "\"\nnames = { \"zh-Hans\" = \"甲\", \"zh-Hant\" = \"甲\", en = \"A\" }\n"
           "kind = \"auspicious\"\n" +
           body + "\n";
}

struct ErrorCase {
    std::string patterns;
    // Appended to profile.toml for faults that live in the main file's selection table.
    std::string main_extra;
    const char* expected;  // "$D" stands for the profile's directory
    const char* label;
};

TEST(PatternFile, FaultsAreReportedWithFileLocationAndMessage) {
    // Locations are zero-based paths into the document: patterns[0].when[2][1] is the second item
    // of the third element of the first pattern's when. A cycle is reported at the reference that
    // closes it, with the whole chain. An at_least count is bounded by the number of conditions
    // given, so two conditions allow 1..2.
    const ErrorCase cases[] = {
        {pattern("when = [\"at\", \"zhuque\", \"P\"]"), "",
         "$D/patterns.toml: patterns[0].when[1]: unknown star key 'zhuque'", "unknown star"},
        {pattern("when = [\"at\", \"ziwei\", \"Q\"]"), "",
         "$D/patterns.toml: patterns[0].when[2]: unknown region 'Q'", "unknown region"},
        {pattern("when = [\"any\", [\"ziwei\"], [\"O\", \"T9\"]]"), "",
         "$D/patterns.toml: patterns[0].when[2][1]: unknown region 'T9'",
         "unknown region in a union"},
        {pattern("when = [\"palace_in\", \"yin\", \"tiger\"]"), "",
         "$D/patterns.toml: patterns[0].when[2]: unknown branch key 'tiger'", "unknown branch"},
        {pattern("when = []"), "", "$D/patterns.toml: patterns[0].when: empty condition",
         "empty when"},
        {pattern(""), "", "$D/patterns.toml: patterns[0].when: empty condition", "missing when"},
        {pattern("when = [\"and\", [\"at\", \"ziwei\", \"P\"], [\"or\"]]"), "",
         "$D/patterns.toml: patterns[0].when[2]: empty condition", "empty or"},
        {pattern("when = [\"at\", \"ziwei\", \"P\"]\nbreak = []"), "",
         "$D/patterns.toml: patterns[0].break: empty condition", "empty break"},
        {pattern("when = [\"near\", \"ziwei\", \"P\"]"), "",
         "$D/patterns.toml: patterns[0].when[0]: unknown operator 'near'", "unknown operator"},
        {pattern("when = [\"at\", \"ziwei\"]"), "",
         "$D/patterns.toml: patterns[0].when: operator 'at' expects 2 arguments, actual 1",
         "argument count"},
        {pattern(
             "when = [\"at_least\", 3, [\"at\", \"ziwei\", \"P\"], [\"at\", \"tianfu\", \"P\"]]"),
         "", "$D/patterns.toml: patterns[0].when[1]: expected an integer in 1..2",
         "count above the number of conditions"},
        {pattern("when = [\"bright_le\", \"ziwei\", 7]"), "",
         "$D/patterns.toml: patterns[0].when[2]: expected an integer in 0..6", "brightness level"},
        {"[sets]\nX = [\"ziwei\", \"nobody\"]\n" + pattern("when = [\"any\", \"X\", \"S4\"]"), "",
         "$D/patterns.toml: sets.X[1]: unknown star key 'nobody'", "unknown star in a set"},
        {"[sets]\nX = [\"Y\"]\nY = [\"X\"]\n" + pattern("when = [\"any\", \"X\", \"S4\"]"), "",
         "$D/patterns.toml: sets.Y[0]: cycle of references: set X -> set Y -> set X",
         "cycle of sets"},
        {"[clauses]\nA = [\"clause\", \"B\"]\nB = [\"clause\", \"A\"]\n" +
             pattern("when = [\"clause\", \"A\"]"),
         "",
         "$D/patterns.toml: clauses.B[1]: cycle of references: clause A -> clause B -> clause A",
         "cycle of clauses"},
        {pattern("when = [\"formed\", \"b\"]", "a") + pattern("when = [\"formed\", \"a\"]", "b"),
         "",
         "$D/patterns.toml: patterns[1].when[1]: cycle of references: pattern a -> pattern b -> "
         "pattern a",
         "cycle of patterns"},
        {pattern("when = [\"clause\", \"G\"]"), "",
         "$D/patterns.toml: patterns[0].when[1]: unknown clause 'G'", "unknown clause"},
        {pattern("when = [\"formed\", \"q\"]"), "",
         "$D/patterns.toml: patterns[0].when[1]: unknown pattern 'q'", "unknown pattern"},
        {pattern("when = [\"at\", \"ziwei\", \"P\"]") +
             pattern("option = \"option2\"\nwhen = [\"at\", \"LU\", \"T5\"]"),
         "", "$D/patterns.toml: patterns[1].when[2]: unknown region 'T5'",
         "an option nobody selects is checked too"},
        {pattern("when = [\"at\", \"ziwei\", \"P\"]") +
             pattern("when = [\"at\", \"tianfu\", \"P\"]"),
         "", "$D/patterns.toml: patterns[1]: duplicate pattern/option entry 'p/option1'",
         "duplicate option"},
        {pattern("palaces = [12]\nwhen = [\"at\", \"ziwei\", \"P\"]"), "",
         "$D/patterns.toml: patterns[0].palaces: palace index 12 outside 0..11", "palace index"},
        {"[[patterns]]\nkey = \"p\"\nnames = { \"zh-Hans\" = \"甲\", \"zh-Hant\" = \"甲\", en = "
         "\"A\" }\n"
         "kind = \"lucky\"\nwhen = [\"at\", \"ziwei\", \"P\"]\n",
         "", "$D/patterns.toml: patterns[0].kind: unknown pattern kind 'lucky'", "kind word"},
        {pattern("when = [\"at\", \"ziwei\", \"P\"]"), "\n[patterns]\nq = \"option1\"\n",
         "$D/profile.toml: patterns.q: unknown pattern key", "selection table names a pattern"},
        {pattern("when = [\"at\", \"ziwei\", \"P\"]"), "\n[patterns]\np = \"option2\"\n",
         "$D/profile.toml: patterns.p: missing selected option 'option2'",
         "default option must exist"},
    };
    // Each case gets a fresh directory, so files written for one case never reach the next.
    for (const ErrorCase& c : cases) {
        const TempDir dir;
        write_profile(dir, c.patterns, c.main_extra);
        EXPECT_EQ(load_error(dir), with_dir(c.expected, dir.path())) << c.label;
    }
}

// Two options of zi_wei: the default option1, and wide, which adds a palaces list and changes the
// region and the kind; the selection test chooses between them.
const char* kTwoOptions =
    "[[patterns]]\nkey = \"zi_wei\"\nnames = { \"zh-Hans\" = \"紫\", \"zh-Hant\" = \"紫\", en = "
    "\"Z\" }\n"
    "kind = \"auspicious\"\nwhen = [\"at\", \"ziwei\", \"P\"]\n"
    "[[patterns]]\nkey = \"zi_wei\"\noption = \"wide\"\n"
    "names = { \"zh-Hans\" = \"紫\", \"zh-Hant\" = \"紫\", en = \"Z\" }\n"
    "kind = \"mixed\"\npalaces = [0, 6]\nwhen = [\"at\", \"ziwei\", \"S4\"]\n";

struct SelectionCase {
    OptionSelection selection;
    const char* option;    // the option compiled, or nullptr when composition fails
    const char* expected;  // the error, "$D" for the directory
    const char* label;
};

TEST(PatternFile, OptionsAreSelectedLikeRuleComponents) {
    // per_key picks wide for one key, wide sets patterns_default for every key, unknown names a
    // key no pattern has, and missing asks for an option no entry defines.
    OptionSelection per_key;
    per_key.patterns["zi_wei"] = "wide";
    OptionSelection wide;
    wide.patterns_default = "wide";
    OptionSelection unknown;
    unknown.patterns["nope"] = "option1";
    OptionSelection missing;
    missing.patterns_default = "option7";
    const SelectionCase cases[] = {
        {OptionSelection{}, "option1", "", "profile default"},
        {per_key, "wide", "", "per pattern"},
        {wide, "wide", "", "component-wide"},
        {unknown, nullptr, "$D/profile.toml: overrides.patterns.nope: unknown pattern key",
         "unknown key"},
        {missing, nullptr, "$D/profile.toml: patterns.zi_wei: missing selected option 'option7'",
         "missing option"},
    };
    const TempDir dir;
    write_profile(dir, kTwoOptions);
    // The catalog is loaded once; a selection takes effect only when a ZiweiContext is composed,
    // so each case composes its own.
    const ZiweiDataCatalog catalog(dir.file("profile.toml"));
    for (const SelectionCase& c : cases) {
        // Failing cases must throw from the context constructor; reaching ADD_FAILURE means
        // composition succeeded when it should not.
        if (c.option == nullptr) {
            try {
                const ZiweiContext context(catalog, c.selection);
                ADD_FAILURE() << c.label << ": composed";
            } catch (const RuleLoadError& error) {
                EXPECT_EQ(error.what(), with_dir(c.expected, dir.path())) << c.label;
            }
            continue;
        }
        const ZiweiContext context(catalog, c.selection);
        // Only the chosen option of a key is compiled, so the two entries leave one pattern.
        ASSERT_EQ(context.patterns().patterns.size(), 1u) << c.label;
        EXPECT_EQ(context.patterns().patterns[0].option, c.option) << c.label;
        // The context's selection records the resolved option even when it came from the default.
        EXPECT_EQ(context.selection().patterns.at("zi_wei"), c.option) << c.label;
    }
}

TEST(PatternFile, ProfileWithoutPatternFileHasNoPatterns) {
    const ZiweiDataCatalog catalog(testing::fixture_path("small/profile.toml"));
    const ZiweiContext context(catalog);
    EXPECT_TRUE(context.patterns().patterns.empty());
    EXPECT_TRUE(context.selection().patterns.empty());
    // A default-constructed context also has no patterns.
    EXPECT_TRUE(ZiweiContext().patterns().patterns.empty());
}

// Module labelled mine with one star, zhuque, on a constant rule; the label prefixes the module's
// load errors and becomes the option name of its patterns.
RuleModuleSource pattern_module(const std::string& patterns_json) {
    RuleModuleSource source;
    source.label = "mine";
    source.stars_json =
        R"([{"key":"zhuque","category":"lucky","rule":{"type":"constant","value":3}}])";
    source.patterns_json = patterns_json;
    return source;
}

// zhu_que_ming is a new key; zi_fu_tong_gong adds an option to a key the catalog already defines.
// The LIUJI set and the STD clause are not defined here, so they resolve to the catalog's
// definitions.
const char* kModulePatterns = R"({"patterns":[
  {"key":"zhu_que_ming","names":{"zh-Hans":"朱雀","zh-Hant":"朱雀","en":"Red bird"},
   "kind":"auspicious","when":["and",["at","zhuque","P"],["any","LIUJI",["S4","F"]]],
   "break":["clause","STD"]},
  {"key":"zi_fu_tong_gong","names":{"zh-Hans":"紫府","zh-Hant":"紫府","en":"Z"},
   "kind":"auspicious","when":["and",["at","ziwei","P"],["at","tianfu","P"]]}]})";

// A module adds a pattern on its own star (chosen by default) and an option of a catalog pattern
// (chosen only when the selection names it).
TEST(PatternModules, AddPatternsAndOptions) {
    const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    const RuleModuleList modules =
        with_module(RuleModuleList{}, build_module(pattern_module(kModulePatterns)));
    OptionSelection chosen;
    chosen.patterns["zi_fu_tong_gong"] = "mine";
    // plain keeps the default selections; picked selects the module's option for zi_fu_tong_gong.
    const ZiweiContext plain(catalog, OptionSelection{}, modules);
    const ZiweiContext picked(catalog, chosen, modules);
    const CompiledPatternSet& set = plain.patterns();
    // The module's new key is appended after the catalog's patterns, so it comes last; the front
    // entry's option is mine only in picked.
    ASSERT_EQ(set.patterns.size(), 79u);
    EXPECT_EQ(set.patterns.back().key, "zhu_que_ming");
    EXPECT_EQ(set.patterns.back().option, "mine");
    EXPECT_EQ(set.patterns.front().option, "option1");
    EXPECT_EQ(picked.patterns().patterns.front().option, "mine");

    // Life palace on mao, where the module star sits; zuofu and wenchang in the trines.
    NatalChart chart;
    ASSERT_EQ(testing::lunar_chart(48, 5, 10, 3, plain.ruleset(), &chart), kStatusOk);
    PatternResult result;
    ASSERT_EQ(evaluate_patterns(set, plain.ruleset(), chart, &result), kStatusOk);
    ASSERT_FALSE(result.hits.empty());
    const PatternHit& hit = result.hits.back();
    ASSERT_EQ(set.patterns[hit.pattern].key, "zhu_que_ming");
    std::vector<std::string> triggers;
    // A hit's triggers are trigger_count star indices in result.stars, starting at trigger_first,
    // mapped to keys in that order.
    for (std::uint32_t i = 0; i < hit.trigger_count; ++i) {
        triggers.push_back(plain.registry().at(result.stars[hit.trigger_first + i]).key);
    }
    // The module star comes first, followed by the stars met through the any condition; broken
    // stays false, so the STD break clause did not hold for this chart.
    EXPECT_EQ(triggers, (std::vector<std::string>{"zhuque", "wenchang", "wenqu", "tiankui"}));
    EXPECT_FALSE(hit.broken);
}

struct ModuleErrorCase {
    std::string patterns_json;
    const char* expected;
    const char* label;
};

TEST(PatternModules, FaultsNameTheModule) {
    // Faults found in a module's content carry its label, mine; faults in the JSON shape are named
    // from patternsJson, without the label.
    const ModuleErrorCase cases[] = {
        {R"({"patterns":[{"key":"k","names":{"zh-Hans":"a","zh-Hant":"a","en":"a"},"kind":"mixed",
            "when":["at","nobody","P"]}]})",
         "mine: patterns[0].when[1]: unknown star key 'nobody'", "unknown star"},
        {R"({"patterns":[{"key":"k","names":{"zh-Hans":"a","zh-Hant":"a","en":"a"},"kind":"mixed",
            "when":["at","zhuque","T5"]}]})",
         "mine: patterns[0].when[2]: unknown region 'T5'", "unknown region"},
        {R"({"patterns":[{"key":"k","names":{"zh-Hans":"a","zh-Hant":"a","en":"a"},"kind":"mixed",
            "when":[]}]})",
         "patternsJson.patterns[0].when must be a non-empty array", "empty condition"},
        {R"({"sets":{"SHA4":["ziwei"]}})",
         "mine: sets.SHA4: the catalog or another module already defines set 'SHA4'",
         "set names are not replaced"},
        {R"({"clauses":{"L":["formed","k"]},"patterns":[{"key":"k","names":{"zh-Hans":"a",
            "zh-Hant":"a","en":"a"},"kind":"mixed","when":["clause","L"]}]})",
         "mine: clauses.L[1]: cycle of references: pattern k -> clause L -> pattern k", "cycle"},
        {"[]", "patternsJson must be an object", "document shape"},
    };
    const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    // Module building and context composition are both inside the try, so an error from either one
    // is caught and compared.
    for (const ModuleErrorCase& c : cases) {
        try {
            const RuleModuleList modules =
                with_module(RuleModuleList{}, build_module(pattern_module(c.patterns_json)));
            const ZiweiContext context(catalog, OptionSelection{}, modules);
            ADD_FAILURE() << c.label << ": composed";
        } catch (const RuleLoadError& error) {
            EXPECT_EQ(std::string(error.what()), c.expected) << c.label;
        }
    }
}

// A module pattern "big" formed when at least `threshold` of `count` conditions hold, the first
// `holding` of them true (zhuque is the same placed star as itself), the rest false (ziwei and
// tianfu never are).
std::string at_least_module(int count, int holding, int threshold) {
    // With count 3, holding 2 and threshold 2 this yields at_least 2 over two same-zhuque-zhuque
    // conditions and one same-ziwei-tianfu condition; each condition is written with a leading
    // comma, so it follows the threshold directly.
    std::string conditions;
    for (int i = 0; i < count; ++i) {
        conditions += i < holding ? R"(,["same","zhuque","zhuque"])" : R"(,["same","ziwei","tianfu"])";
    }
    return R"({"patterns":[{"key":"big","names":{"zh-Hans":"大","zh-Hant":"大","en":"Big"},)"
           R"("kind":"mixed","when":["at_least",)" +
           std::to_string(threshold) + conditions + "]}]}";
}

// Counts of conditions are kept whole whatever their size: a threshold above 32767 once wrapped
// to a negative number, which every chart met.
TEST(PatternModules, AtLeastCountsAboveSixteenBitsAreKeptWhole) {
    struct Case {
        int count, holding, threshold;
        bool formed;
        const char* label;
    };
    // The counts straddle 32,767 and 65,535, the limits of signed and unsigned 16-bit values:
    // 32,768 holding with 32,769 asked must not form.
    const Case cases[] = {
        {40000, 0, 40000, false, "40,000 false conditions"},
        {40000, 32768, 32768, true, "32,768 of 40,000 hold, 32,768 asked"},
        {40000, 32768, 32769, false, "32,768 of 40,000 hold, one more asked"},
        {70000, 65536, 65536, true, "past 65,535 too"},
        {3, 2, 2, true, "a small count"},
    };
    const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    for (const Case& c : cases) {
        // Each case composes a fresh context, because the module differs per case.
        const RuleModuleList modules = with_module(
            RuleModuleList{},
            build_module(pattern_module(at_least_module(c.count, c.holding, c.threshold))));
        const ZiweiContext context(catalog, OptionSelection{}, modules);
        NatalChart chart;
        ASSERT_EQ(testing::lunar_chart(48, 5, 10, 3, context.ruleset(), &chart), kStatusOk);
        PatternResult result;
        ASSERT_EQ(evaluate_patterns(context.patterns(), context.ruleset(), chart, &result),
                  kStatusOk);
        bool formed = false;
        // The pattern is looked up by key among all hits, not by position.
        for (const PatternHit& hit : result.hits) {
            formed = formed || context.patterns().patterns[hit.pattern].key == "big";
        }
        EXPECT_EQ(formed, c.formed) << c.label;
    }
}

// Documents in which every clause, set or pattern names the next one twice: written out, they
// double with every level. `levels` references deep, the innermost a plain condition.
std::string doubling_clauses(int levels) {
    // With n levels the pattern expands to 2^n − 1 condition nodes: the innermost clause is one
    // node, and each level adds an and node over two copies of the next. So 17 levels give 131,071
    // and 24 give 16,777,215.
    std::string text = "[clauses]\n";
    for (int i = 0; i + 1 < levels; ++i) {
        text += "C" + std::to_string(i) + " = [\"and\", [\"clause\", \"C" + std::to_string(i + 1) +
                "\"], [\"clause\", \"C" + std::to_string(i + 1) + "\"]]\n";
    }
    text += "C" + std::to_string(levels - 1) + " = [\"at\", \"ziwei\", \"P\"]\n";
    return text + pattern("when = [\"clause\", \"C0\"]");
}

// Each set names the next twice, so S0 spans 2^(levels − 1) star tokens; for 40 levels that is
// 2^39, and the reported 549,755,813,889 is one more.
std::string doubling_sets(int levels) {
    std::string text = "[sets]\n";
    for (int i = 0; i + 1 < levels; ++i) {
        text += "S" + std::to_string(i) + " = [\"S" + std::to_string(i + 1) + "\", \"S" +
                std::to_string(i + 1) + "\"]\n";
    }
    text += "S" + std::to_string(levels - 1) + " = [\"ziwei\"]\n";
    return text + pattern("when = [\"any\", \"S0\", \"S4\"]");
}

// Pattern p_i is formed when p_(i+1) is formed, named twice in an or, so 24 levels again give 2^24
// − 1.
std::string doubling_patterns(int levels) {
    std::string text;
    for (int i = 0; i + 1 < levels; ++i) {
        const std::string next = "p" + std::to_string(i + 1);
        text += pattern("when = [\"or\", [\"formed\", \"" + next + "\"], [\"formed\", \"" +
                            next + "\"]]",
                        "p" + std::to_string(i));
    }
    return text + pattern("when = [\"at\", \"ziwei\", \"P\"]", "p" + std::to_string(levels - 1));
}

struct BudgetCase {
    std::string patterns;
    const char* expected;  // "$D" for the directory; "<loaded>" when it fits
    const char* label;
};

// However they grow, documents are counted before anything is built: one that would build
// more than the pattern budget is refused at once, one within it loads.
TEST(PatternBudget, DocumentsThatDoubleWithEveryReferenceAreRefusedBeforeBuilding) {
    // 70 levels would need 2^70 − 1 nodes; the count stops at 18,446,744,073,709,551,615, the
    // largest 64-bit unsigned value, instead of wrapping. 17 levels give 131,071, which fits the
    // 262,144 budget, so that document loads.
    const BudgetCase cases[] = {
        {doubling_clauses(24),
         "$D/patterns.toml: patterns[0]: pattern 'p/option1' expands to 16777215 condition nodes "
         "and star tokens, beyond the pattern budget (262144 of 262144 left)",
         "clauses naming the next twice"},
        {doubling_sets(40),
         "$D/patterns.toml: patterns[0]: pattern 'p/option1' expands to 549755813889 condition "
         "nodes and star tokens, beyond the pattern budget (262144 of 262144 left)",
         "sets naming the next twice"},
        {doubling_patterns(24),
         "$D/patterns.toml: patterns[0]: pattern 'p0/option1' expands to 16777215 condition "
         "nodes and star tokens, beyond the pattern budget (262144 of 262144 left)",
         "patterns forming the next twice"},
        {doubling_clauses(70),
         "$D/patterns.toml: patterns[0]: pattern 'p/option1' expands to 18446744073709551615 "
         "condition nodes and star tokens, beyond the pattern budget (262144 of 262144 left)",
         "deeper than references may nest: counted to the limit, without overflow"},
        {doubling_clauses(17), "<loaded>", "within the budget"},
    };
    // Each case gets a fresh directory and its own load.
    for (const BudgetCase& c : cases) {
        const TempDir dir;
        write_profile(dir, c.patterns);
        EXPECT_EQ(load_error(dir), with_dir(c.expected, dir.path())) << c.label;
    }
}

TEST(PatternBudget, ModulePatternsShareTheBudgetWithTheProfiles) {
    std::string clauses;
    // C0..C22 each join two references to the next, and C23 is a single at on zhuque, so the
    // module pattern expands to 2^24 − 1 = 16,777,215, as in the profile case.
    for (int i = 0; i < 23; ++i) {
        clauses += (i ? "," : "") + std::string("\"C") + std::to_string(i) +
                   "\":[\"and\",[\"clause\",\"C" + std::to_string(i + 1) + "\"],[\"clause\",\"C" +
                   std::to_string(i + 1) + "\"]]";
    }
    clauses += ",\"C23\":[\"at\",\"zhuque\",\"P\"]";
    const std::string document =
        "{\"clauses\":{" + clauses +
        "},\"patterns\":[{\"key\":\"k\",\"names\":{\"zh-Hans\":\"a\",\"zh-Hant\":\"a\","
        "\"en\":\"a\"},\"kind\":\"mixed\",\"when\":[\"clause\",\"C0\"]}]}";
    const ZiweiDataCatalog catalog(ZIWEI_DEFAULT_PROFILE);
    try {
        const RuleModuleList modules =
            with_module(RuleModuleList{}, build_module(pattern_module(document)));
        const ZiweiContext context(catalog, OptionSelection{}, modules);
        ADD_FAILURE() << "composed";
    } catch (const RuleLoadError& error) {
        const std::string message = error.what();
        // rfind at position 0 checks only the prefix: the text after the parenthesis gives the
        // budget left by the profile's own patterns, so it is not compared.
        EXPECT_EQ(message.rfind("mine: patterns[0]: pattern 'k/mine' expands to 16777215 "
                                "condition nodes and star tokens, beyond the pattern budget (",
                                0),
                  0u)
            << message;
    }
}

}  // namespace
}  // namespace vorlix::ziwei
