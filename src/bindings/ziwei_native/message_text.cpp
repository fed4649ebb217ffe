/*
 * Turns a standard C++ exception whose message is not valid UTF-8 into a Python error whose text
 * escapes the bad bytes. translate rethrows the pending exception and sorts it. Python errors, the
 * binding library's built-in exceptions and messages that are already valid UTF-8 are rethrown, so
 * the library's standard translation handles them. Only the remaining case sets the Python error
 * here, with its type taken from python_type_of.
 */
#include "bindings/ziwei_native/message_text.hpp"

#include <new>
#include <stdexcept>
#include <string>

#include "base/utf8_text.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

// The Python exception type that the binding library's standard rules give a standard exception.
PyObject* python_type_of(const std::exception& error) {
    // None of these classes derives from another, so the order of the tests only matters in that
    // anything unmatched falls through to RuntimeError.
    if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return PyExc_MemoryError;
    if (dynamic_cast<const std::out_of_range*>(&error) != nullptr) return PyExc_IndexError;
    if (dynamic_cast<const std::overflow_error*>(&error) != nullptr) return PyExc_OverflowError;
    if (dynamic_cast<const std::invalid_argument*>(&error) != nullptr ||
        dynamic_cast<const std::domain_error*>(&error) != nullptr ||
        dynamic_cast<const std::length_error*>(&error) != nullptr ||
        dynamic_cast<const std::range_error*>(&error) != nullptr) {
        return PyExc_ValueError;
    }
    return PyExc_RuntimeError;
}

void translate(std::exception_ptr pending) {
    try {
        std::rethrow_exception(pending);
    } catch (const py::error_already_set&) {
        throw;
    } catch (const py::builtin_exception&) {
        throw;
    } catch (const std::exception& error) {
        if (is_valid_utf8(error.what())) throw;
        // Setting the Python error and returning normally marks the exception as handled.
        PyErr_SetString(python_type_of(error), escape_invalid_utf8(error.what()).c_str());
    }
}

}  // namespace

void register_message_translator() { py::register_local_exception_translator(&translate); }

}  // namespace vorlix::ziwei::bindings
