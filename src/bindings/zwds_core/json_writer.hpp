#pragma once
// The JSON writer of zwds._core: text byte for byte as json.dumps(value, ensure_ascii=False,
// indent=indent) writes it, for the exact types that the package's plain data holds: dicts with
// str keys, lists, tuples, str, int, float, bool and None. Writers of native data use its
// pieces (items, keys, numbers) to write the same layout without building the Python tree.

#include <pybind11/pybind11.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vorlix::ziwei::bindings::core::detail {

namespace py = pybind11;

constexpr int kMaxDepth = 200;
constexpr std::size_t kFirstCapacity = 32768;  // a chart's JSON fits without growing

// The text being written, in UTF-16 code units: Python's own strings are 1, 2 or 4 bytes a
// character, and text of the first two kinds is copied in without decoding. Writing goes
// through a raw cursor after one capacity check per item.
class TextBuffer {
public:
    TextBuffer() : units_(new char16_t[kFirstCapacity]), capacity_(kFirstCapacity) {}

    // A cursor with room for `count` more units; `advance` moves the end to where it stops.
    char16_t* room(std::size_t count) {
        if (size_ + count > capacity_) grow(size_ + count);
        return units_.get() + size_;
    }
    void advance(const char16_t* end) { size_ = static_cast<std::size_t>(end - units_.get()); }

    void ascii(const char* text, std::size_t count) {
        char16_t* out = room(count);
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(text[i]);
        size_ += count;
    }
    void unit(char16_t value) { *room(1) = value, ++size_; }
    void spaces(std::size_t count) {
        char16_t* out = room(count);
        std::fill(out, out + count, u' ');
        size_ += count;
    }

    // The text as a Python string (in its smallest kind, as Python requires).
    py::object str() const {
        PyObject* text =
            PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, units_.get(),
                                      static_cast<Py_ssize_t>(size_));
        if (text == nullptr) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(text);
    }

private:
    void grow(std::size_t needed) {
        const std::size_t capacity = std::max(2 * capacity_, needed);
        std::unique_ptr<char16_t[]> units(new char16_t[capacity]);  // left uninitialised
        std::copy(units_.get(), units_.get() + size_, units.get());
        units_ = std::move(units);
        capacity_ = capacity;
    }

    std::unique_ptr<char16_t[]> units_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// What a character becomes inside a JSON string: 0 for itself, else the letter of its short
// escape ('n' for a newline ...) or 'u' for \u00XX.
struct EscapeTable {
    char code[128] = {};
    constexpr EscapeTable() {
        for (int c = 0; c < 0x20; ++c) code[c] = 'u';
        code[static_cast<int>('"')] = '"';
        code[static_cast<int>('\\')] = '\\';
        code[static_cast<int>('\n')] = 'n';
        code[static_cast<int>('\r')] = 'r';
        code[static_cast<int>('\t')] = 't';
        code[static_cast<int>('\b')] = 'b';
        code[static_cast<int>('\f')] = 'f';
    }
};
constexpr EscapeTable kEscapes;

// Writes one character of a JSON string at `out`; returns the end of what it wrote.
inline char16_t* put_char(char16_t* out, std::uint32_t c) {
    if (c >= 128 || kEscapes.code[c] == 0) {
        *out++ = static_cast<char16_t>(c);
        return out;
    }
    const char code = kEscapes.code[c];
    *out++ = u'\\';
    if (code != 'u') {
        *out++ = static_cast<char16_t>(code);
        return out;
    }
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    *out++ = u'u', *out++ = u'0', *out++ = u'0';
    *out++ = kHex[c >> 4], *out++ = kHex[c & 0xF];
    return out;
}

class JsonWriter {
public:
    // indent < 0: one line with ", " and ": " between items, as json.dumps without an indent.
    explicit JsonWriter(int indent) : indent_(indent) {}

    // False when the value holds something this writer leaves to the json module.
    bool write(PyObject* value, int depth) {
        if (depth > kMaxDepth) return false;
        if (value == Py_None) return literal("null");
        if (value == Py_True) return literal("true");
        if (value == Py_False) return literal("false");
        if (PyUnicode_CheckExact(value)) return write_string(value);
        if (PyLong_CheckExact(value)) return write_int(value);
        if (PyFloat_CheckExact(value)) return write_float(value);
        if (PyDict_CheckExact(value)) return write_dict(value, depth);
        if (PyList_CheckExact(value) || PyTuple_CheckExact(value)) {
            return write_sequence(value, depth);
        }
        return false;
    }

    py::object str() const { return out_.str(); }

    // The pieces of the layout, for writers that walk native data: a container is `open`ed,
    // each item starts with `item_start` (a dict's item with `key`), and `close` ends it.
    bool literal(std::string_view text) {
        out_.ascii(text.data(), text.size());
        return true;
    }
    void open(char16_t bracket) { out_.unit(bracket); }

    // What comes before an item: the newline and indent of its level, or ", " after the first
    // item of a one-line container.
    void item_start(bool first, int depth) {
        if (indent_ < 0) {
            if (!first) out_.ascii(", ", 2);
            return;
        }
        const std::size_t spaces =
            static_cast<std::size_t>(indent_) * static_cast<std::size_t>(depth + 1);
        char16_t* out = out_.room(spaces + 2);
        if (!first) *out++ = u',';
        *out++ = u'\n';
        out = std::fill_n(out, spaces, u' ');
        out_.advance(out);
    }

