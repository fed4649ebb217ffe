#pragma once
// The interpreter lock released for a scope, on the calls that draw a chart.

#include <Python.h>

namespace vorlix::ziwei::bindings {

/* ReleasedLock: releases the interpreter lock held by the calling thread for its lifetime and
 * takes it back when destroyed, also on an exception. It does what the binding library's
 * gil_scoped_release does by default, without that class's look-up of the library's internals,
 * which costs about as much as the release itself on a call that draws one chart. */
class ReleasedLock {
  public:
    ReleasedLock() noexcept : state_(PyEval_SaveThread()) {}
    ~ReleasedLock() { PyEval_RestoreThread(state_); }
    ReleasedLock(const ReleasedLock&) = delete;
    ReleasedLock& operator=(const ReleasedLock&) = delete;

  private:
    PyThreadState* state_;
};

}  // namespace vorlix::ziwei::bindings
