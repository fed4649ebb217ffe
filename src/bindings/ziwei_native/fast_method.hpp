#pragma once
// A method that takes its common call without the binding library's dispatcher.
//
// The binding library's dispatcher converts every argument through its type casters, builds
// argument vectors on the heap and looks defaults up by name: for a chart that the engine
// draws in about a microsecond, that is as much work again. A fast method is tried first with
// the arguments exactly as the common call passes them (positional, exact types, in range);
// it answers kNotHandled for anything else, and the call then goes to the method as the
// binding library registered it, so that conversions, defaults, keyword arguments and every
// error message stay what they were.

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace vorlix::ziwei::bindings {

// Returned by a fast method that leaves the call to the registered method. Any other return
// is the call's result: a new reference, or nullptr with a Python exception set.
inline char kNotHandledMark = 0;
inline PyObject* const kNotHandled = reinterpret_cast<PyObject*>(&kNotHandledMark);

using FastCall = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs);

namespace detail {

// The value of an exact int that fits in [low, high]; false for anything else (a bool, a
// subclass, an index object, a value out of range), which the registered method converts.
// Inlined at every call: the common call reads a score of them.
__attribute__((always_inline)) inline bool exact_int(PyObject* value, long low, long high,
                                                     long* out) {
    if (!PyLong_CheckExact(value)) return false;
    long result = 0;
    const auto* number = reinterpret_cast<const PyLongObject*>(value);
    if (PyUnstable_Long_IsCompact(number)) {
        // One digit or none: the value is read inline, as PyLong_AsLongAndOverflow reads it.
        result = static_cast<long>(PyUnstable_Long_CompactValue(number));
    } else {
        int overflow = 0;
        result = PyLong_AsLongAndOverflow(value, &overflow);
        if (overflow != 0) return false;
    }
    if (result < low || result > high) return false;
    *out = result;
    return true;
}

// The value (slot 0) and holder (from slot 1) of an initialised instance of exactly `type` (a
// bound class); nullptr when the object is of another type (a subclass included) or was
// never initialised.
inline void** exact_instance(PyObject* object, PyTypeObject* type) {
    if (type == nullptr || Py_TYPE(object) != type) return nullptr;
    auto found = reinterpret_cast<pybind11::detail::instance*>(object)->get_value_and_holder();
    if (found.vh == nullptr || !found.holder_constructed() || found.value_ptr() == nullptr) {
        return nullptr;
    }
    return found.vh;
}

template <typename Holder>
const Holder& holder_of(void** slots) {
    return *reinterpret_cast<const Holder*>(&slots[1]);
}

// The bound class of T, or nullptr when it is not registered (the fast path then stays off).
template <typename T>
PyTypeObject* bound_type() {
    const pybind11::detail::type_info* info =
        pybind11::detail::get_type_info(typeid(T), /*throw_if_missing=*/false);
    return info == nullptr ? nullptr : info->type;
}

inline PyObject* call_registered(PyObject* registered, PyObject* self, PyObject* const* args,
                                 Py_ssize_t nargs, PyObject* kwnames) {
    const Py_ssize_t total = 1 + nargs + (kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames));
    std::array<PyObject*, 24> small{};
    std::vector<PyObject*> large;
    PyObject** stack = small.data();
    if (total > static_cast<Py_ssize_t>(small.size())) {
        large.resize(static_cast<std::size_t>(total));
        stack = large.data();
    }
    stack[0] = self;
    for (Py_ssize_t i = 1; i < total; ++i) stack[i] = args[i - 1];
    return PyObject_Vectorcall(registered, stack, static_cast<std::size_t>(1 + nargs), kwnames);
}

template <FastCall fast>
struct FastMethod {
    static inline PyObject* registered = nullptr;  // the library's function, kept for good
    static inline std::string doc;
    static inline PyMethodDef definition{};

    static PyObject* call(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
        if (kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0) {
            PyObject* result = fast(self, args, nargs);
            if (result != kNotHandled) return result;
        }
        return call_registered(registered, self, args, nargs, kwnames);
    }
};

}  // namespace detail

/* install_fast_method: puts `fast` in front of the method `name` of the bound class `cls`.
 * Given the class after its methods are defined. The class keeps the method under the same
 * name, at the same place among its members and with the same docstring; calls with keyword
 * arguments and every call that `fast` does not handle reach the registered method. Call
 * once per method, at module initialisation. */
