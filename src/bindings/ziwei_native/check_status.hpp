#pragma once
// Turning a non-zero engine or calendar status into the base package's Python exception.

#include <cstdint>

namespace vorlix::ziwei::bindings {

/* check_status: returns at once for status 0; otherwise calls
 * vorlix.errors._raise_for_status(label, status, name, message, category) and lets its
 * exception propagate (as pybind11::error_already_set). If the raiser returns, throws
 * RuntimeError "native status raiser returned without throwing". The interpreter lock must be
 * held. */
void check_status(std::int32_t status, const char* label);

}  // namespace vorlix::ziwei::bindings
