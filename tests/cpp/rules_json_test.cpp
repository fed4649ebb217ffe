/*
 * Tests parse_json: each rejected input must raise JsonError whose message names the byte offset
 * and the reason. Nesting stops at 129 levels, numbers round exactly to double, and strings decode
 * escapes to UTF-8 while raw high bytes pass through. Object members come back sorted by key
 * bytes, and a repeated key is refused at every object size. The JsonValue accessors are checked
 * as well: a wrong kind or a missing key throws, contains and find report absence instead, and a
 * copy owns its own members.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "rules/json_reader.hpp"

namespace vorlix::ziwei::detail {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// The message of the JsonError that parse_json raises for text, or "" when it parses.
std::string parse_error(std::string_view text) {
    try {
        parse_json(text);
    } catch (const JsonError& e) {
        return e.what();
    }
    // An empty result means the text parsed; a real failure message always starts with the "JSON
    // byte" prefix built by at.
    return "";
}

// Builds the message form the reader raises, "JSON byte <offset>: <reason>", so each case needs to
// give only the offset and the reason.
std::string at(std::size_t offset, const std::string& reason) {
    return "JSON byte " + std::to_string(offset) + ": " + reason;
}

// label only names the case in a failure report.
struct FailureCase {
    std::string_view text;
    std::size_t offset;
    const char* reason;
    const char* label;
};

TEST(ParseJson, FailuresReportReasonAndOffset) {
    // The offset is where the reader stopped. A cut-off literal or number reports the end of
    // input, "tru" at 3. A wrong byte reports one past it: "trux" at 4, "fxlse" at 2. A repeated
    // key reports just past its value: {"a":1,"a":2} at 12, before a later trailing comma is seen.
    // Only space, tab, CR and LF count as whitespace, so a form feed, a non-breaking space or a
    // NUL byte is a token fault or trailing input. "01" reads 0 and then finds trailing input at
    // 1. Keys are compared after escapes are decoded.
    const FailureCase cases[] = {
        // values and trailing input
        {""sv, 0, "expected value", "empty input"},
        {" \t\r\n "sv, 5, "expected value", "whitespace only"},
        {"\f1"sv, 0, "unexpected token", "form feed before a value"},
        {"1\f"sv, 1, "unexpected trailing input", "form feed after the document"},
        {"\xC2\xA0"
         "1"sv,
         0, "unexpected token", "non-breaking space before a value"},
        {"1\xC2\xA0"sv, 1, "unexpected trailing input", "non-breaking space after the document"},
        {"1\0"sv, 1, "unexpected trailing input", "NUL byte after the document"},
        {"[1,\0 2]"sv, 3, "unexpected token", "NUL byte between tokens"},
        {"{} {}"sv, 3, "unexpected trailing input", "two documents"},
        {"'a'"sv, 0, "unexpected token", "single quotes"},
        {"/*c*/1"sv, 0, "unexpected token", "comment"},
        // literals
        {"tru"sv, 3, "expected 'true'", "literal cut off"},
        {"trux"sv, 4, "expected 'true'", "literal with a wrong byte"},
        {"truex"sv, 4, "unexpected trailing input", "literal followed by a letter"},
        {"fxlse"sv, 2, "expected 'false'", "false with a wrong second byte"},
        {"nul"sv, 3, "expected 'null'", "null cut off"},
        {"True"sv, 0, "unexpected token", "capitalised literal"},
        // numbers
        {"-"sv, 1, "invalid number", "lone minus"},
        {"-a"sv, 1, "invalid number", "minus before a letter"},
        {"-.5"sv, 1, "invalid number", "minus before a dot"},
        {"+1"sv, 0, "unexpected token", "plus sign"},
        {".5"sv, 0, "unexpected token", "leading dot"},
        {"1."sv, 2, "invalid fraction", "dot at the end"},
        {"1.e5"sv, 2, "invalid fraction", "dot before the exponent"},
        {"1e"sv, 2, "invalid exponent", "exponent letter at the end"},
        {"1e+"sv, 3, "invalid exponent", "exponent sign at the end"},
        {"1E-x"sv, 3, "invalid exponent", "exponent sign before a letter"},
        {"1e999"sv, 5, "non-finite or invalid number", "overflow"},
        {"[-1e999]"sv, 7, "non-finite or invalid number", "negative overflow inside an array"},
        {"1.7976931348623159e308"sv, 22, "non-finite or invalid number", "just above the maximum"},
        {"01"sv, 1, "unexpected trailing input", "leading zero"},
        {"[01]"sv, 2, "expected ',' or ']'", "leading zero inside an array"},
        {"Infinity"sv, 0, "unexpected token", "Infinity"},
        {"NaN"sv, 0, "unexpected token", "NaN"},
        // arrays
        {"["sv, 1, "expected value", "open bracket only"},
        {"[1,]"sv, 3, "unexpected token", "trailing comma in an array"},
        {"[1 2]"sv, 3, "expected ',' or ']'", "missing comma"},
        {"[1"sv, 2, "expected ',' or ']'", "unclosed array"},
        {"[1}"sv, 2, "expected ',' or ']'", "array closed by a brace"},
        // objects
        {"{\"a\" 1}"sv, 5, "expected ':'", "digit instead of the colon"},
        {"{\"a\""sv, 4, "expected ':'", "object ends after the key"},
        {"{"sv, 1, "expected string", "open brace only"},
        {"{1:2}"sv, 1, "expected string", "number as key"},
        {"{\"a\":1,}"sv, 7, "expected string", "trailing comma in an object"},
        {"{\"a\":}"sv, 5, "unexpected token", "member without a value"},
        {"{\"a\":1 \"b\":2}"sv, 7, "expected ',' or '}'", "missing comma between members"},
        {"{\"a\":1"sv, 6, "expected ',' or '}'", "unclosed object"},
        {"{\"a\":1]"sv, 6, "expected ',' or '}'", "object closed by a bracket"},
        {"{\"a\":1,\"a\":2}"sv, 12, "duplicate object key 'a'", "duplicate key"},
        {"{\"a\":1,\"a\":[2] }"sv, 14, "duplicate object key 'a'",
         "duplicate key reported just past its value"},
        {"{\"b\":1,\"a\":2,\"b\":3}"sv, 18, "duplicate object key 'b'",
         "duplicate key after keys out of order"},
        {"{\"a\":1,\"a\":2,}"sv, 12, "duplicate object key 'a'",
         "duplicate key before a later fault"},
        {"{\"\\u0061\":1,\"a\":2}"sv, 17, "duplicate object key 'a'",
         "duplicate key written with an escape"},
        // strings
        {"\"abc"sv, 4, "unterminated string", "unterminated string"},
        {"\"a\tb\""sv, 3, "control character in string", "raw tab"},
        {"\"\0\""sv, 2, "control character in string", "raw NUL byte"},
        {"\"\x1F\""sv, 2, "control character in string", "raw unit separator"},
        {"\"\\"sv, 2, "incomplete escape", "backslash at the end"},
        {"\"\\x\""sv, 3, "unknown escape", "unknown escape letter"},
        {"\"\\U0041\""sv, 3, "unknown escape", "capital U escape"},
        {"\"\\u12"sv, 5, "incomplete unicode escape", "unicode escape cut off"},
        {"\"\\u12G4\""sv, 6, "invalid unicode escape", "bad hex digit"},
        {"\"\\uD83D\""sv, 7, "high surrogate without low surrogate",
         "high surrogate before the closing quote"},
        {"\"\\uD83D\\n\""sv, 7, "high surrogate without low surrogate",
         "high surrogate before another escape"},
        {"\"\\uD83D"sv, 7, "high surrogate without low surrogate", "high surrogate at the end"},
        {"\"\\uD83D\\u12"sv, 11, "incomplete unicode escape", "low surrogate cut off"},
        {"\"\\uD83D\\uZ"sv, 10, "invalid unicode escape", "bad digit in the low surrogate"},
        {"\"\\uD83D\\u0041\""sv, 13, "invalid low surrogate", "second unit not a low surrogate"},
        {"\"\\uD83D\\uD83D\""sv, 13, "invalid low surrogate", "two high surrogates"},
        {"\"\\uDE00\""sv, 7, "unexpected low surrogate", "lone low surrogate"},
    };
    // Each message is compared whole, so the right reason at a wrong offset fails too.
    for (const FailureCase& c : cases) {
        EXPECT_EQ(parse_error(c.text), at(c.offset, c.reason)) << c.label;
    }
}

