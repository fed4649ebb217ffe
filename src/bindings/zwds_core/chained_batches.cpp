// Chained batches: one iterator over the items of the lists another iterator yields, as
// itertools.chain.from_iterable gives them, for a source that releases the interpreter lock
// while it makes a list (the search's batches of runs). chain.from_iterable is not safe there:
// a second thread's next() while the first waits for the source finds the source running,
// drops it, and frees the generator under the first thread. This iterator refuses a second
// next() while one is in progress with a ValueError, as a generator does.

#include <pybind11/pybind11.h>

#include "bindings/zwds_core/registration.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

struct ChainedBatchesObject {
    PyObject_HEAD PyObject* source;  // the iterator of lists; null once exhausted
    PyObject* active;                // the list being handed out, or null
    Py_ssize_t next;                 // the index of active's next item
    bool busy;                       // a next() is in progress
};

int chained_batches_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* chain = reinterpret_cast<ChainedBatchesObject*>(self);
    Py_VISIT(chain->source);
    Py_VISIT(chain->active);
    Py_VISIT(Py_TYPE(self));
    return 0;
}

int chained_batches_clear(PyObject* self) {
    auto* chain = reinterpret_cast<ChainedBatchesObject*>(self);
    if (chain->busy) return 0;  // the running next() holds what it uses
    Py_CLEAR(chain->source);
    Py_CLEAR(chain->active);
    return 0;
}

void chained_batches_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    auto* chain = reinterpret_cast<ChainedBatchesObject*>(self);
    Py_CLEAR(chain->source);
    Py_CLEAR(chain->active);
    type->tp_free(self);
    Py_DECREF(type);
}

// ChainedBatches(source): source is any iterable of lists (other iterables are copied).
PyObject* chained_batches_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"source", nullptr};
    PyObject* iterable = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O", const_cast<char**>(keywords),
                                     &iterable)) {
        return nullptr;
    }
    PyObject* source = PyObject_GetIter(iterable);
    if (source == nullptr) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        Py_DECREF(source);
        return nullptr;
    }
    auto* chain = reinterpret_cast<ChainedBatchesObject*>(self);
    chain->source = source;
    chain->active = nullptr;
    chain->next = 0;
    chain->busy = false;
    return self;
}

// The next list of the source as a list (a new reference), null at its end or on an error.
// The source may release the interpreter lock; it is held by a reference of its own meanwhile.
PyObject* next_batch(ChainedBatchesObject* chain) {
    PyObject* source = Py_NewRef(chain->source);
    PyObject* batch = PyIter_Next(source);
    Py_DECREF(source);
    if (batch == nullptr || PyList_CheckExact(batch)) return batch;
    PyObject* list = PySequence_List(batch);
    Py_DECREF(batch);
    return list;
}

PyObject* chained_batches_iternext(PyObject* self) {
    auto* chain = reinterpret_cast<ChainedBatchesObject*>(self);
    if (chain->busy) {
        PyErr_SetString(PyExc_ValueError,
                        "iterator already executing: one thread at a time may take its items");
        return nullptr;
    }
    chain->busy = true;
    PyObject* item = nullptr;
    while (chain->source != nullptr || chain->active != nullptr) {
        if (chain->active != nullptr && chain->next < PyList_GET_SIZE(chain->active)) {
            item = Py_NewRef(PyList_GET_ITEM(chain->active, chain->next));
            ++chain->next;
            break;
        }
        Py_CLEAR(chain->active);
        if (chain->source == nullptr) break;
        PyObject* batch = next_batch(chain);
        if (batch == nullptr) {
            Py_CLEAR(chain->source);  // exhausted, or failed: later calls end at once
            break;
        }
        chain->active = batch;
        chain->next = 0;
    }
    chain->busy = false;
    return item;
}

PyType_Slot chained_batches_slots[] = {
    {Py_tp_doc, const_cast<char*>("ChainedBatches(source)\n--\n\n"
                                  "The items of the lists an iterator yields, in order; a "
                                  "second thread's next() during one in progress raises "
                                  "ValueError.")},
    {Py_tp_new, reinterpret_cast<void*>(chained_batches_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(chained_batches_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(chained_batches_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(chained_batches_clear)},
    {Py_tp_iter, reinterpret_cast<void*>(PyObject_SelfIter)},
    {Py_tp_iternext, reinterpret_cast<void*>(chained_batches_iternext)},
    {Py_tp_free, reinterpret_cast<void*>(PyObject_GC_Del)},
    {0, nullptr},
};

PyType_Spec chained_batches_spec = {
    "zwds._core.ChainedBatches",
    sizeof(ChainedBatchesObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC,
    chained_batches_slots,
};

}  // namespace

void register_chained_batches(py::module_& m) {
    auto type = py::reinterpret_steal<py::object>(PyType_FromSpec(&chained_batches_spec));
    if (!type) throw py::error_already_set();
    m.add_object("ChainedBatches", type);
}

}  // namespace vorlix::ziwei::bindings::core