template <FastCall fast>
void install_fast_method(const pybind11::handle& cls, const char* name) {
    using Method = detail::FastMethod<fast>;
    const pybind11::object member = cls.attr("__dict__")[name];
    PyObject* function = PyInstanceMethod_Check(member.ptr())
                             ? PyInstanceMethod_GET_FUNCTION(member.ptr())
                             : member.ptr();
    Py_INCREF(function);
    Method::registered = function;
    Method::doc = pybind11::str(pybind11::handle(function).attr("__doc__"));
    Method::definition.ml_name = name;
    Method::definition.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
        static_cast<PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)>(
            &Method::call)));
    Method::definition.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    Method::definition.ml_doc = Method::doc.c_str();
    const pybind11::object descriptor = pybind11::reinterpret_steal<pybind11::object>(
        PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &Method::definition));
    if (!descriptor) throw pybind11::error_already_set();
    if (PyObject_SetAttrString(cls.ptr(), name, descriptor.ptr()) != 0) {
        throw pybind11::error_already_set();
    }
}

/* new_bound_object: a new Python object of the bound class T holding `holder`: an owned
 * instance whose holder is a copy of `holder`, as the binding library's cast of a holder makes
 * it, without that cast's search for a Python object that already wraps the pointer and without
 * entering the object in the library's table of wrapped pointers. That table serves only casts
 * that look for an existing wrapper; `holder` must point to a record made for this object,
 * which nothing wraps yet and nothing casts again (the library's deallocation skips the table
 * for an instance that was never entered). Returns a new reference. Throws error_already_set
 * when the object cannot be allocated, and whatever the cast throws when T is not registered. */
template <typename T>
PyObject* new_bound_object(std::shared_ptr<T> holder) {
    static_assert(!std::is_polymorphic<T>::value, "a polymorphic type needs the cast's lookup");
    namespace pd = pybind11::detail;
    static const pd::type_info* const type = pd::get_type_info(typeid(T));
    if (type == nullptr) return pybind11::cast(std::move(holder)).release().ptr();
    PyObject* self = type->type->tp_alloc(type->type, 0);
    if (self == nullptr) throw pybind11::error_already_set();
    pybind11::object owner = pybind11::reinterpret_steal<pybind11::object>(self);
    auto* instance = reinterpret_cast<pd::instance*>(self);
    // The layout of one bound type with a small holder is the simple one, every time: after the
    // first object shows it, later objects set its fields as allocate_layout sets them, without
    // looking the type's bases up again.
    static bool simple = false;
    if (simple) {
        instance->simple_layout = true;
        instance->simple_value_holder[0] = nullptr;
        instance->simple_holder_constructed = false;
        instance->simple_instance_registered = false;
    } else {
        instance->allocate_layout();
        simple = instance->simple_layout;
    }
    pd::value_and_holder slots =
        simple ? pd::value_and_holder(instance, type, 0, 0) : instance->get_value_and_holder(type);
    slots.value_ptr() = holder.get();
    new (std::addressof(slots.holder<std::shared_ptr<T>>())) std::shared_ptr<T>(std::move(holder));
    slots.set_holder_constructed();
    instance->owned = true;
    return owner.release().ptr();
}

namespace detail {

template <typename T>
struct PlainDealloc {
    static inline PyTypeObject* type = nullptr;
    static inline destructor library_dealloc = nullptr;

    static void dealloc(PyObject* self) {
        auto* instance = reinterpret_cast<pybind11::detail::instance*>(self);
        if (Py_TYPE(self) != type || !instance->simple_layout ||
            instance->simple_instance_registered || !instance->simple_holder_constructed ||
            instance->has_patients || instance->weakrefs != nullptr) {
            library_dealloc(self);
            return;
        }
        // The block is freed next, so its fields are left as they are.
        reinterpret_cast<std::shared_ptr<T>*>(&instance->simple_value_holder[1])->~shared_ptr();
        type->tp_free(self);
        Py_DECREF(type);
    }
};

}  // namespace detail

/* install_plain_dealloc: gives the bound class `cls` of T (held by std::shared_ptr<T>, its
 * objects made by new_bound_object) a deallocation that frees an object of exactly that class,
 * in the simple layout, never entered in the table of wrapped pointers and without patients or
 * weak references, by destroying its holder and freeing it. Every other object goes to the
 * binding library's deallocation, which would look the class's layout up in the library's
 * internals and keep the pending exception aside while the holder is destroyed; T's destructor
 * touches no Python object. Classes with a dict or collected by the cyclic collector keep the
 * library's deallocation. Call once per class at module initialisation. */
template <typename T>
void install_plain_dealloc(const pybind11::handle& cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (PyType_HasFeature(type, Py_TPFLAGS_HAVE_GC) ||
        PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT)) {
        return;
    }
    detail::PlainDealloc<T>::type = type;
    detail::PlainDealloc<T>::library_dealloc = type->tp_dealloc;
    type->tp_dealloc = &detail::PlainDealloc<T>::dealloc;
}

/* Runs `body` (which returns a new reference) and turns any C++ exception into the Python
 * exception the binding library would raise for it, returning nullptr then. */
template <typename Body>
PyObject* translated(Body&& body) {
    try {
        return body();
    } catch (...) {
        pybind11::detail::try_translate_exceptions();
        return nullptr;
    }
}

}  // namespace vorlix::ziwei::bindings