TEST(ParseJson, NestingLimitIs129Containers) {
    // 129 opening brackets followed by 129 closing ones is the deepest document that still parses.
    const std::string deepest = std::string(129, '[') + std::string(129, ']');
    const JsonValue value = parse_json(deepest);
    const JsonValue* inner = &value;
    // depth counts the outer array as 1 and adds one for each first element followed, stopping at
    // the empty innermost array.
    int depth = 1;
    while (!inner->as_array().empty()) {
        inner = &inner->as_array()[0];
        ++depth;
    }
    EXPECT_EQ(depth, 129);

    struct Case {
        std::string text;
        std::size_t offset;
        const char* label;
    };
    // Each case is refused at offset 129, where a 130th level would begin. The number case shows
    // that the limit counts every value and not only containers: a number inside 129 arrays would
    // be at depth 130. An unclosed text fails there too, because the reader stops before it
    // reaches the end.
    const Case cases[] = {
        {std::string(130, '[') + std::string(130, ']'), 129, "130 nested arrays"},
        {std::string(130, '['), 129, "130 open brackets, input ends"},
        {std::string(129, '[') + "1" + std::string(129, ']'), 129, "a number inside 129 arrays"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_error(c.text), at(c.offset, "maximum nesting depth exceeded")) << c.label;
    }
    // Each {"k": prefix is 5 bytes, so the 130th object opens at 5 * 129 = 645. The text is never
    // closed, because the reader stops at that brace first.
    std::string objects;
    for (int i = 0; i < 130; ++i) objects += "{\"k\":";
    EXPECT_EQ(parse_error(objects), at(5 * 129, "maximum nesting depth exceeded"))
        << "130 nested objects";
}