    void close(int depth, char16_t bracket) {
        if (indent_ >= 0) {
            out_.unit(u'\n');
            out_.spaces(static_cast<std::size_t>(indent_) * static_cast<std::size_t>(depth));
        }
        out_.unit(bracket);
    }

    // A dict's item up to its value: `key` is an exact str.
    bool key(PyObject* key, bool first, int depth) {
        item_start(first, depth);
        if (!write_string(key)) return false;
        out_.ascii(": ", 2);
        return true;
    }

    // A dict's item up to its value, for a key of plain ASCII letters known in advance.
    void key(std::string_view name, bool first, int depth) {
        item_start(first, depth);
        char16_t* out = out_.room(name.size() + 4);
        *out++ = u'"';
        out = std::copy(name.begin(), name.end(), out);
        *out++ = u'"', *out++ = u':', *out++ = u' ';
        out_.advance(out);
    }

    // The items of a dict as items of the open object; `first` says whether any came before.
    bool members(PyObject* dict, int depth, bool first) {
        Py_ssize_t position = 0;
        PyObject* name = nullptr;
        PyObject* item = nullptr;
        while (PyDict_Next(dict, &position, &name, &item)) {
            if (!PyUnicode_CheckExact(name) || !key(name, first, depth)) return false;
            first = false;
            if (!write(item, depth + 1)) return false;
        }
        return true;
    }

    void integer(long long number) {
        char digits[24];
        const auto done = std::to_chars(digits, digits + sizeof digits, number);
        out_.ascii(digits, static_cast<std::size_t>(done.ptr - digits));
    }

    // A string of 1- or 2-byte characters; 4-byte strings (beyond the BMP) and lone
    // surrogates are left to the json module.
    bool write_string(PyObject* text) {
        const int kind = PyUnicode_KIND(text);
        const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
        if (kind == PyUnicode_1BYTE_KIND) {
            return write_chars(static_cast<const Py_UCS1*>(PyUnicode_DATA(text)), length);
        }
        if (kind == PyUnicode_2BYTE_KIND) {
            return write_chars(static_cast<const Py_UCS2*>(PyUnicode_DATA(text)), length);
        }
        return false;
    }

private:
    bool write_dict(PyObject* dict, int depth) {
        if (PyDict_GET_SIZE(dict) == 0) return literal("{}");
        open(u'{');
        if (!members(dict, depth, true)) return false;
        close(depth, u'}');
        return true;
    }

    bool write_sequence(PyObject* sequence, int depth) {
        const Py_ssize_t count = PyList_CheckExact(sequence) ? PyList_GET_SIZE(sequence)
                                                             : PyTuple_GET_SIZE(sequence);
        if (count == 0) return literal("[]");
        open(u'[');
        for (Py_ssize_t i = 0; i < count; ++i) {
            item_start(i == 0, depth);
            // Items are read by index each time: nothing written here runs Python code, so the
            // list cannot change under the loop.
            PyObject* item = PyList_CheckExact(sequence) ? PyList_GET_ITEM(sequence, i)
                                                         : PyTuple_GET_ITEM(sequence, i);
            if (!write(item, depth + 1)) return false;
        }
        close(depth, u']');
        return true;
    }

    // Most strings need no escape: they are copied in one pass that stops at the first
    // character that needs one, and only then is the rest escaped.
    template <typename Char>
    bool write_chars(const Char* chars, std::size_t length) {
        char16_t* out = out_.room(6 * length + 2);
        *out++ = u'"';
        std::size_t i = 0;
        for (; i < length; ++i) {
            const Char c = chars[i];
            if (c < 0x20 || c == '"' || c == '\\' || (c >= 0xD800 && c <= 0xDFFF)) break;
            out[i] = static_cast<char16_t>(c);
        }
        out += i;
        for (; i < length; ++i) {
            if (chars[i] >= 0xD800 && chars[i] <= 0xDFFF) return false;
            out = put_char(out, chars[i]);
        }
        *out++ = u'"';
        out_.advance(out);
        return true;
    }

    bool write_int(PyObject* value) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow == 0 && !(number == -1 && PyErr_Occurred())) {
            integer(number);
            return true;
        }
        PyErr_Clear();
        return write_repr(value);
    }

    bool write_float(PyObject* value) {
        const double number = PyFloat_AS_DOUBLE(value);
        if (std::isnan(number)) return literal("NaN");
        if (std::isinf(number)) return literal(number > 0 ? "Infinity" : "-Infinity");
        return write_repr(value);  // float.__repr__, the shortest text that reads back the same
    }

    bool write_repr(PyObject* value) {
        const py::object text = py::reinterpret_steal<py::object>(PyObject_Repr(value));
        if (!text) throw py::error_already_set();
        Py_ssize_t size = 0;
        const char* chars = PyUnicode_AsUTF8AndSize(text.ptr(), &size);  // ASCII digits
        if (chars == nullptr) throw py::error_already_set();
        out_.ascii(chars, static_cast<std::size_t>(size));
        return true;
    }

    int indent_;
    TextBuffer out_;
};

// The spaces of an indent as json.dumps takes it: -1 for None (one line), else 0..64; nullopt
// for anything else, which the json module must judge.
inline std::optional<int> indent_spaces(const py::object& indent) {
    if (indent.is_none()) return -1;
    if (!PyLong_CheckExact(indent.ptr())) return std::nullopt;
    const long given = PyLong_AsLong(indent.ptr());
    if (given == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return std::nullopt;
    }
    if (given < 0 || given > 64) return std::nullopt;
    return static_cast<int>(given);
}

}  // namespace vorlix::ziwei::bindings::core::detail
