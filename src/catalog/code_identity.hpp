#pragma once
// The identity of loaded machine code: what a cache key holds so that an entry made by other
// code is never read.

#include <cstdint>
#include <string>

namespace vorlix::ziwei {

/* loaded_code_identity: the identity of the loaded object (executable or shared library) that
 * holds an address, and of every loaded library that object names as a dependency.
 * Given: an address of code or data inside a loaded object.
 * Returns: bytes that change whenever any of those objects changes: for each, its linker build
 * ID, or the BLAKE2b digest of its file when it has none (or a marker when that file cannot be
 * read), in load order; an empty string when no loaded object holds the address. */
std::string loaded_code_identity(std::uintptr_t address);

}  // namespace vorlix::ziwei