TEST(ParseJson, NumbersReadExactly) {
    struct Case {
        std::string_view text;
        double expected;
        const char* label;
    };
    // Rounding is to nearest with ties to even. 9007199254740993 lies halfway between 2^53 and
    // 2^53 + 2 and becomes 2^53 = 9007199254740992. At the bottom, 4.9e-324 is the smallest
    // subnormal, while 1e-400 and a value just under half of it become zero instead of failing.
    const Case cases[] = {
        {"0"sv, 0.0, "zero"},
        {"-7"sv, -7.0, "negative integer"},
        {"2147483648"sv, 2147483648.0, "beyond 32 bits"},
        {"999999999999999"sv, 999999999999999.0, "15 digits"},
        {"9007199254740993"sv, 9007199254740992.0, "16 digits round to even"},
        {"123456789012345678901234567890"sv, 1.2345678901234568e29, "30 digits"},
        {"0.1"sv, 0.1, "one tenth"},
        {"1.5E+2"sv, 150.0, "capital exponent with sign"},
        {"25e-1"sv, 2.5, "negative exponent"},
        {"1.7976931348623157e308"sv, 1.7976931348623157e308, "largest double"},
        {"4.9e-324"sv, std::numeric_limits<double>::denorm_min(), "smallest subnormal"},
        {"1e-400"sv, 0.0, "underflow to zero"},
        {"2.4703282292062327e-324"sv, 0.0, "just below half the smallest subnormal"},
    };
    for (const Case& c : cases) {
        const JsonValue value = parse_json(c.text);
        ASSERT_TRUE(value.is_number()) << c.label;
        // EXPECT_EQ compares the doubles exactly, so any rounding difference fails.
        EXPECT_EQ(value.as_number(), c.expected) << c.label;
    }
    // -0 equals 0.0 under ==, so only signbit shows the sign was kept. A negative number that
    // underflows also gives a negative zero.
    const JsonValue minus_zero = parse_json("-0");
    EXPECT_EQ(minus_zero.as_number(), 0.0);
    EXPECT_TRUE(std::signbit(minus_zero.as_number())) << "minus zero keeps its sign";
    EXPECT_TRUE(std::signbit(parse_json("-1e-400").as_number())) << "negative underflow";
}

