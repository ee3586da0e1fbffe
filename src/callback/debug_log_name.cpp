/*
 * Converts the UTF-16 name to UTF-8, then copies it byte by byte, replacing each byte of a
 * character that must be escaped with its own "%XX".
 */
#include "callback/debug_log_name.h"

#include <cstdio>

#include "json/utf_buffers.h"

namespace zel {

namespace {

// How many bytes at `at` form one character that is written escaped (0: none).
size_t EscapedLength(const std::string& text, size_t at) {
    // Bytes past the end read as 0, so a sequence cut off at the end of the text is not taken for
    // a C1 character or U+2028.
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned char first = byte(at);
    if (first == '%' || first < 0x20 || first == 0x7F) return 1;
    if (first == 0xC2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F) return 2;                     // C1
    if (first == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9)) return 3;  // U+2028/9
    return 0;
}

}  // namespace

std::string DebugLogName(const wchar_t* name) {
    if (name == nullptr) return std::string();
    const std::string text = Utf16ToUtf8Buffer(name).Text();
    std::string written;
    written.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t escaped = EscapedLength(text, at);
        if (escaped == 0) {
            written.push_back(text[at++]);
            continue;
        }
        // Every byte of the character gets its own escape: U+2028 (E2 80 A8) becomes "%E2%80%A8",
        // and '%' becomes "%25".
        for (const size_t end = at + escaped; at < end; ++at) {
            char hex[4];
            // Four characters fit exactly: '%', two hex digits and the terminator.
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned>(static_cast<unsigned char>(text[at])));
            written.append(hex);
        }
    }
    return written;
}

}  // namespace zel
