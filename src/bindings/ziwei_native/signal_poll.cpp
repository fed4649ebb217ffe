/*
 * Polls for Python signals from a thread that runs without the interpreter lock. It keeps the
 * exception a signal handler raised, and the caller's thread rethrows it once the walk is over.
 */
#include "bindings/ziwei_native/signal_poll.hpp"

namespace py = pybind11;

namespace vorlix::ziwei::bindings {

bool SignalPoll::poll(void* data) {
    auto* self = static_cast<SignalPoll*>(data);
    // Once stopped, later polls answer true without taking the lock.
    if (self->stopped_) return true;
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() == 0) return false;
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    // Fetching clears the pending error in the interpreter and moves its three references into
    // this object.
    PyErr_Fetch(&type, &value, &traceback);
    self->type_ = py::reinterpret_steal<py::object>(type);
    self->value_ = py::reinterpret_steal<py::object>(value);
    self->traceback_ = py::reinterpret_steal<py::object>(traceback);
    self->stopped_ = true;
    return true;
}

void SignalPoll::raise_if_stopped() {
    if (!stopped_) return;
    // stopped_ is reset first, so each kept exception is raised once.
    stopped_ = false;
    PyErr_Restore(type_.release().ptr(), value_.release().ptr(), traceback_.release().ptr());
    throw py::error_already_set();
}

}  // namespace vorlix::ziwei::bindings
