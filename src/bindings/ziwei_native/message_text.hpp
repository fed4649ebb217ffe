#pragma once
// Exception messages that reach Python as text even when they quote bytes that are not UTF-8.

#include <pybind11/pybind11.h>

namespace vorlix::ziwei::bindings {

/* register_message_translator: registers, for the module's own functions, a translator that
 * lets every exception through to the binding library's standard translation except a
 * standard exception whose message is not well-formed UTF-8 (a file path, file text, option
 * name or label it quotes). That one is raised as the same Python exception the standard rules
 * choose (IndexError, ValueError, OverflowError, MemoryError or RuntimeError) with its invalid
 * bytes written as \xNN, instead of a UnicodeDecodeError about the message. */
void register_message_translator();

}  // namespace vorlix::ziwei::bindings
