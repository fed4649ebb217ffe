/*
 * Tests the integer-array lifting that read_toml_file relies on. lift_integer_arrays takes arrays
 * under a given key out of the TOML text, yet reading the file must still give exactly the
 * document, or exactly the error, that toml::parse gives for the untouched text. Each case also
 * fixes how many arrays are lifted, which pins down both the shapes the lifter accepts and those
 * it leaves to the library. A second test checks that a lifted array keeps its line breaks in the
 * text.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "catalog/toml_file.hpp"
#include "catalog/toml_integer_arrays.hpp"
#include "catalog_test_files.hpp"

namespace vorlix::ziwei {
namespace {

using detail::lift_integer_arrays;
using testing::TempDir;

// Twelve entries, well above the three-entry array that counts as too short to lift.
const std::string kTwelve = "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]";

// The library's own reading of a text: its document, or its error message.
std::string library_reading(const std::string& text, const std::string& path, toml::value* out) {
    // Binary mode keeps the CR bytes, so the CRLF case reaches the parser exactly as written.
    std::istringstream stream(text, std::ios_base::in | std::ios_base::binary);
    try {
        *out = toml::parse(stream, path);
        // An empty message means the library parsed the text, and out then holds its document.
        return "";
    } catch (const std::exception& error) {
        // The caught message is compared word for word with whatever read_toml_file throws.
        return error.what();
    }
}

// Every text reads through read_toml_file exactly as the library reads it, lifted or not.
TEST(TomlIntegerArrays, ReadsAsTheLibraryReads) {
    struct Case {
        std::string text;
        std::size_t lifted;  // arrays taken out of the text
        const char* label;
    };
    // Cases with 0 lifted are shapes the lifter declines, such as signs, underscores, floats,
    // dotted names, other keys or text inside strings. Cases that lift but contain a syntax error
    // or a duplicate key must still fail with the library's own message.
    const Case cases[] = {
        {"[[placements]]\nstar = \"a\"\npositions = " + kTwelve + "\n", 1, "array of tables"},
        {"[[p]]\npositions = " + kTwelve +
             "\n[[p]]\npositions = [11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,]\n",
         2, "second element, trailing comma"},
        {"positions = [\n  0, 1, 2, 3,  # 子 丑 寅 卯\r\n  4, 5, 6, 7,\n\t8, 9, 10, -11,\n]  # "
         "end\nx = 1\n",
         1, "root table, rows with comments, CRLF, a negative value"},
        {"[table]\npositions = " + kTwelve + "\n", 1, "plain table"},
        {"[[p]]\npositions = [0, 1, 2]\n", 0, "too short to lift"},
        {"positions = [+0, 1, 2, 3, 4, 5, 6, 7, 8]\n", 0, "plus sign"},
        {"positions = [0, 1_0, 2, 3, 4, 5, 6, 7, 8]\n", 0, "underscore"},
        {"positions = [0, 1.5, 2, 3, 4, 5, 6, 7, 8]\n", 0, "float"},
        {"positions = [0, 0x1, 2, 3, 4, 5, 6, 7, 8]\n", 0, "hexadecimal"},
        {"positions = [0, \"1\", 2, 3, 4, 5, 6, 7, 8]\n", 0, "string element"},
        {"positions = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9999999999999999999]\n", 0, "beyond 18 digits"},
        {"[a.b]\npositions = " + kTwelve + "\n", 0, "dotted header"},
        {"a.positions = " + kTwelve + "\n", 0, "dotted key"},
        {"values = " + kTwelve + "\n", 0, "another key"},
        {"s = \"\"\"\npositions = " + kTwelve + "\n\"\"\"\n", 0, "inside a multi-line string"},
        {"t = [\n\"x\",\n]\npositions = " + kTwelve + "\n", 1, "after a multi-line array"},
        {"positions = [0, 1, 2, 3, # \x01\n 4, 5, 6, 7, 8]\n", 0, "control byte in a comment"},
        {"positions = [0, 1, 2, 3, # \xff\n 4, 5, 6, 7, 8]\n", 0, "bad UTF-8 in a comment"},
        {"positions = [01, 1, 2, 3, 4, 5, 6, 7, 8]\n", 0, "leading zero: a syntax error"},
        {"positions = " + kTwelve + " x\n", 1, "junk after the array: a syntax error"},
        {"positions = " + kTwelve + "\npositions = " + kTwelve + "\n", 2, "duplicate key"},
        {"[[p]]\npositions = " + kTwelve + "\n[p]\nx = 1\n", 1, "table redefined"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // The lift count is checked on the text itself, separately from whether reading succeeds.
        EXPECT_EQ(lift_integer_arrays(c.text, "positions", 8).arrays.size(), c.lifted) << c.label;
        // Every case overwrites the same file, so both readings see the same path and put the same
        // path into their messages.
        dir.write("case.toml", c.text);
        const std::string path = dir.file("case.toml");
        toml::value expected;
        const std::string expected_error = library_reading(c.text, path, &expected);
        // Either both readings succeed with equal documents, or read_toml_file throws a message
        // equal to the library's; a success where the library failed is caught by the first
        // EXPECT_EQ.
        try {
            const toml::value document = detail::read_toml_file(path);
            EXPECT_EQ(expected_error, "") << c.label;
            EXPECT_EQ(document, expected) << c.label;
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), expected_error) << c.label;
        }
    }
}

TEST(TomlIntegerArrays, LinesKeepTheirNumbers) {
    const std::string text = "positions = [\n0, 1, 2, 3,\n4, 5, 6, 7,\n8, 9, 10, 11]\nx = 1\n";
    const detail::LiftedText lifted = lift_integer_arrays(text, "positions", 8);
    EXPECT_EQ(lifted.text, "positions = [\n\n\n]\nx = 1\n");
    ASSERT_EQ(lifted.arrays.size(), 1u);
    // The twelve values are carried in arrays[0], outside the text.
    EXPECT_EQ(lifted.arrays[0].values.size(), 12u);
}

}  // namespace
}  // namespace vorlix::ziwei
