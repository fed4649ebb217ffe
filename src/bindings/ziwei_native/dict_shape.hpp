#pragma once
// Dicts with the same keys on every call, built from a template.
//
// A dict grown key by key hashes each key into a table that it resizes once or twice on the
// way. A DictShape interns its keys once and keeps a template dict holding them (values None);
// each result starts as a copy of that template, which clones its small key table in one step,
// and then only replaces the values of keys already present.

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <vector>

namespace vorlix::ziwei::bindings {

class DictShape {
public:
    /* Given: the keys, in the order that make() takes their values and that the result's
     * iteration shows. Needs the interpreter lock; throws error_already_set when Python runs
     * out of memory. The keys and the template live as long as the process, like interned
     * strings: a shape is made once, at module initialisation, and never released, so that
     * nothing touches Python objects after the interpreter has finalised. */
    DictShape(std::initializer_list<const char*> keys);

    /* make: a new dict with the shape's keys and these values (none null), one per key in the
     * same order. Throws error_already_set when the copy fails; std::logic_error when the counts
     * differ or a value is null. */
    pybind11::dict make(std::initializer_list<pybind11::handle> values) const;

private:
    PyObject* template_ = nullptr;
    std::vector<PyObject*> keys_;
};

}  // namespace vorlix::ziwei::bindings