TEST(ParseJson, StringsDecodeEscapesAndKeepRawBytes) {
    struct Case {
        std::string_view text;
        std::string_view expected;
        const char* label;
    };
    // The sv literals keep embedded NUL bytes, so "\0"sv has length one and the comparison checks
    // that the decoded NUL is really there. Raw bytes at or above 0x80 are kept as they are, with
    // no UTF-8 check, and 0x7F passes even though tab, NUL and 0x1F are refused.
    const Case cases[] = {
        {"\"\\uD83D\\uDE00\""sv, "\xF0\x9F\x98\x80"sv, "surrogate pair"},
        {"\"\\u0000\""sv, "\0"sv, "escaped NUL"},
        {"\"a\\u0000b\""sv, "a\0b"sv, "escaped NUL inside"},
        {"\"\\u0041\\u00e9\\u20AC\""sv, "A\xC3\xA9\xE2\x82\xAC"sv, "one, two and three bytes"},
        {"\"\\u07FF\\u0800\\uFFFF\""sv, "\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"sv, "UTF-8 limits"},
        {"\"\\uDBFF\\uDFFF\""sv, "\xF4\x8F\xBF\xBF"sv, "highest code point"},
        {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\""sv, "\"/\\\b\f\n\r\t"sv, "short escapes"},
        {"\"\xFF\xFE\""sv, "\xFF\xFE"sv, "raw bytes 0x80..0xFF kept"},
        {"\"\x7F\""sv, "\x7F"sv, "DEL is no control character"},
        {"\"\""sv, ""sv, "empty string"},
    };
    for (const Case& c : cases) {
        const JsonValue value = parse_json(c.text);
        ASSERT_TRUE(value.is_string()) << c.label;
        EXPECT_EQ(value.as_string(), c.expected) << c.label;
    }
}

TEST(ParseJson, DocumentShapes) {
    // One document puts every kind inside an array, with CR, LF and tab between tokens and spaces
    // at both ends.
    const JsonValue value = parse_json(
        " {\"list\": [1, \"two\", true, false, null, {}, []],\r\n\t\"b\": {\"y\": 1, \"x\": 2}} ");
    ASSERT_TRUE(value.is_object());
    const JsonArray& list = value.member("list").as_array();
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0].as_number(), 1.0);
    EXPECT_EQ(list[1].as_string(), "two");
    EXPECT_TRUE(list[2].as_boolean());
    EXPECT_FALSE(list[3].as_boolean());
    EXPECT_TRUE(list[4].is_null());
    EXPECT_TRUE(list[5].is_object() && list[5].as_object().empty());
    EXPECT_TRUE(list[6].is_array() && list[6].as_array().empty());
    // A lone literal or an empty string is a whole document too.
    EXPECT_TRUE(parse_json("null").is_null());
    EXPECT_EQ(parse_json("\"\"").kind(), JsonKind::string);
}

