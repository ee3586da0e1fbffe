// Result codes of the service-manager pipe transport, and the largest message it accepts.
#pragma once

#include <windows.h>

namespace zel {

constexpr HRESULT kPipeNotAvailable = static_cast<HRESULT>(0xE00C0004);   // wait failed (not 231)
constexpr HRESULT kPipeOpenFailed = static_cast<HRESULT>(0xE00C0005);     // five opens failed
constexpr HRESULT kPipeWriteFailed = static_cast<HRESULT>(0xE00C0009);
constexpr HRESULT kPipeReadFailed = static_cast<HRESULT>(0xE00C000B);
constexpr HRESULT kPipeBadArgument = static_cast<HRESULT>(0xE00C000D);
constexpr HRESULT kPipeEmptyAnswer = static_cast<HRESULT>(0xE00C0010);
constexpr HRESULT kPipeOutOfMemory = static_cast<HRESULT>(0xE00C001E);
constexpr HRESULT kPipeNameLookupFailed = static_cast<HRESULT>(0xE00C001F);

// A frame announcing more than this many bytes is refused as a read failure: a peer's
// four length bytes must not make this process allocate up to 4 GiB. Service-manager
// answers (product lists included) are a few kilobytes.
constexpr DWORD kMaxPipeMessageBytes = 16u * 1024u * 1024u;

}  // namespace zel
