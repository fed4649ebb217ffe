// NativeZiweiDataCatalog: a loaded profile, handed to contexts through a capsule.

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "bindings/ziwei_native/catalog_capsule.hpp"
#include "bindings/ziwei_native/conversions.hpp"
#include "bindings/ziwei_native/registration.hpp"
#include "bindings/ziwei_native/released_lock.hpp"
#include "catalog/data_catalog.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

void register_catalog(py::module_& m) {
    py::class_<ZiweiDataCatalog, std::shared_ptr<ZiweiDataCatalog>>(m, "NativeZiweiDataCatalog")
        .def(py::init([](const py::object& profile_path) {
                 if (!PyUnicode_Check(profile_path.ptr()) && !PyBytes_Check(profile_path.ptr()) &&
                     !PyByteArray_Check(profile_path.ptr())) {
                     throw py::type_error("profile_path must be str, bytes or bytearray");
                 }
                 const std::string path = to_byte_string(profile_path);
                 // Loading parses and compiles for a tenth of a second or more: other threads
                 // run meanwhile, as they do while a context composes.
                 const ReleasedLock unlocked;
                 return std::make_shared<ZiweiDataCatalog>(path);
             }),
             py::arg("profile_path"))
        .def("_core_context_capsule", &make_catalog_capsule)
        .def("reload",
             [](ZiweiDataCatalog& catalog) {
                 const ReleasedLock unlocked;
                 catalog.reload();
             })
        .def_property_readonly("generation", &ZiweiDataCatalog::generation);
}

}  // namespace vorlix::ziwei::bindings
