// The library's channel into the host's debug log (zel_base_*_debug_log). The log is
// open between the provider's initialise and uninitialise; writing while it is closed
// passes handle 0 to the host.
//
// The format is printf-style and always the library's own text: text from outside (a
// path, a request) goes in as an argument of "%s", never as the format.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>

#include "base/singleton.h"
#include "host/zel_base_entries.h"

namespace zel {

constexpr int32_t kLogFailure = 3;      // every such message begins with "It failed to"
constexpr int32_t kLogInformation = 6;
extern const char kDebugLogName[];      // "ZelScanServiceControl"

class DebugLogImpl {
public:
    // zel_base_create_debug_log with the log name (skipped when unbound).
    void Open();
    // zel_base_close_debug_log (skipped when unbound); the handle is 0 afterwards.
    void Close();
    ZelLogHandle Handle() const { return handle_; }

    // The message formatted whole (a fixed buffer of 1024 bytes, the heap for longer
    // ones: never cut, never split) and passed in one call. Answers that call's result,
    // 0xE0000010 when zel_base_debug_log is unbound.
    HRESULT Write(int32_t level, const char* format, ...)
        __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)));
    HRESULT WriteV(int32_t level, const char* format, va_list args)
        __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 0)));

private:
    ZelLogHandle handle_ = 0;
};

using DebugLog = Singleton<DebugLogImpl>;

}  // namespace zel
