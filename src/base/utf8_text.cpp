/*
 * Validates UTF-8 one sequence at a time. sequence_length measures the well-formed sequence
 * starting at a position, or returns 0 when none starts there. is_valid_utf8 walks the text by
 * those lengths. escape_invalid_utf8 copies each well-formed sequence and writes each rejected
 * byte as \xNN, then resumes at the very next byte.
 */
#include "base/utf8_text.hpp"

#include <cstddef>
#include <cstdint>

namespace vorlix::ziwei {
namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Lead E0 raises low to A0 to refuse overlong three-byte forms, and ED lowers high to 9F to
    // refuse surrogates: ED A0 80 would be U+D800 and is rejected. F0 raises low to 90, and F4
    // lowers high to 8F, capping code points at U+10FFFF.
    std::uint8_t low = 0x80;   // bounds of the second byte, which exclude overlong forms,
    std::uint8_t high = 0xBF;  // surrogates and code points above U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so each of its bytes is escaped
    // separately.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string escape_invalid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(text, at);
        // Only the failing lead byte is escaped before scanning resumes. For example, E2 82 41
        // becomes \xE2, then \x82 (a lone continuation byte), then the A is copied.
        if (length == 0) {
            const auto value = static_cast<std::uint8_t>(text[at]);
            escaped += "\\x";
            escaped += kHex[value >> 4];
            escaped += kHex[value & 0x0F];
            ++at;
        } else {
            escaped.append(text, at, length);
            at += length;
        }
    }
    return escaped;
}

}  // namespace vorlix::ziwei