TEST(ParseJson, ObjectMembersComeBackInByteOrder) {
    // The keys include a two-byte UTF-8 key, a capital B and the empty key, so the order is shown
    // to compare unsigned bytes. The empty key comes first, 'B' comes before 'a' and 'b', and the
    // key whose first byte is above 0x7F comes last.
    const JsonValue value = parse_json("{\"b\":1,\"\xC3\xA9\":2,\"a\":3,\"B\":4,\"\":5}");
    std::string order;
    for (const JsonMember& m : value.as_object()) order += "<" + m.key + ">";
    EXPECT_EQ(order, "<><B><a><b><\xC3\xA9>") << "byte-wise, bytes above 0x7F last";
    // member looks a key up by its exact bytes, including a multi-byte key.
    EXPECT_EQ(value.member("a").as_number(), 3.0);
    EXPECT_EQ(value.member("\xC3\xA9").as_number(), 2.0);

    // Objects of every size in scrambled key order: sorted, every key found, and a repeated
    // key caught whichever way the reader tracks the order at that size.
    for (const int count : {3, 20, 64, 65, 200}) {
        // Keys are written in the permuted order k = (i * 37 + 11) % count, which for count 3
        // gives k1002, k1000, k1001. Padding with 1000 + k makes every key the same length, so
        // byte order matches numeric order.
        std::string text = "{";
        for (int i = 0; i < count; ++i) {
            const int k = (i * 37 + 11) % count;  // a permutation: 37 is prime to every count
            text += "\"k" + std::to_string(1000 + k) + "\":" + std::to_string(k) + ",";
        }
        // The repeat of k1001 comes after all other keys. offset is taken just past its value,
        // where the reader reports the repeat, and the closing brace is added afterwards.
        std::string duplicate = text + "\"k1001\":0";
        const std::size_t offset = duplicate.size();
        duplicate += "}";
        // Overwriting the last comma closes the document that has no repeat.
        text.back() = '}';

        const JsonValue many = parse_json(text);
        const JsonObject& members = many.as_object();
        ASSERT_EQ(members.size(), static_cast<std::size_t>(count)) << count << " keys";
        for (int k = 0; k < count; ++k) {
            // Sorted position k must hold key k1000 + k and the value k written with it.
            EXPECT_EQ(members[k].key, "k" + std::to_string(1000 + k)) << count << " keys";
            EXPECT_EQ(members[k].value.as_number(), k) << count << " keys";
        }
        EXPECT_EQ(parse_error(duplicate), at(offset, "duplicate object key 'k1001'"))
            << count << " keys";
    }
}

TEST(JsonValue, TypedAccessorsAndMembers) {
    const JsonValue object = parse_json("{\"a\":1}");
    const JsonValue number = parse_json("1");
    struct Case {
        std::function<void()> call;
        const char* message;
        const char* label;
    };
    // Each typed accessor throws a bare "expected <kind>" message with no byte offset. member on a
    // non-object throws the same message as as_object.
    const Case cases[] = {
        {[&] { number.as_string(); }, "expected string", "as_string on a number"},
        {[&] { object.as_number(); }, "expected number", "as_number on an object"},
        {[&] { number.as_boolean(); }, "expected boolean", "as_boolean on a number"},
        {[&] { number.as_array(); }, "expected array", "as_array on a number"},
        {[&] { number.as_object(); }, "expected object", "as_object on a number"},
        {[&] { number.member("a"); }, "expected object", "member of a number"},
        {[&] { object.member("b"); }, "missing object key 'b'", "absent key"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.label << ": no error";
        } catch (const JsonError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.label;
        }
    }
    // contains and find report a missing key as false or nullptr instead of throwing, even when
    // called on a number.
    EXPECT_TRUE(object.contains("a"));
    EXPECT_FALSE(object.contains("b"));
    EXPECT_FALSE(number.contains("a"));
    EXPECT_EQ(number.find("a"), nullptr);

    const JsonValue copy = object;  // deep copy
    EXPECT_EQ(copy.member("a").as_number(), 1.0);
    // The same member at different addresses shows that the copy holds its own members rather than
    // sharing them.
    EXPECT_NE(&copy.member("a"), &object.member("a"));
}

}  // namespace
}  // namespace vorlix::ziwei::detail
