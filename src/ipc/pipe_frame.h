// One message on the service-manager pipe: a 32-bit little-endian byte count, then that
// many bytes of UTF-8 text with no terminator. Requests carry "<path>?json=<JSON text>",
// answers the JSON text alone.
#pragma once

#include <windows.h>

#include <string>

namespace zel {

constexpr DWORD kPipeFrameHeaderBytes = 4;
constexpr char kPipeJsonSeparator[] = "?json=";

inline void EncodePipeFrameLength(DWORD length, unsigned char* header) {
    for (DWORD i = 0; i < kPipeFrameHeaderBytes; ++i) header[i] = static_cast<unsigned char>(length >> (8 * i));
}

inline DWORD DecodePipeFrameLength(const unsigned char* header) {
    DWORD length = 0;
    for (DWORD i = 0; i < kPipeFrameHeaderBytes; ++i) length |= static_cast<DWORD>(header[i]) << (8 * i);
    return length;
}

// The header and the text as one buffer, ready for writing. Throws std::bad_alloc.
inline std::string BuildPipeFrame(const std::string& text) {
    std::string frame(kPipeFrameHeaderBytes, '\0');
    EncodePipeFrameLength(static_cast<DWORD>(text.size()), reinterpret_cast<unsigned char*>(&frame[0]));
    frame += text;
    return frame;
}

}  // namespace zel
