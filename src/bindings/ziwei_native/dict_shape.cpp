/*
 * Builds dicts with a fixed set of keys by copying a template whose interned keys map to None,
 * then overwriting each value in key order. The constructor makes the template and the key list
 * once; make() copies the template and fills it on each call.
 */
#include "bindings/ziwei_native/dict_shape.hpp"

#include <stdexcept>

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

DictShape::DictShape(std::initializer_list<const char*> keys) {
    py::dict shape;
    std::vector<py::object> names;
    for (const char* key : keys) {
        names.push_back(py::reinterpret_steal<py::object>(PyUnicode_InternFromString(key)));
        // An empty handle means PyUnicode_InternFromString failed, leaving a Python error set for
        // error_already_set.
        if (!names.back() || PyDict_SetItem(shape.ptr(), names.back().ptr(), Py_None) != 0) {
            throw py::error_already_set();
        }
    }
    // A repeated key collapses into one dict entry, so the size falls short of the number of
    // names.
    if (static_cast<std::size_t>(PyDict_GET_SIZE(shape.ptr())) != names.size()) {
        throw std::logic_error("a dict shape lists a key twice");
    }
    // The references are released from their holders on purpose, so the keys and the template are
    // never freed.
    for (py::object& name : names) keys_.push_back(name.release().ptr());
    template_ = shape.release().ptr();
}

py::dict DictShape::make(std::initializer_list<py::handle> values) const {
    if (values.size() != keys_.size()) {
        throw std::logic_error("a dict shape got the wrong number of values");
    }
    auto result = py::reinterpret_steal<py::dict>(PyDict_Copy(template_));
    if (!result) throw py::error_already_set();
    const py::handle* value = values.begin();
    for (PyObject* key : keys_) {
        if (!*value) throw std::logic_error("a dict shape got a null value");
        // Each key already exists in the copy, so setting it replaces a value without growing the
        // table.
        if (PyDict_SetItem(result.ptr(), key, (value++)->ptr()) != 0) {
            throw py::error_already_set();
        }
    }
    return result;
}

}  // namespace vorlix::ziwei::bindings
