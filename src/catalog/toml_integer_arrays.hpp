#pragma once
// A fast path for the long integer tables of a profile. The TOML library spends microseconds on
// every integer; a profile's placement tables hold thousands of them. The tables are read here
// by a plain scanner, the library parses the rest of the text with each table emptied, and the
// tables are put back into its document. Anything the scanner is not sure of stays in the text
// for the library, so the document is the one the library alone would build.

#include <cstddef>
#include <cstdint>
#include <string>
#include <toml.hpp>
#include <vector>

namespace vorlix::ziwei::detail {

// One table taken out of the text: where it sits in the document and its values.
struct LiftedIntegerArray {
    std::string table;      // the header's name; empty for the document's root table
    bool in_array = false;  // the header is [[table]]: the value sits in element `index`
    std::size_t index = 0;
    std::string key;
    std::vector<std::int64_t> values;
};

struct LiftedText {
    std::string text;  // the input with each lifted array emptied, newlines kept in place
    std::vector<LiftedIntegerArray> arrays;
};

/* lift_integer_arrays: takes the integer arrays of at least min_length values under the given
 * key out of TOML text. Only keys that the reader reads as integer arrays belong here: no
 * diagnostic of the library can then quote a lifted array's text.
 * An array is lifted when it is the value of that bare key on its own line, in the root table or
 * under a header that is one bare key ([name] or [[name]]), and holds only decimal integers
 * (no sign "+", no underscores, no leading zeros, at most 18 digits) separated by commas,
 * spaces, tabs, line ends and comments of printable UTF-8, with an optional trailing comma. Its
 * text between the brackets is replaced by its line ends alone, so every line keeps its number.
 * Returns: the new text and the lifted arrays in text order; no arrays (and the text unchanged)
 * when nothing qualifies. Never fails; text it does not understand is left as it is. */
LiftedText lift_integer_arrays(const std::string& text, const std::string& key,
                               std::size_t min_length);

/* restore_integer_arrays: puts lifted arrays back into the document parsed from the lifted text.
 * Returns: true when every array's place holds an empty array and was filled; false as soon as
 * one does not (the caller then parses the original text instead). */
bool restore_integer_arrays(toml::value& document, std::vector<LiftedIntegerArray>& arrays);

}  // namespace vorlix::ziwei::detail
