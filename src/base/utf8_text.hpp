#pragma once
// UTF-8 well-formedness of byte strings that come from outside (keys, labels, option names,
// file text quoted in messages).

#include <string>
#include <string_view>

namespace vorlix::ziwei {

/* is_valid_utf8: whether a byte string is well-formed UTF-8 (RFC 3629: no overlong forms, no
 * surrogates, nothing above U+10FFFF). NUL bytes are well-formed. */
bool is_valid_utf8(std::string_view text);

/* escape_invalid_utf8: the text with every byte that is not part of a well-formed UTF-8
 * sequence written as the four characters \xNN (upper-case hex); well-formed text comes back
 * unchanged. The result is always well-formed UTF-8. */
std::string escape_invalid_utf8(std::string_view text);

}  // namespace vorlix::ziwei
