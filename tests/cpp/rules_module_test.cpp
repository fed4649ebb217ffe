/*
 * Tests build_module, which turns a RuleModuleSource (a label plus stars, flow, brightness, sihua
 * and masters JSON documents) into a ZiweiRuleModule handle. Each test compares either the exact
 * RuleLoadError message or the compiled contents. The contents cover star declarations and
 * categories, rules compiled to tables of positions indexed by mixed-radix input values,
 * brightness rows, sihua patches and master patches. RuleBudget caps the table entries and
 * evaluation steps that a module, or modules sharing one budget, may compile, and keeps a charge
 * only when the build succeeds. RuleModuleList checks handles and labels as modules are combined,
 * and one compiled rule is run through validate and evaluate_natal on a fixture ruleset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "rules/rule_budget.hpp"
#include "rules/rule_input_source.hpp"
#include "rules/rule_load_error.hpp"
#include "rules/rule_module.hpp"
#include "ruleset_fixture.hpp"

namespace vorlix::ziwei {
namespace {

// Only the label is set. Every document is left as an empty string, which build_module treats as
// absent, whereas a document of one space is a syntax error.
RuleModuleSource module_source(const std::string& label) {
    RuleModuleSource source;
    source.label = label;
    return source;
}

// A source labelled "mine" whose stars document is the given text.
RuleModuleSource with_stars(const std::string& stars_json) {
    RuleModuleSource source = module_source("mine");
    source.stars_json = stars_json;
    return source;
}

// One natal star "a" with the given rule.
RuleModuleSource with_rule(const std::string& rule) {
    return with_stars(R"([{"key":"a","rule":)" + rule + "}]");
}

// The message of the RuleLoadError build_module raises, or "" when it builds. Other exception
// types escape and fail the test.
std::string build_error(const RuleModuleSource& source) {
    try {
        build_module(source);
    } catch (const RuleLoadError& e) {
        return e.what();
    }
    return "";
}

// Twelve brightness values, all equal.
std::string row_of(int value) {
    // row_of(1) gives "[1,1,...,1]" with twelve entries, one per branch.
    std::string row = "[";
    for (int i = 0; i < 12; ++i) row += (i ? "," : "") + std::to_string(value);
    return row + "]";
}

// Maps the ten stem names to 0..9 in order, so a lookup through this table gives back the stem's
// own index.
const std::string kAllStems =
    R"({"jia":0,"yi":1,"bing":2,"ding":3,"wu":4,"ji":5,"geng":6,"xin":7,"ren":8,"gui":9})";

TEST(BuildModule, Labels) {
    struct Case {
        const char* label;
        const char* error;
        const char* trimmed;
        const char* name;
    };
    // Labels are trimmed of spaces, tabs, CR and LF before any check, and a label that trims to
    // nothing is refused. option1, option3 and option4 are reserved in any letter case, and the
    // message quotes the label after trimming. option0, option5, option12 and options stay free.
    const Case cases[] = {
        {" \tmine\r\n ", "", "mine", "surrounding blanks trimmed"},
        {"my module", "", "my module", "inner space kept"},
        {"option5", "", "option5", "option5 is free"},
        {"option0", "", "option0", "option0 is free"},
        {"options", "", "options", "options is free"},
        {"option12", "", "option12", "eight bytes are free"},
        {"", "rule module label must not be empty", "", "empty"},
        {"   ", "rule module label must not be empty", "", "spaces only"},
        {"\t\r\n", "rule module label must not be empty", "", "blanks only"},
        {"Option3", "custom JSON label is reserved by a built-in option: Option3", "", "capital O"},
        {"OPTION1", "custom JSON label is reserved by a built-in option: OPTION1", "",
         "all capitals"},
        {" option4 ", "custom JSON label is reserved by a built-in option: option4", "",
         "reserved after trimming"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_error(module_source(c.label)), c.error) << c.name;
        // Only labels that build are read back; module_label returns the trimmed form.
        if (*c.error == '\0') {
            EXPECT_EQ(module_label(build_module(module_source(c.label))), c.trimmed) << c.name;
        }
    }
}

// With every document absent, nothing is declared or compiled. The master selectors still hold
// their defaults: life master by the life palace, body master by the option year.
TEST(BuildModule, EmptyDocumentsGiveAModuleWithOnlyItsLabel) {
    const ZiweiRuleModule module = build_module(module_source("bare"));
    ASSERT_TRUE(module);
    EXPECT_EQ(module->label, "bare");
    EXPECT_TRUE(module->declarations.empty());
    EXPECT_TRUE(module->natal_rules.empty());
    EXPECT_TRUE(module->flow_rules.empty());
    EXPECT_TRUE(module->brightness.empty());
    EXPECT_TRUE(module->sihua.empty());
    EXPECT_FALSE(module->life_master.present);
    EXPECT_FALSE(module->body_master.present);
    EXPECT_EQ(module->life_master.source, kMasterByLifePalace);
    EXPECT_EQ(module->body_master.source, kMasterByOptionYear);
}

TEST(BuildModule, StarDocumentFaults) {
    // A minimal rule, so each star below fails only on the fault under test.
    const std::string rule = R"("rule":{"type":"constant"})";
    struct Case {
        std::string stars;
        std::string flow;
        std::string error;
        const char* label;
    };
    // Faults are reported one at a time. Only a missing key names the star by index, as star[2],
    // and later messages name the star by its key. A natal star may not carry brightness, but a
    // flow star may, with the same 12-value, integer, -1..6 checks as the brightness document. A
    // key repeated within stars is caught before a later star's missing rule, but all of flowJson
    // is checked before keys shared by both documents.
    const Case cases[] = {
        {"{}", "", "starsJson must be an array", "starsJson an object"},
        {"", "\"x\"", "flowJson must be an array", "flowJson a string"},
        {"[1]", "", "star must be an object", "star a number"},
        {"[{\"key\":\"a\"," + rule + "},{\"key\":\"b\"," + rule + "},{" + rule + "}]", "",
         "star[2].key is required", "missing key at index 2"},
        {"[{\"key\":5," + rule + "}]", "", "star.key must be a string", "numeric key"},
        {"[{\"key\":\" \"," + rule + "}]", "", "star.key must not be empty", "blank key"},
        {"[{\"key\":\"a\",\"brightness\":" + row_of(1) + "," + rule + "}]", "",
         "unknown natal star field 'brightness'", "natal star with brightness"},
        {"", "[{\"key\":\"a\",\"colour\":1," + rule + "}]", "unknown flow star field 'colour'",
         "flow star with an unknown field"},
        {"[{\"key\":\"a\",\"type\":\"weird\"," + rule + "}]", "", "unknown star category 'weird'",
         "unknown category"},
        {"[{\"key\":\"a\",\"category\":3," + rule + "}]", "", "star.category must be a string",
         "numeric category"},
        {"[{\"key\":\"a\"}]", "", "a.rule is required", "missing rule"},
        {"[{\"key\":\"a\"," + rule + "},{\"key\":\"a\"}]", "", "duplicate star declaration 'a'",
         "key twice in one document, found before the missing rule"},
        {"[{\"key\":\"a\"," + rule + "}]", "[{\"key\":\"a\"," + rule + "}]",
         "duplicate star declaration 'a'", "key in both documents"},
        {"[{\"key\":\"a\"," + rule + "}]", "[{\"key\":\"a\"," + rule + "},{\"key\":\"b\"}]",
         "b.rule is required", "flowJson faults come before the cross-document check"},
        {"", "[{\"key\":\"f\",\"brightness\":{}," + rule + "}]", "f.brightness must be an array",
         "inline brightness an object"},
        {"", "[{\"key\":\"f\",\"brightness\":[1,2,3]," + rule + "}]",
         "f.brightness must contain 12 values", "inline brightness too short"},
        {"", "[{\"key\":\"f\",\"brightness\":" + row_of(7) + "," + rule + "}]",
         "brightness must be in -1..6", "inline brightness 7"},
        {"", "[{\"key\":\"f\",\"brightness\":[0,0,0,0,0,0,0,0,0,0,0,0.5]," + rule + "}]",
         "brightness must be an integer", "inline brightness 0.5"},
    };
    for (const Case& c : cases) {
        RuleModuleSource source = module_source("mine");
        source.stars_json = c.stars;
        source.flow_json = c.flow;
        EXPECT_EQ(build_error(source), c.error) << c.label;
    }
}

TEST(BuildModule, StarDeclarationsAndDefaultCategories) {
    RuleModuleSource source = module_source("mine");
    const std::string rule = R"("rule":{"type":"constant","value":3})";
    // n2 carries a _comment member that must be ignored, and n3 gives both type and category.
    source.stars_json = "[{\"key\":\"n1\"," + rule +
                        "},"
                        "{\"key\":\"n2\",\"type\":\"bad\",\"_comment\":\"x\"," +
                        rule +
                        "},"
                        "{\"key\":\"n3\",\"type\":\"lucky\",\"category\":\"major\"," +
                        rule +
                        "},"
                        "{\"key\":\" padded \",\"category\":\"custom\"," +
                        rule + "}]";
    source.flow_json = "[{\"key\":\"f1\"," + rule +
                       "},"
                       "{\"key\":\"f2\",\"category\":\"boshi12\",\"brightness\":" +
                       row_of(2) + "," + rule + "}]";
    const ZiweiRuleModule module = build_module(source);
    struct Expected {
        const char* key;
        StarCategory category;
        bool given;
        bool natal;
    };
    // type and category both name the category, and where both are given, as for n3, type wins.
    // "bad" maps to malefic, "custom" to other and "boshi12" to cycle. Without either, a natal
    // star defaults to other and a flow star to cycle, with category_given false.
    const Expected expected[] = {
        {"n1", StarCategory::other, false, true},  {"n2", StarCategory::malefic, true, true},
        {"n3", StarCategory::lucky, true, true},   {" padded ", StarCategory::other, true, true},
        {"f1", StarCategory::cycle, false, false}, {"f2", StarCategory::cycle, true, false},
    };
    // Declarations keep document order, natal stars first and then flow stars.
    ASSERT_EQ(module->declarations.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& d = module->declarations[i];
        EXPECT_EQ(d.key, expected[i].key) << i;
        EXPECT_EQ(d.category, expected[i].category) << d.key;
        EXPECT_EQ(d.category_given, expected[i].given) << d.key;
        EXPECT_EQ(d.is_natal, expected[i].natal) << d.key;
    }
    EXPECT_EQ(module->natal_rules.size(), 4u);
    EXPECT_EQ(module->flow_rules.size(), 2u);
    // A star key is not trimmed, unlike the module label.
    EXPECT_EQ(module->natal_rules.count(" padded "), 1u) << "keys kept as written";
    for (const auto& [key, rule_compiled] : module->natal_rules) {
        // build_module leaves each rule's star as kNoStar; a StarId is set only later, as
        // CompiledRulesPlaceStarsOnAChart does by hand.
        EXPECT_EQ(rule_compiled.star, kNoStar) << key << ": star left unresolved";
    }
    // Only f2 gave inline brightness, so it is the one row, stored under the star's key.
    ASSERT_EQ(module->brightness.size(), 1u);
    EXPECT_EQ(module->brightness.at("f2")[11], 2);
}

TEST(BuildModule, RuleFaults) {
    const std::string stems_without_gui =
        R"({"jia":0,"yi":1,"bing":2,"ding":3,"wu":4,"ji":5,"geng":6,"xin":7,"ren":8})";
    // Keys 0..29 only; the solar day anchor needs keys 0..32, so this table fails on '30'.
    std::string day_table_30 = "{";
    for (int d = 0; d < 30; ++d) day_table_30 += (d ? ",\"" : "\"") + std::to_string(d) + "\":0";
    day_table_30 += "}";
    const char* kDirection = "direction must be 1, -1, 'ni', or 'gender_shun_ni'";
    struct Case {
        std::string rule;
        std::string error;
        const char* label;
    };
    // The type is read first, so an object without one reports the empty type ''. A value must fit
    // in 32 bits, so 2147483648 is refused. A lookup_offset without a table reports "lookup.table
    // is required", like a lookup, while its other messages use the lookup_offset prefix. Table
    // values are checked before the shift anchor. In the last case, the bogus type in step two is
    // reported ahead of step one's incomplete table, so step types are checked before tables are
    // filled.
    const Case cases[] = {
        {"3", "star rule must be an object", "rule a number"},
        {"{}", "unsupported runtime rule type ''", "no type"},
        {R"({"anchor":"ming"})", "unsupported runtime rule type ''", "no type, other members"},
        {R"({"type":"spin"})", "unsupported runtime rule type 'spin'", "unknown type"},
        {R"({"type":5})", "type must be a string", "numeric type"},
        {R"({"type":"constant","anchor":"ming"})", "unknown rule field 'anchor'",
         "member of another type"},
        {R"({"type":"constant","value":1.5})", "value must be an integer", "fractional value"},
        {R"({"type":"constant","value":2147483648})", "value must be an integer",
         "value beyond 32 bits"},
        {R"({"type":"constant","value":"1"})", "value must be an integer", "value a string"},
        {R"({"type":"constant","boundary":"gregorian"})", "unknown rule boundary 'gregorian'",
         "unknown boundary"},
        {R"({"type":"constant","boundary":1})", "boundary must be a string", "numeric boundary"},
        {R"({"type":"anchor_offset"})", "anchor_offset.anchor is required", "missing anchor"},
        {R"({"type":"lookup","table":{}})", "lookup.anchor is required", "lookup without anchor"},
        {R"({"type":"anchor_offset","anchor":"moon"})", "unsupported runtime rule anchor 'moon'",
         "unknown anchor"},
        {R"({"type":"anchor_offset","anchor":" "})", "anchor_offset.anchor must not be empty",
         "blank anchor"},
        {R"({"type":"anchor_offset","anchor":"ming","direction":0})", kDirection, "direction 0"},
        {R"({"type":"anchor_offset","anchor":"ming","direction":2})", kDirection, "direction 2"},
        {R"({"type":"anchor_offset","anchor":"ming","direction":"shun"})", kDirection,
         "direction shun"},
        {R"({"type":"anchor_offset","anchor":"ming","direction":true})", kDirection,
         "direction true"},
        {R"({"type":"anchor_offset","anchor":"ming","direction":1.5})",
         "direction must be an integer", "direction 1.5"},
        {R"({"type":"anchor_offset","anchor":"ming","offset":0.5})", "offset must be an integer",
         "fractional offset"},
        {R"({"type":"lookup","anchor":"year_stem"})", "lookup.table is required",
         "lookup without table"},
        {R"({"type":"lookup_offset","anchor":"year_stem","shift_anchor":"hour"})",
         "lookup.table is required", "lookup_offset without table"},
        {R"({"type":"lookup_offset","anchor":"year_stem","table":[]})",
         "lookup.table must be an object", "lookup_offset table an array"},
        {R"({"type":"lookup","anchor":"year_stem","table":)" + stems_without_gui + "}",
         "lookup.table has no value for 'gui'", "lookup table without gui"},
        {R"({"type":"lookup_offset","anchor":"year_stem","shift_anchor":"hour","table":)" +
             stems_without_gui + "}",
         "lookup_offset.table has no value for 'gui'", "lookup_offset table without gui"},
        {R"({"type":"lookup","anchor":"year_stem","table":{"zi":1}})",
         "unknown lookup table key 'zi'", "branch name on a stem anchor"},
        {R"({"type":"lookup","anchor":"month","table":{"12":1}})", "unknown lookup table key '12'",
         "month index 12"},
        {R"({"type":"lookup","anchor":"year_stem","table":{"jia":"x"}})",
         "lookup.table.jia must be an integer", "table value a string"},
        {R"({"type":"lookup_offset","anchor":"year_stem","table":{"jia":0.5}})",
         "lookup_offset.table.jia must be an integer", "lookup_offset table value 0.5"},
        {R"({"type":"lookup_offset","anchor":"year_stem","table":)" + kAllStems + "}",
         "lookup_offset.shift_anchor is required", "missing shift anchor"},
        {R"({"type":"lookup_offset","anchor":"year_stem","shift_anchor":"moon","table":)" +
             kAllStems + "}",
         "unsupported runtime rule anchor 'moon'", "unknown shift anchor"},
        {R"({"type":"lookup","anchor":"day","boundary":"solar","table":)" + day_table_30 + "}",
         "lookup.table has no value for '30'", "solar day needs 33 keys"},
        {R"({"type":"pipeline"})", "pipeline.steps is required", "pipeline without steps"},
        {R"({"type":"pipeline","steps":{}})", "pipeline.steps must be an array",
         "pipeline steps an object"},
        {R"({"type":"pipeline","steps":[5]})", "star rule must be an object", "step a number"},
        {R"({"type":"pipeline","steps":[{"type":"lookup","anchor":"year_stem","table":)" +
             stems_without_gui + R"(},{"type":"bogus"}]})",
         "unsupported runtime rule type 'bogus'", "a malformed step fails before evaluation"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_error(with_rule(c.rule)), c.error) << c.label;
    }
}

using PositionOf = std::function<int(const std::vector<int>& values)>;

// Reduces into 0..11 for negative values too: mod12(-1) = ((-1 % 12) + 12) % 12 = 11, where -1 %
// 12 alone is -1.
int mod12(int v) { return ((v % 12) + 12) % 12; }

TEST(BuildModule, RulesCompileToTables) {
    // Keys 0..32 map d to 5d, so entry d must hold 5d mod 12.
    std::string day_table_33 = "{";
    for (int d = 0; d < 33; ++d) {
        day_table_33 += (d ? ",\"" : "\"") + std::to_string(d) + "\":" + std::to_string(d * 5);
    }
    day_table_33 += "}";
    const auto stem_table = [](int stem) { return stem; };  // kAllStems
    using S = RuleInputSource;
    const auto src = [](S s) { return static_cast<std::uint8_t>(s); };
    struct Case {
        std::string rule;
        std::vector<std::uint8_t> inputs;
        std::vector<std::uint64_t> strides;
        PositionOf position;
        const char* label;
    };
    // Positions are reduced mod 12: constant -1 gives 11, 25 gives 1, and a pipeline adds its
    // steps, so 7 + 8 = 15 gives 3. inputs lists each source a rule reads once, and strides are
    // mixed-radix weights with the last input fastest. For gender_shun_ni, the stem stride is 1
    // and gender's is 10, so stems have 10 values and gender has 2. The star moves forward when
    // gender equals the stem's parity, otherwise back. With ni, the anchor is subtracted;
    // lookup_offset applies the direction to its shift anchor but adds the offset as is.
    const Case cases[] = {
        {R"({"type":"constant","value":-1})", {}, {}, [](auto&) { return 11; }, "constant -1"},
        {R"({"type":"constant","value":25})", {}, {}, [](auto&) { return 1; }, "constant 25"},
        {R"({"type":"constant"})", {}, {}, [](auto&) { return 0; }, "constant without value"},
        {R"({"type":"pipeline","steps":[{"type":"constant","value":7},)"
         R"({"type":"constant","value":8}]})",
         {},
         {},
         [](auto&) { return 3; },
         "pipeline 7 + 8"},
        {R"({"type":"pipeline","steps":[]})", {}, {}, [](auto&) { return 0; }, "empty pipeline"},
        {R"({"type":"anchor_offset","anchor":"year_branch","offset":1})",
         {src(S::lunar_year_branch)},
         {1},
         [](auto& v) { return mod12(v[0] + 1); },
         "year branch plus one"},
        {R"({"type":"anchor_offset","anchor":"year_branch","offset":1,)"
         R"("direction":"gender_shun_ni"})",
         {src(S::lunar_year_branch), src(S::birth_gender), src(S::lunar_year_stem)},
         {20, 10, 1},
         [](auto& v) { return mod12(v[0] + (v[1] == v[2] % 2 ? 1 : -1)); },
         "gender_shun_ni adds gender and year stem"},
        {R"({"type":"anchor_offset","anchor":"year_branch","boundary":"solar",)"
         R"("direction":"gender_shun_ni","offset":2})",
         {src(S::solar_year_branch), src(S::birth_gender), src(S::solar_year_stem)},
         {20, 10, 1},
         [](auto& v) { return mod12(v[0] + 2 * (v[1] == v[2] % 2 ? 1 : -1)); },
         "gender_shun_ni under the solar boundary"},
        {R"({"type":"anchor_offset","anchor":"hour","offset":2})",
         {src(S::lunar_hour_branch)},
         {1},
         [](auto& v) { return mod12(2 + v[0]); },
         "hour counts from the offset"},
        {R"({"type":"anchor_offset","anchor":"month","offset":2,"direction":"ni"})",
         {src(S::lunar_month_index)},
         {1},
         [](auto& v) { return mod12(2 - v[0]); },
         "month counted backwards"},
        {R"({"type":"anchor_offset","anchor":"day_number","boundary":"solar","offset":-1})",
         {src(S::solar_day_index)},
         {1},
         [](auto& v) { return mod12(v[0] - 1); },
         "solar day number"},
        {R"({"type":"anchor_offset","anchor":"ming","offset":3,"direction":-1})",
         {src(S::anchor_life)},
         {1},
         [](auto& v) { return mod12(v[0] - 3); },
         "position moved backwards"},
        {R"({"type":"lookup","anchor":"year_stem","table":)" + kAllStems + "}",
         {src(S::lunar_year_stem)},
         {1},
         [=](auto& v) { return stem_table(v[0]); },
         "lookup without offset"},
        {R"({"type":"lookup","anchor":"year_stem","offset":1,"direction":"ni","table":)" +
             kAllStems + "}",
         {src(S::lunar_year_stem)},
         {1},
         [=](auto& v) { return mod12(stem_table(v[0]) - 1); },
         "lookup offset follows the direction"},
        {R"({"type":"lookup_offset","anchor":"year_stem","shift_anchor":"hour","offset":1,)"
         R"("direction":"ni","table":)" +
             kAllStems + "}",
         {src(S::lunar_year_stem), src(S::lunar_hour_branch)},
         {12, 1},
         [=](auto& v) { return mod12(stem_table(v[0]) - v[1] + 1); },
         "lookup_offset offset ignores the direction"},
        {R"({"type":"lookup","anchor":"day","boundary":"solar","table":)" + day_table_33 + "}",
         {src(S::solar_day_index)},
         {1},
         [](auto& v) { return mod12(v[0] * 5); },
         "solar day lookup over 33 keys"},
        {R"({"type":"lookup","anchor":"wuxingjv","table":)"
         R"({"water2":2,"wood3":3,"metal4":4,"earth5":5,"fire6":6}})",
         {src(S::anchor_bureau)},
         {1},
         [](auto& v) { return v[0] + 2; },
         "bureau names"},
        {R"({"type":"pipeline","boundary":"solar","steps":[)"
         R"({"type":"anchor_offset","anchor":"year_branch"},)"
         R"({"type":"anchor_offset","anchor":"year_branch","boundary":"lunar"},)"
         R"({"type":"anchor_offset","anchor":"year_branch"}]})",
         {src(S::solar_year_branch), src(S::lunar_year_branch)},
         {12, 1},
         [](auto& v) { return mod12(2 * v[0] + v[1]); },
         "steps inherit the pipeline boundary; inputs listed once"},
        {R"({"type":"pipeline","steps":[{"type":"anchor_offset","anchor":"ziwei"},)"
         R"({"type":"lookup","anchor":"hour","table":{"zi":0,"chou":1,"yin":2,"mao":3,"chen":4,)"
         R"("si":5,"wu":6,"wei":7,"shen":8,"you":9,"xu":10,"hai":11}},)"
         R"({"type":"anchor_offset","anchor":"year_stem"}]})",
         {src(S::anchor_ziwei), src(S::lunar_hour_branch), src(S::lunar_year_stem)},
         {120, 10, 1},
         [](auto& v) { return mod12(v[0] + v[1] + v[2]); },
         "three sources, 12 x 12 x 10"},
    };
    // A table needs one position for each combination of input values, which is the product of
    // domain_size over the inputs. Entry j must equal the case's formula on the values decoded
    // from j.
    for (const Case& c : cases) {
        const ZiweiRuleModule module = build_module(with_rule(c.rule));
        const CompiledRule& rule = module->natal_rules.at("a");
        EXPECT_EQ(rule.star, kNoStar) << c.label;
        EXPECT_EQ(rule.inputs, c.inputs) << c.label;
        EXPECT_EQ(rule.strides, c.strides) << c.label;
        std::size_t length = 1;
        for (const std::uint8_t source : c.inputs) length *= domain_size(source);
        ASSERT_EQ(rule.positions.size(), length) << c.label;
        std::vector<int> values(c.inputs.size());
        for (std::size_t j = 0; j < length; ++j) {
            for (std::size_t i = 0; i < c.inputs.size(); ++i) {
                // Decodes j in mixed radix: input i is j / strides[i] mod its domain size. With
                // strides {12, 1} over a 10-value stem and a 12-value hour, entry 30 is stem 2 and
                // hour 6.
                values[i] = static_cast<int>(j / c.strides[i] % domain_size(c.inputs[i]));
            }
            ASSERT_EQ(rule.positions[j], c.position(values)) << c.label << ", entry " << j;
        }
    }
}

TEST(BuildModule, TableSizeBeyond64BitsIsRefused) {
    // Eighteen boundary-dependent anchors: about 8.8e19 combinations.
    std::string steps;
    for (const char* boundary : {"lunar", "solar"}) {
        for (const char* anchor : {"year_stem", "year_branch", "month_stem", "month_branch",
                                   "month", "day", "hour", "zheng_kong", "fu_kong"}) {
            steps += std::string(steps.empty() ? "" : ",") +
                     R"({"type":"anchor_offset","anchor":")" + anchor + R"(","boundary":")" +
                     boundary + "\"}";
        }
    }
    // The entry count is checked for 64-bit overflow as it is multiplied, so a product that large
    // is reported instead of wrapping.
    EXPECT_EQ(build_error(with_rule(R"({"type":"pipeline","steps":[)" + steps + "]}")),
              "compiled rule table size overflows size_t");
}

TEST(BuildModule, OversizedTableIsRefusedBeforeItIsBuilt) {
    // Seven lunar anchors: 10 x 12 x 10 x 12 x 12 x 30 x 12 = 62,208,000 entries from a rule of a
    // few hundred bytes.
    std::string steps;
    for (const char* anchor :
         {"year_stem", "year_branch", "month_stem", "month_branch", "month", "day", "hour"}) {
        steps += std::string(steps.empty() ? "" : ",") + R"({"type":"anchor_offset","anchor":")" +
                 anchor + "\"}";
    }
    EXPECT_EQ(build_error(with_rule(R"({"type":"pipeline","steps":[)" + steps + "]}")),
              "compiled rule table exceeds 16777216 entries");
    // Five of them (10 x 12 x 12 x 30 x 12 = 518,400 entries) still compile.
    const std::string five = R"({"type":"pipeline","steps":[)"
                             R"({"type":"anchor_offset","anchor":"year_stem"},)"
                             R"({"type":"anchor_offset","anchor":"year_branch"},)"
                             R"({"type":"anchor_offset","anchor":"month"},)"
                             R"({"type":"anchor_offset","anchor":"day"},)"
                             R"({"type":"anchor_offset","anchor":"hour"}]})";
    // 518400 is under the 16777216 cap, so the table is built in full with one position per
    // combination.
    EXPECT_EQ(build_module(with_rule(five))->natal_rules.begin()->second.positions.size(), 518400u);
}

// Keys, labels and names are handed to Python as text and quoted in messages: bytes that are
// not UTF-8 are refused where they enter, with a message that does not quote them.
TEST(BuildModule, TextThatIsNotUtf8IsRefused) {
    struct Case {
        RuleModuleSource source;
        std::string error;
        const char* label;
    };
    // Sets one document, picked through a pointer to member, on a source that is otherwise empty.
    const auto with = [](std::string RuleModuleSource::*document, const std::string& text) {
        RuleModuleSource source = module_source("mine");
        source.*document = text;
        return source;
    };
    const std::string rule = R"({"type":"constant","value":1})";
    // Checks are made where text enters: star keys in both star documents, sihua star references,
    // and brightness keys at the top level and inside a group.
    const Case cases[] = {
        {module_source("bad\xFFlabel"), "rule module label must be valid UTF-8", "label"},
        {with_stars("[{\"key\":\"a\xC0\xAF\",\"rule\":" + rule + "}]"),
         "star.key must be valid UTF-8", "natal star key"},
        {with(&RuleModuleSource::flow_json, "[{\"key\":\"\xFE\",\"rule\":" + rule + "}]"),
         "star.key must be valid UTF-8", "flow star key"},
        {with(&RuleModuleSource::sihua_json, "{\"jia\":{\"lu\":\"x\xFF\"}}"),
         "sihua.jia.lu must be valid UTF-8", "star reference"},
        {with(&RuleModuleSource::brightness_json, "{\"\xFF\":[0,0,0,0,0,0,0,0,0,0,0,0]}"),
         "brightness star key must be valid UTF-8", "brightness key"},
        {with(&RuleModuleSource::brightness_json,
              "{\"static_stars\":{\"\xFF\":[0,0,0,0,0,0,0,0,0,0,0,0]}}"),
         "brightness star key must be valid UTF-8", "brightness key in a group"},
        {with_stars("[{\"key\":\"\xE7\xB4\xAB\",\"rule\":" + rule + "}]"), "",
         "a Chinese key is well-formed"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_error(c.source), c.error) << c.label;
}

// A pipeline of one anchor_offset step per anchor, then `constants` constant steps.
std::string anchor_pipeline(std::initializer_list<const char*> anchors, int constants = 0) {
    std::string steps;
    for (const char* anchor : anchors) {
        steps += std::string(steps.empty() ? "" : ",") + R"({"type":"anchor_offset","anchor":")" +
                 anchor + "\"}";
    }
    for (int i = 0; i < constants; ++i) steps += R"(,{"type":"constant","value":1})";
    return R"({"type":"pipeline","steps":[)" + steps + "]}";
}

// Stars "s0", "s1", ... each with the rule.
RuleModuleSource stars_with_rule(int count, const std::string& rule) {
    std::string stars;
    for (int i = 0; i < count; ++i) {
        stars += std::string(i ? "," : "") + R"({"key":"s)" + std::to_string(i) + R"(","rule":)" +
                 rule + "}";
    }
    return with_stars("[" + stars + "]");
}

// A rule costs its table entries, and entries times its rule objects in evaluation steps; a
// module whose rules cost more than its budget is refused before the costly table is built.
TEST(BuildModule, RulesBeyondTheModuleBudgetAreRefusedUpFront) {
    struct Case {
        RuleModuleSource source;
        std::string error;
        const char* label;
    };
    // Steps are entries times rule objects. Six anchors give 10 x 12 x 12 x 12 x 30 x 12 = 6220800
    // entries, and the pipeline plus six steps makes 7 objects, so 43545600 steps. That is under
    // the entry cap but past the 33554432 steps. Five anchors and 195 constants give 518400
    // entries times 201 objects = 104198400 steps.
    const Case cases[] = {
        {with_rule(
             anchor_pipeline({"year_stem", "year_branch", "month_branch", "month", "day", "hour"})),
         "star 'a' rule needs 6220800 table entries and 43545600 evaluation steps, beyond the "
         "module budget (16777216 entries and 33554432 steps left)",
         "six anchors: under the table cap, beyond the steps"},
        {with_rule(anchor_pipeline({"year_stem", "year_branch", "month", "day", "hour"}, 195)),
         "star 'a' rule needs 518400 table entries and 104198400 evaluation steps, beyond the "
         "module budget (16777216 entries and 33554432 steps left)",
         "a pipeline of 200 steps"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_error(c.source), c.error) << c.label;
}

// All the modules of a context share one budget: a module is charged only when it builds, and a
// module that does not fit leaves the budget as it was.
TEST(BuildModule, CompositionBudgetIsSharedAndChargedOnlyOnSuccess) {
    const std::string rule = anchor_pipeline({"year_branch", "hour"});  // 144 entries, 3 objects
    // Four stars cost 4 x 144 = 576 entries and 4 x 432 = 1728 steps, leaving 424 entries and 472
    // steps.
    RuleBudget budget("composition", 1000, 2200);
    EXPECT_EQ(build_module(stars_with_rule(4, rule), &budget)->natal_rules.size(), 4u);
    EXPECT_EQ(budget.entries_left(), 1000u - 4 * 144);
    EXPECT_EQ(budget.steps_left(), 2200u - 4 * 432);
    try {
        // Star s0 fits, leaving 280 entries and 40 steps, and s1 does not. The message shows what
        // was left after s0, yet afterwards the budget is as it was before this module, so s0's
        // charge is undone.
        build_module(stars_with_rule(2, rule), &budget);
        FAIL() << "built beyond the composition budget";
    } catch (const RuleLoadError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "star 's1' rule needs 144 table entries and 432 evaluation steps, beyond the "
                  "composition budget (280 entries and 40 steps left)");
    }
    EXPECT_EQ(budget.entries_left(), 1000u - 4 * 144) << "unchanged by the failed module";
    EXPECT_EQ(budget.steps_left(), 2200u - 4 * 432);
}

TEST(RuleBudget, ChargesUntilEitherAmountRunsOut) {
    RuleBudget budget("module", 100, 250);
    // 40 entries and 130 steps remain. A charge must fit both amounts and otherwise changes
    // neither; the fitting case comes last, so the failing ones see this remainder.
    budget.charge("r1", 60, 120);
    const struct {
        std::uint64_t entries, steps;
        bool fits;
        const char* label;
    } cases[] = {
        {41, 41, false, "one entry too many"},
        {1, 131, false, "one step too many"},
        {40, 130, true, "exactly what is left"},
    };
    for (const auto& c : cases) {
        // A copy of the budget keeps the amounts from before the charge, to show that a failed
        // charge changes nothing.
        const RuleBudget before = budget;
        try {
            budget.charge("r", c.entries, c.steps);
            EXPECT_TRUE(c.fits) << c.label;
            EXPECT_EQ(budget.entries_left(), before.entries_left() - c.entries) << c.label;
        } catch (const RuleLoadError& e) {
            EXPECT_FALSE(c.fits) << c.label << ": " << e.what();
            EXPECT_EQ(budget.entries_left(), before.entries_left()) << c.label;
            EXPECT_EQ(budget.steps_left(), before.steps_left()) << c.label;
        }
    }
    EXPECT_EQ(budget.entries_left(), 0u);
    EXPECT_EQ(budget.steps_left(), 0u);
}

TEST(BuildModule, CompiledRulesPlaceStarsOnAChart) {
    // The module's table, given a StarId, validates and places the star as its rule says.
    const ZiweiRuleModule module =
        build_module(with_rule(R"({"type":"anchor_offset","anchor":"year_branch","offset":1,)"
                               R"("direction":"gender_shun_ni"})"));
    testing::RulesetFixture fixture;
    const StarId star = fixture.registry.add("a", StarCategory::other, true);
    // The rule is copied and given the registered StarId, which build_module leaves as kNoStar.
    CompiledRule rule = module->natal_rules.at("a");
    rule.star = star;
    fixture.ruleset.natal_rules.push_back(rule);
    // An all -1 brightness row and every sihua transform set to the one star fill the rest of the
    // ruleset, so the sealed ruleset passes validate.
    fixture.ruleset.brightness.push_back(
        BrightnessRow{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
    for (auto& row : fixture.ruleset.sihua) row = {star, star, star, star};
    const CompiledRuleset& ruleset = fixture.seal();
    ASSERT_TRUE(validate(ruleset, fixture.registry.size()));

    struct Case {
        Pillar lunar_year;
        std::uint8_t gender;
        int expected;
        const char* label;
    };
    // With offset 1, stem 6 (even) and gender 0 move branch 6 forward to 7, while gender 1 moves
    // it back to 5. With stem 1 (odd), gender 1 goes forward from 11 past the end to 0, and gender
    // 0 goes back to 10.
    const Case cases[] = {
        {Pillar{6, 6}, 0, 7, "yang stem, gender 0: forward"},
        {Pillar{6, 6}, 1, 5, "yang stem, gender 1: backward"},
        {Pillar{1, 11}, 1, 0, "yin stem, gender 1: forward past hai"},
        {Pillar{1, 11}, 0, 10, "yin stem, gender 0: backward"},
    };
    for (const Case& c : cases) {
        BirthFacts facts;
        facts.gender = c.gender;
        facts.lunar_pillars[kYearPillar] = c.lunar_year;
        ChartInput input;
        input.lunar_pillars = facts.lunar_pillars;
        const auto branch = evaluate_natal(ruleset.natal_rules[0], facts, input, 0);
        ASSERT_TRUE(branch.has_value()) << c.label;
        EXPECT_EQ(*branch, c.expected) << c.label;
    }
}

TEST(BuildModule, BrightnessDocument) {
    struct Case {
        std::string document;
        std::string error;
        const char* label;
    };
    // Levels must be integers in -1..6, and every row must hold 12 values. At the top level,
    // brightness_labels and _comment are skipped whatever their value.
    const Case cases[] = {
        {"[]", "brightnessJson must be an object", "an array"},
        {R"({"static_stars":[]})", "brightness table must be an object", "static_stars an array"},
        {R"({"flow_stars":1})", "brightness table must be an object", "flow_stars a number"},
        {R"({"a":5})", "a brightness must be an array", "entry a number"},
        {R"({"a":[1,2]})", "a brightness must contain 12 values", "entry too short"},
        {R"({"static_stars":{"s":)" + row_of(1) + R"(,"t":[1]}})",
         "t brightness must contain 12 values", "short entry inside static_stars"},
        {R"({"a":)" + row_of(7) + "}", "brightness must be in -1..6", "level 7"},
        {R"({"a":)" + row_of(-2) + "}", "brightness must be in -1..6", "level -2"},
        {R"({"a":[0,0,0,0,0,0,0,0,0,0,0,"1"]})", "brightness must be an integer", "level text"},
        {R"({"brightness_labels":5,"_comment":[1]})", "", "reserved names skipped"},
    };
    for (const Case& c : cases) {
        RuleModuleSource source = module_source("mine");
        source.brightness_json = c.document;
        EXPECT_EQ(build_error(source), c.error) << c.label;
    }

    // Later sources win: flow star inline, then static_stars, flow_stars, top level.
    RuleModuleSource source = module_source("mine");
    source.flow_json = R"([{"key":"f","rule":{"type":"constant"},"brightness":)" + row_of(1) +
                       R"(},{"key":"g","rule":{"type":"constant"},"brightness":)" + row_of(1) +
                       "}]";
    source.brightness_json = R"({"t":)" + row_of(6) + R"(,"static_stars":{"s":)" + row_of(2) +
                             R"(,"t":)" + row_of(2) + R"(},"flow_stars":{"t":)" + row_of(3) +
                             R"(,"f":)" + row_of(3) + R"(,"u":[-1,0,1,2,3,4,5,6,-1,0,1,2]}})";
    const ZiweiRuleModule module = build_module(source);
    struct Row {
        const char* key;
        int level;
    };
    // Tracing the order above: f has inline 1, then flow_stars 3, so 3. g has only inline 1. s has
    // only static_stars 2. t has static 2 and flow 3, but the top level comes last, so 6.
    for (const Row& r : {Row{"f", 3}, Row{"g", 1}, Row{"s", 2}, Row{"t", 6}}) {
        ASSERT_EQ(module->brightness.count(r.key), 1u) << r.key;
        EXPECT_EQ(
            module->brightness.at(r.key),
            (BrightnessRow{static_cast<std::int8_t>(r.level), static_cast<std::int8_t>(r.level),
                           static_cast<std::int8_t>(r.level), static_cast<std::int8_t>(r.level),
                           static_cast<std::int8_t>(r.level), static_cast<std::int8_t>(r.level),
                           static_cast<std::int8_t>(r.level), static_cast<std::int8_t>(r.level),
                           static_cast<std::int8_t>(r.level), static_cast<std::int8_t>(r.level),
                           static_cast<std::int8_t>(r.level), static_cast<std::int8_t>(r.level)}))
            << r.key;
    }
    EXPECT_EQ(module->brightness.at("u"), (BrightnessRow{-1, 0, 1, 2, 3, 4, 5, 6, -1, 0, 1, 2}))
        << "indexed by branch";
    // Five keys: f, g, s, t and u. Each star keeps one row however many sources named it.
    EXPECT_EQ(module->brightness.size(), 5u);
}

TEST(BuildModule, SihuaDocument) {
    struct Case {
        std::string document;
        std::string error;
        const char* label;
    };
    // Stems are the ten stem names, with no comment keys allowed at the top. A stem object needs
    // at least one transform, and each reference is a star key string or a numeric star id. 65535
    // and -1 are refused as ids, while 65534 is kept below.
    const Case cases[] = {
        {"[]", "sihuaJson must be an object", "an array"},
        {R"({"zi":{"lu":"a"}})", "unknown sihua stem 'zi'", "branch name as stem"},
        {R"({"_comment":"x"})", "unknown sihua stem '_comment'", "no comments at the top"},
        {R"({"jia":1})", "sihua.jia must be an object", "stem value a number"},
        {R"({"jia":{}})", "sihua.jia is empty", "empty stem object"},
        {R"({"jia":{"lu":"a","li":"b"}})", "unknown sihua.jia field 'li'", "unknown transform"},
        {R"({"yi":{"ji":65535}})", "sihua.yi.ji contains an invalid star id", "star id 65535"},
        {R"({"yi":{"ji":-1}})", "sihua.yi.ji contains an invalid star id", "star id -1"},
        {R"({"yi":{"ji":3.5}})", "sihua.yi.ji must be an integer", "star id 3.5"},
        {R"({"yi":{"ke":true}})", "sihua.yi.ke must be a string", "reference a boolean"},
        {R"({"yi":{"quan":" "}})", "sihua.yi.quan must not be empty", "blank reference"},
    };
    for (const Case& c : cases) {
        RuleModuleSource source = module_source("mine");
        source.sihua_json = c.document;
        EXPECT_EQ(build_error(source), c.error) << c.label;
    }

    RuleModuleSource source = module_source("mine");
    // transforms is indexed lu, quan, ke, ji as 0..3, and a transform the document leaves out
    // stays unset.
    source.sihua_json = R"({"gui":{"ji":"wenqu"},"jia":{"lu":0,"ke":" x ","ji":65534}})";
    const ZiweiRuleModule module = build_module(source);
    ASSERT_EQ(module->sihua.size(), 2u);
    const detail::SihuaPatch& gui = module->sihua.at("gui");
    EXPECT_FALSE(gui.transforms[0] || gui.transforms[1] || gui.transforms[2]) << "only ji patched";
    ASSERT_TRUE(gui.transforms[3]);
    EXPECT_FALSE(gui.transforms[3]->is_numeric);
    EXPECT_EQ(gui.transforms[3]->key, "wenqu");
    const detail::SihuaPatch& jia = module->sihua.at("jia");
    ASSERT_TRUE(jia.transforms[0] && jia.transforms[2] && jia.transforms[3]);
    EXPECT_FALSE(jia.transforms[1]);
    EXPECT_TRUE(jia.transforms[0]->is_numeric);
    EXPECT_EQ(jia.transforms[0]->id, 0);
    EXPECT_EQ(jia.transforms[2]->key, " x ") << "reference keys kept as written";
    EXPECT_EQ(jia.transforms[3]->id, 65534);
}

// Builds {"0":"m0", ..., "11":"m11"}, leaving out the branch skip and appending extra just before
// the closing brace. The size test puts a comma before every key after the first.
std::string master_table(int skip = -1, const std::string& extra = "") {
    std::string table = "{";
    for (int b = 0; b < 12; ++b) {
        if (b == skip) continue;
        table += (table.size() > 1 ? ",\"" : "\"") + std::to_string(b) + "\":\"m" +
                 std::to_string(b) + "\"";
    }
    return table + extra + "}";
}

TEST(BuildModule, MastersDocument) {
    struct Case {
        std::string document;
        std::string error;
        const char* label;
    };
    // Table keys must be exactly the decimal branches 0..11, so '12' and '01' are unknown, and all
    // twelve are required. In the -1 case, only four keys are given, yet the bad id at key 3 is
    // reported first, so values are checked as keys are read.
    const Case cases[] = {
        {"[]", "mastersJson must be an object", "an array"},
        {R"({"foo":1})", "unknown mastersJson field 'foo'", "unknown member"},
        {R"({"ming_zhu":1})", "ming_zhu must be an object", "master a number"},
        {R"({"shen_zhu":{"table":)" + master_table() + R"(,"x":1}})", "unknown shen_zhu field 'x'",
         "unknown master member"},
        {R"({"ming_zhu":{}})", "ming_zhu.table is required", "missing table"},
        {R"({"ming_zhu":{"table":[]}})", "ming_zhu.table must be an object", "table an array"},
        {R"({"ming_zhu":{"table":)" + master_table(-1, R"(,"12":"m12")") + "}}",
         "unknown master table key '12'", "key 12"},
        {R"({"ming_zhu":{"table":)" + master_table(-1, R"(,"01":"m1")") + "}}",
         "unknown master table key '01'", "key 01"},
        {R"({"ming_zhu":{"table":)" + master_table(11) + "}}", "ming_zhu.table.11 is required",
         "missing key 11"},
        {R"({"ming_zhu":{"table":{"0":0,"1":1,"2":2,"3":-1}}})",
         "ming_zhu.table.3 contains an invalid star id", "master id -1"},
        {R"({"shen_zhu":{"table":)" + master_table() + R"(,"boundary":"east"}})",
         "shen_zhu.boundary must be 'lunar' or 'solar'", "unknown boundary"},
        {R"({"shen_zhu":{"table":)" + master_table() + R"(,"boundary":2}})",
         "shen_zhu.boundary must be 'lunar' or 'solar'", "numeric boundary"},
    };
    for (const Case& c : cases) {
        RuleModuleSource source = module_source("mine");
        source.masters_json = c.document;
        EXPECT_EQ(build_error(source), c.error) << c.label;
    }

    struct Selectors {
        std::string document;
        bool life_present;
        std::uint8_t life_source;
        bool body_present;
        std::uint8_t body_source;
        const char* label;
    };
    // boundary picks the selector: 'solar' and 'lunar' choose the solar or lunar year. Without it,
    // ming_zhu uses the life palace and shen_zhu the option year. present records which masters
    // were given, and _comment members are ignored at both levels.
    const Selectors selectors[] = {
        {R"({"ming_zhu":{"table":)" + master_table() + "}}", true, kMasterByLifePalace, false,
         kMasterByOptionYear, "life only, default selector"},
        {R"({"shen_zhu":{"table":)" + master_table() + "},\"_comment\":1}", false,
         kMasterByLifePalace, true, kMasterByOptionYear, "body only, default selector"},
        {R"({"ming_zhu":{"table":)" + master_table() +
             R"(,"boundary":"solar"},)"
             R"("shen_zhu":{"table":)" +
             master_table() + R"(,"boundary":"lunar","_comment":""}})",
         true, kMasterBySolarYear, true, kMasterByLunarYear, "both with boundaries"},
    };
    for (const Selectors& c : selectors) {
        RuleModuleSource source = module_source("mine");
        source.masters_json = c.document;
        const ZiweiRuleModule module = build_module(source);
        EXPECT_EQ(module->life_master.present, c.life_present) << c.label;
        EXPECT_EQ(module->life_master.source, c.life_source) << c.label;
        EXPECT_EQ(module->body_master.present, c.body_present) << c.label;
        EXPECT_EQ(module->body_master.source, c.body_source) << c.label;
    }

    RuleModuleSource source = module_source("mine");
    // Like sihua references, each value is a star key or a numeric id, and masters is indexed by
    // branch number.
    source.masters_json = R"({"ming_zhu":{"table":{"0":"m0","1":1,"2":"m2","3":"m3","4":"m4",)"
                          R"("5":"m5","6":"m6","7":"m7","8":"m8","9":"m9","10":"m10","11":0}}})";
    const ZiweiRuleModule built = build_module(source);
    const detail::MasterPatch& life = built->life_master;
    EXPECT_EQ(life.masters[0].key, "m0");
    EXPECT_TRUE(life.masters[1].is_numeric);
    EXPECT_EQ(life.masters[1].id, 1);
    EXPECT_EQ(life.masters[10].key, "m10") << "indexed by branch, not by key order";
    EXPECT_TRUE(life.masters[11].is_numeric);
    EXPECT_EQ(life.masters[11].id, 0);
}

TEST(BuildModule, ReaderFaultsCarryTheModulePrefix) {
    struct Case {
        RuleModuleSource source;
        std::string error;
        const char* label;
    };
    // document picks stars, brightness, sihua, flow or masters by index 0..4.
    const auto source = [](const char* label, int document, const std::string& text) {
        RuleModuleSource s = module_source(label);
        std::string* documents[] = {&s.stars_json, &s.brightness_json, &s.sihua_json, &s.flow_json,
                                    &s.masters_json};
        *documents[document] = text;
        return s;
    };
    // Syntax faults from parse_json get the prefix, with the label exactly as passed (untrimmed)
    // and the offset inside that document. Content faults such as an unknown stem carry no prefix.
    // The stars text is 11 bytes long, so its unterminated string is reported at 11.
    const Case cases[] = {
        {source(" my mod ", 0, R"([{"key":"ab)"),
         "JSON rule module ' my mod ': JSON byte 11: unterminated string",
         "starsJson cut off in a string; label as passed"},
        {source("m", 1, "{,}"), "JSON rule module 'm': JSON byte 1: expected string",
         "brightnessJson syntax"},
        {source("m", 2, R"({"jia":{"lu":"a"}} x)"),
         "JSON rule module 'm': JSON byte 19: unexpected trailing input", "sihuaJson syntax"},
        {source("m", 2, R"({"yin":{"lu":"a"}})"), "unknown sihua stem 'yin'",
         "sihuaJson content fault: no prefix"},
        {source("m", 3, " "), "JSON rule module 'm': JSON byte 1: expected value",
         "flowJson of one space is not empty"},
        {source("m", 4, R"({"ming_zhu":{"a":1,"a":2}})"),
         "JSON rule module 'm': JSON byte 24: duplicate object key 'a'", "mastersJson duplicate"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(build_error(c.source), c.error) << c.label;
    }
}

TEST(RuleModuleList, ListsRefuseEmptyHandlesAndRepeatedLabels) {
    const ZiweiRuleModule a = build_module(module_source("a"));
    const ZiweiRuleModule b = build_module(module_source(" b "));
    // "\ta" trims to "a", so a_again repeats a's label.
    const ZiweiRuleModule a_again = build_module(module_source("\ta"));

    const RuleModuleList list = make_module_list({a, b});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(module_label(list.modules()[0]), "a");
    EXPECT_EQ(module_label(list.modules()[1]), "b");

    const RuleModuleList longer = with_module(list, build_module(module_source("c")));
    EXPECT_EQ(longer.size(), 3u);
    EXPECT_EQ(list.size(), 2u) << "argument unchanged";

    struct Case {
        std::function<void()> call;
        const char* message;
        const char* label;
    };
    // make_module_list reports the first fault in list order: in {nullptr, a, a}, the empty handle
    // comes before the repeated label. Appending an empty handle gives a different message from
    // listing one.
    const Case cases[] = {
        {[&] {
             make_module_list({a, nullptr});
         },
         "ruleset contains an invalid module", "empty handle"},
        {[&] {
             make_module_list({a, b, a_again});
         },
         "duplicate rule module label 'a'", "label repeated after trimming"},
        {[&] {
             make_module_list({nullptr, a, a});
         },
         "ruleset contains an invalid module", "first fault in order"},
        {[&] { with_module(list, nullptr); }, "rule module is not initialized",
         "appending an empty handle"},
        {[&] { with_module(list, a_again); }, "duplicate rule module label 'a'",
         "appending a repeated label"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.label << ": no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message) << c.label;
        }
    }
    ASSERT_EQ(list.size(), 2u) << "a failed append leaves the list unchanged";
    EXPECT_EQ(list.modules()[0], a);
    EXPECT_EQ(list.modules()[1], b);

    // module_label on an empty handle throws logic_error, not the invalid_argument of the list
    // functions.
    try {
        module_label(nullptr);
        ADD_FAILURE() << "module_label of an empty handle";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "ZiweiRuleModule is not initialized");
    }
}

}  // namespace
}  // namespace vorlix::ziwei
