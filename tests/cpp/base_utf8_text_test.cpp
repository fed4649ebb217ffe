/*
 * A table test of is_valid_utf8 and escape_invalid_utf8: each case gives the expected validity and
 * escaped form, and the escaped text must itself be valid UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/utf8_text.hpp"

namespace vorlix::ziwei {
namespace {

TEST(Utf8Text, InvalidBytesAreFoundAndEscaped) {
    struct Case {
        std::string text;
        bool valid;
        std::string escaped;
        const char* label;
    };
    // Each invalid byte becomes a literal backslash-x and two uppercase hex digits; valid bytes,
    // NUL and multi-byte sequences included, are copied unchanged.
    const Case cases[] = {
        {"", true, "", "empty"},
        {"plain ascii", true, "plain ascii", "ascii"},
        {std::string("a\0b", 3), true, std::string("a\0b", 3), "a NUL byte is well-formed"},
        {"\xE7\xB4\xAB\xE5\xBE\xAE", true, "\xE7\xB4\xAB\xE5\xBE\xAE", "two CJK characters"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", "a four-byte sequence"},
        {"a\xFF"
         "b",
         false, "a\\xFFb", "a byte never used in UTF-8"},
        {"\xE7\xB4", false, "\\xE7\\xB4", "a sequence cut short at the end"},
        {"\xE7\xB4"
         "a",
         false, "\\xE7\\xB4a", "a sequence cut short by ascii"},
        {"\xC0\xAF", false, "\\xC0\\xAF", "an overlong form"},
        {"\xED\xA0\x80", false, "\\xED\\xA0\\x80", "a surrogate"},
        {"\xF4\x90\x80\x80", false, "\\xF4\\x90\\x80\\x80", "above U+10FFFF"},
        {"\x80\xE7\xB4\xAB", false, "\\x80\xE7\xB4\xAB", "a stray continuation byte"},
    };
    // The third check shows that escaping always yields valid text, whatever the input.
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.label;
        EXPECT_EQ(escape_invalid_utf8(c.text), c.escaped) << c.label;
        EXPECT_TRUE(is_valid_utf8(escape_invalid_utf8(c.text))) << c.label;
    }
}

}  // namespace
}  // namespace vorlix::ziwei
