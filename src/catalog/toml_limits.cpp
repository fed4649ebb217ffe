/*
 * Checks TOML text against size, nesting, array-length, line-length and value-count limits before
 * the library parses it, and throws a std::runtime_error naming the file (and the line, when one
 * is known) at the first limit passed. check_toml_size bounds the byte count, check_toml_limits
 * runs one LimitScanner pass without value counting, and check_toml_parse_work adds a line-length
 * check and a counting pass. The scanner walks the text once, shared cursor i_ included, switching
 * between key and value state. It keeps a stack of open arrays and inline tables and derives each
 * nesting level from header parts, dotted keys and brackets.
 */
#include "catalog/toml_limits.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vorlix::ziwei::detail {
namespace {

// One open array or inline table.
struct Container {
    char kind;                 // '[' or '{'
    int depth;                 // its own nesting level
    int outer_value_depth;     // the level of the value it was opened in, restored on closing
    std::size_t elements = 0;  // arrays: elements ended by a comma so far
    bool pending = false;      // arrays: a value has started since the last comma
};

// Levels work like this: under header [x.y] (level 2), the key `k = {` gives value_depth_ 2, so
// the inline table sits at level 3.
class LimitScanner {
  public:
    // count_values: also refuse more than kMaxTomlParsedValues keys and values in all.
    LimitScanner(const std::string& text, const std::string& path, bool count_values)
        : text_(text), path_(path), count_values_(count_values) {}

    void run() {
        const std::size_t size = text_.size();
        for (i_ = 0; i_ < size; ++i_) {
            const char c = text_[i_];
            if (c == '\n') {
                ++line_;
                // A newline ends a key or value only outside any open container, because arrays
                // and inline tables may span lines.
                if (open_.empty()) start_key(table_depth_);
            } else if (c == '#') {
                skip_comment();
            } else if (c == '"' || c == '\'') {
                // Quoted keys leave in_key_ set, so mark_value ignores them; a quoted string
                // inside an array marks an element.
                mark_value();
                skip_string(c);
            } else if (c == ' ' || c == '\t' || c == '\r') {
                continue;
            } else if (in_key_) {
                key_byte(c);
            } else {
                value_byte(c);
            }
        }
    }

  private:
    [[noreturn]] void too_deep() const {
        throw std::runtime_error("TOML file '" + path_ + "' nests arrays or tables deeper than " +
                                 std::to_string(kMaxTomlNesting) + " levels at line " +
                                 std::to_string(line_));
    }

    void check_depth(int depth) const {
        if (depth > kMaxTomlNesting) too_deep();
    }

    // One more key or value for the library to parse.
    void count_value() {
        if (!count_values_ || ++values_ <= kMaxTomlParsedValues) return;
        throw std::runtime_error("TOML file '" + path_ + "' holds more than " +
                                 std::to_string(kMaxTomlParsedValues) +
                                 " keys and values besides its placement tables at line " +
                                 std::to_string(line_));
    }

    void start_key(int base) {
        in_key_ = true;
        key_base_ = base;
        key_parts_ = 1;
    }

    void key_byte(char c) {
        // key_parts_ is 1 only at the start of a key, so a '[' met later in a key or after a
        // header on the same line is not a header.
        if (c == '[' && open_.empty() && key_parts_ == 1) {
            table_header();
        } else if (c == '.') {
            // Each dot adds a level. For `a.b.c = 1` at the root, the checks are for levels 1 and
            // 2, and value_depth_ becomes 2.
            check_depth(key_base_ + key_parts_++);
        } else if (c == '=') {
            count_value();
            in_key_ = false;
            value_depth_ = key_base_ + key_parts_ - 1;
        } else if (c == '}' && !open_.empty() && open_.back().kind == '{') {
            close();  // an empty inline table, or a comma before the brace
        }
    }

    void value_byte(char c) {
        if (c == '[' || c == '{') {
            mark_value();
            // For `x = [[1]]` at the root, the outer array is level 1 and the inner one level 2,
            // because an array's elements take its depth as their value depth.
            const int depth = value_depth_ + 1;
            check_depth(depth);
            open_.push_back(Container{c, depth, value_depth_});
            if (c == '{') {
                start_key(depth);
            } else {
                value_depth_ = depth;
            }
        } else if ((c == ']' || c == '}') && !open_.empty() &&
                   open_.back().kind == (c == ']' ? '[' : '{')) {
            close();
        } else if (c == ',' && !open_.empty()) {
            Container& top = open_.back();
            if (top.kind == '{') {
                start_key(top.depth);
            } else {
                end_element(top);
            }
        } else {
            mark_value();
        }
    }

    // A value starts inside an array.
    void mark_value() {
        // pending lets a trailing comma end no element. In `[1,2,]` the second comma counts 2, and
        // the ']' then counts nothing.
        if (!in_key_ && !open_.empty() && open_.back().kind == '[') open_.back().pending = true;
    }

