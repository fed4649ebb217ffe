// Record views: small Python objects that each point at one fixed-size record of a packed bytes
// batch. A search hands out tens of thousands of runs; making their objects here, a few dozen
// nanoseconds each, keeps a dense answer from being spent on object creation in the
// interpreter. The Python classes built on the base type read their fields from the record.

#include <pybind11/pybind11.h>

#include "bindings/zwds_core/registration.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings::core {
namespace {

struct RecordViewObject {
    PyObject_HEAD PyObject* batch;  // the packed records (bytes)
    Py_ssize_t at;                  // the offset of this view's record
    PyObject* source;               // what made the batch (any object, None by default)
};

PyTypeObject* record_view_type = nullptr;  // set once when the module loads

// A new view of type `type` (RecordView or a subclass) of the record at `at`; null on error.
PyObject* make_view(PyTypeObject* type, PyObject* batch, Py_ssize_t at, PyObject* source) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    auto* view = reinterpret_cast<RecordViewObject*>(self);
    view->batch = Py_NewRef(batch);
    view->at = at;
    view->source = Py_NewRef(source);
    return self;
}

int record_view_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* view = reinterpret_cast<RecordViewObject*>(self);
    Py_VISIT(view->batch);
    Py_VISIT(view->source);
    Py_VISIT(Py_TYPE(self));  // a heap type: its instances hold it
    return 0;
}

int record_view_clear(PyObject* self) {
    auto* view = reinterpret_cast<RecordViewObject*>(self);
    Py_CLEAR(view->batch);
    Py_CLEAR(view->source);
    return 0;
}

void record_view_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    record_view_clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// RecordView(batch, at=0, source=None)
PyObject* record_view_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"batch", "at", "source", nullptr};
    PyObject* batch = nullptr;
    Py_ssize_t at = 0;
    PyObject* source = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "S|nO", const_cast<char**>(keywords), &batch,
                                     &at, &source)) {
        return nullptr;
    }
    if (at < 0 || at > PyBytes_GET_SIZE(batch)) {
        PyErr_SetString(PyExc_ValueError, "the record offset lies outside the batch");
        return nullptr;
    }
    return make_view(type, batch, at, source);
}

// Copies and pickles remake a view from its batch, offset and source.
PyObject* record_view_reduce(PyObject* self, PyObject* /*unused*/) {
    auto* view = reinterpret_cast<RecordViewObject*>(self);
    if (view->batch == nullptr || view->source == nullptr) {
        PyErr_SetString(PyExc_TypeError, "a cleared record view cannot be copied");
        return nullptr;
    }
    return Py_BuildValue("O(OnO)", reinterpret_cast<PyObject*>(Py_TYPE(self)), view->batch,
                         view->at, view->source);
}

PyMethodDef record_view_methods[] = {
    {"__reduce__", record_view_reduce, METH_NOARGS, "Remakes the view from its record."},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef record_view_members[] = {
    {"_batch", Py_T_OBJECT_EX, offsetof(RecordViewObject, batch), Py_READONLY,
     "The packed records this view points into."},
    {"_at", Py_T_PYSSIZET, offsetof(RecordViewObject, at), Py_READONLY,
     "The offset of the view's record in the batch."},
    {"_source", Py_T_OBJECT_EX, offsetof(RecordViewObject, source), Py_READONLY,
     "What made the batch."},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot record_view_slots[] = {
    {Py_tp_doc, const_cast<char*>("A view of one fixed-size record of a packed bytes batch.")},
    {Py_tp_new, reinterpret_cast<void*>(record_view_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(record_view_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(record_view_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(record_view_clear)},
    {Py_tp_free, reinterpret_cast<void*>(PyObject_GC_Del)},
    {Py_tp_members, record_view_members},
    {Py_tp_methods, record_view_methods},
    {0, nullptr},
};

PyType_Spec record_view_spec = {
    "zwds._core.RecordView",
    sizeof(RecordViewObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    record_view_slots,
};

// The views of every record of a batch, as instances of cls (RecordView or a subclass).
// Untracked views are left out of the cycle collector's lists: only for views that can never
// be part of a reference cycle (a source and fields that cannot lead back to a view), which
// spares the collector from walking tens of thousands of them.
py::list views_of_batch(const py::handle& cls, const py::bytes& batch, Py_ssize_t record_size,
                        const py::handle& source, bool untracked) {
    if (!PyType_Check(cls.ptr()) ||
        !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls.ptr()), record_view_type)) {
        throw py::type_error("views_of_batch needs RecordView or a subclass of it");
    }
    const Py_ssize_t size = PyBytes_GET_SIZE(batch.ptr());
    if (record_size <= 0 || size % record_size != 0) {
        throw py::value_error("the batch is not a whole number of records");
    }
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    const Py_ssize_t count = size / record_size;
    auto views = py::reinterpret_steal<py::list>(PyList_New(count));
    if (!views) throw py::error_already_set();
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* self = make_view(type, batch.ptr(), i * record_size, source.ptr());
        if (self == nullptr) throw py::error_already_set();
        if (untracked) PyObject_GC_UnTrack(self);
        PyList_SET_ITEM(views.ptr(), i, self);
    }
    return views;
}

}  // namespace

void register_record_views(py::module_& m) {
    auto type = py::reinterpret_steal<py::object>(PyType_FromSpec(&record_view_spec));
    if (!type) throw py::error_already_set();
    record_view_type = reinterpret_cast<PyTypeObject*>(type.ptr());
    m.add_object("RecordView", type);  // the module keeps the type for the process
    m.def("views_of_batch", &views_of_batch, py::arg("cls"), py::arg("batch"),
          py::arg("record_size"), py::arg("source"), py::arg("untracked") = false,
          "A list of instances of cls (RecordView or a subclass), one per record of the batch, "
          "in order, each pointing at its record and holding source. untracked=True keeps them "
          "out of the cycle collector: only for views that can never be part of a reference "
          "cycle.");
}

}  // namespace vorlix::ziwei::bindings::core
