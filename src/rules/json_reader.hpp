#pragma once
// The strict JSON reader for user rule modules: RFC 8259 and nothing more.

#include <cstddef>
#include <string_view>

#include "rules/json_value.hpp"

namespace vorlix::ziwei::detail {

// Containers may nest this deep; the top-level value has depth 0.
inline constexpr int kJsonMaxDepth = 128;

/* parse_json: reads one complete JSON document.
 * Given: the document bytes (need not end with NUL; may contain NUL bytes).
 * Returns: the value tree; object members sorted by byte-wise key order.
 * Errors: JsonError "JSON byte " + offset + ": " + reason at the first fault, offset being the
 * reader's position when the fault is detected; duplicate object keys, nesting beyond 129
 * containers, comments, trailing commas and non-JSON number forms are faults. Numbers are read
 * in the C locale whatever the process locale; a magnitude beyond the double range is a fault,
 * one below it reads as zero or a subnormal. std::bad_alloc passes through. One pass, no
 * backtracking. */
JsonValue parse_json(std::string_view text);

}  // namespace vorlix::ziwei::detail
