#pragma once
// Letting a long engine walk that runs without the interpreter lock be stopped by Ctrl-C.

#include <pybind11/pybind11.h>

namespace vorlix::ziwei::bindings {

/* SignalPoll: the stop request of a walk run with the interpreter lock released.
 * poll (given the SignalPoll as data) takes the lock, runs the interpreter's signal handlers
 * and, when one raised (KeyboardInterrupt for Ctrl-C), keeps that exception and answers true,
 * as it does on every later call. raise_if_stopped, called with the lock held after the walk,
 * raises the kept exception. */
class SignalPoll {
  public:
    static bool poll(void* data);
    bool stopped() const { return stopped_; }
    void raise_if_stopped();

  private:
    bool stopped_ = false;
    pybind11::object type_;
    pybind11::object value_;
    pybind11::object traceback_;
};

}  // namespace vorlix::ziwei::bindings