    void end_element(Container& array) {
        if (!array.pending) return;
        array.pending = false;
        count_value();
        if (++array.elements > kMaxTomlArrayLength) {
            throw std::runtime_error("TOML file '" + path_ + "' has an array of more than " +
                                     std::to_string(kMaxTomlArrayLength) + " elements at line " +
                                     std::to_string(line_));
        }
    }

    void close() {
        // The last element before ']' with no trailing comma is counted here. In `[1,2]` the ','
        // counts 1 and the ']' counts 2.
        if (open_.back().kind == '[') end_element(open_.back());
        value_depth_ = open_.back().outer_value_depth;
        open_.pop_back();
        in_key_ = false;
    }

    // [a.b] or [[a.b]]: the header's parts set the level of the keys below it.
    void table_header() {
        const std::size_t size = text_.size();
        const bool array_of_tables = i_ + 1 < size && text_[i_ + 1] == '[';
        if (array_of_tables) ++i_;
        // [[a]] starts one level deeper than [a], and the header counts as one key.
        int depth = array_of_tables ? 2 : 1;
        check_depth(depth);
        count_value();
        for (++i_; i_ < size && text_[i_] != ']' && text_[i_] != '\n'; ++i_) {
            const char c = text_[i_];
            if (c == '"' || c == '\'') {
                skip_string(c);
            } else if (c == '.') {
                check_depth(++depth);
            }
        }
        if (i_ < size && text_[i_] == '\n') --i_;  // the newline is counted by the main loop
        if (array_of_tables && i_ + 1 < size && text_[i_ + 1] == ']') ++i_;
        table_depth_ = depth;
        start_key(depth);
        key_parts_ = 2;  // no second header on this line
    }

    // The cursor stops before the newline, so the main loop still counts the line.
    void skip_comment() {
        while (i_ + 1 < text_.size() && text_[i_ + 1] != '\n') ++i_;
    }

    // Skips a string opened by the quote at i_, leaving i_ on its last byte.
    void skip_string(char quote) {
        const std::size_t size = text_.size();
        const bool basic = quote == '"';
        const bool multi = i_ + 2 < size && text_[i_ + 1] == quote && text_[i_ + 2] == quote;
        i_ += multi ? 3 : 1;
        for (; i_ < size; ++i_) {
            const char c = text_[i_];
            if (c == '\n') {
                if (!multi) {
                    --i_;  // an unterminated one-line string: the parser reports it
                    return;
                }
                ++line_;
            } else if (basic && c == '\\') {
                // A backslash before a newline consumes that newline, so the line is counted here.
                if (i_ + 1 < size && text_[i_ + 1] == '\n') ++line_;
                ++i_;
            } else if (c == quote && (!multi || (i_ + 2 < size && text_[i_ + 1] == quote &&
                                                 text_[i_ + 2] == quote))) {
                if (multi) {
                    i_ += 2;
                    while (i_ + 1 < size && text_[i_ + 1] == quote) ++i_;  // up to two more
                }
                return;
            }
        }
    }

    // Both are references, so the scanner must not outlive the strings it was built with; here it
    // is only ever a temporary.
    const std::string& text_;
    const std::string& path_;
    const bool count_values_;
    std::size_t values_ = 0;
    std::size_t i_ = 0;
    std::size_t line_ = 1;
    std::vector<Container> open_;
    // The level set by the last table header, where each top-level key after a newline starts.
    int table_depth_ = 0;
    bool in_key_ = true;
    // key_base_ is the level the current key starts from, and key_parts_ is one more than its dots
    // so far.
    int key_base_ = 0;
    int key_parts_ = 1;
    int value_depth_ = 0;
};

}  // namespace

// read_whole_file calls this with st_size before reading and again after each chunk, so a file
// that grows while it is read is still refused.
void check_toml_size(const std::string& path, std::size_t size) {
    if (size > kMaxTomlFileBytes) {
        throw std::runtime_error("TOML file '" + path + "' is larger than " +
                                 std::to_string(kMaxTomlFileBytes) + " bytes");
    }
}

void check_toml_limits(const std::string& text, const std::string& path) {
    // Values are not counted here: this text may still hold the placement tables, whose integers
    // the library will not parse one by one.
    LimitScanner(text, path, false).run();
}

void check_toml_parse_work(const std::string& text, const std::string& path) {
    std::size_t line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        // find returns npos on the last line when there is no final newline, and min clamps it to
        // the end. The length excludes the '\n' but includes any '\r'.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end - start > kMaxTomlLineBytes) {
            throw std::runtime_error("TOML file '" + path + "' has a line longer than " +
                                     std::to_string(kMaxTomlLineBytes) + " bytes at line " +
                                     std::to_string(line));
        }
        start = end + 1;
    }
    LimitScanner(text, path, true).run();
}

}  // namespace vorlix::ziwei::detail
