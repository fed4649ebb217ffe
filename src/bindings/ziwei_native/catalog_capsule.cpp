#include "bindings/ziwei_native/catalog_capsule.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {
namespace {

using CatalogRef = std::shared_ptr<ZiweiDataCatalog>;

void release_catalog_reference(PyObject* capsule) {
    delete static_cast<CatalogRef*>(PyCapsule_GetPointer(capsule, kCatalogCapsuleName));
}

}  // namespace

py::capsule make_catalog_capsule(CatalogRef catalog) {
    auto reference = std::make_unique<CatalogRef>(std::move(catalog));
    PyObject* capsule =
        PyCapsule_New(reference.get(), kCatalogCapsuleName, &release_catalog_reference);
    if (capsule == nullptr) throw py::error_already_set();
    reference.release();
    return py::reinterpret_steal<py::capsule>(capsule);
}

CatalogRef catalog_from_capsule(const py::capsule& capsule) {
    void* pointer = PyCapsule_GetPointer(capsule.ptr(), kCatalogCapsuleName);
    if (pointer == nullptr) throw py::error_already_set();
    // The destructor identifies capsules made here: the pointer of another module's capsule of
    // the same name cannot be trusted to be a catalog reference.
    if (PyCapsule_GetDestructor(capsule.ptr()) != &release_catalog_reference) {
        throw py::type_error("the catalog capsule was not made by NativeZiweiDataCatalog");
    }
    return *static_cast<CatalogRef*>(pointer);
}

}  // namespace vorlix::ziwei::bindings
