// The library's channel into the host's debug log (zel_base_*_debug_log). The log is
// open while any initialised provider uses it: each provider takes one use (SharedUse),
// the first use opens the log, the last one given back closes it, so an open handle is
// never overwritten and a provider that ends late never closes a newer one's log.
// Writing while it is closed passes handle 0 to the host. Writes on any thread read the
// handle under a shared lock that opening and closing take exclusively: no write passes
// a handle being opened or already closed.
//
// The format is printf-style and always the library's own text: text from outside (a
// path, a request) goes in as an argument of "%s", never as the format.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <shared_mutex>

#include "base/shared_use.h"
#include "base/singleton.h"
#include "host/zel_base_entries.h"

namespace zel {

constexpr int32_t kLogFailure = 3;      // every such message begins with "It failed to"
constexpr int32_t kLogInformation = 6;
extern const char kDebugLogName[];      // "ZelScanServiceControl"

class DebugLogImpl {
public:
    // One use more when the log is open for it: while the log is not open (handle 0),
    // zel_base_create_debug_log with the log name first. 0 when the log is open;
    // 0xE0000010 when that entry is unbound, the entry's failure (E_FAIL when it answered
    // success) when it issued no handle: then no use is taken and the next take tries
    // again.
    HRESULT TakeUse();
    // One use fewer; the last one calls zel_base_close_debug_log (skipped when unbound),
    // and the handle is 0 afterwards. A use never taken is not given back.
    void GiveBackUse();

    // The message formatted whole (a fixed buffer of 1024 bytes, the heap for longer
    // ones: never cut, never split) and passed in one call. Answers that call's result,
    // 0xE0000010 when zel_base_debug_log is unbound.
    HRESULT Write(int32_t level, const char* format, ...)
        __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)));
    HRESULT WriteV(int32_t level, const char* format, va_list args)
        __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 0)));

private:
    // The message to the host with the handle, under the shared lock.
    HRESULT Pass(ZelBaseDebugLogFn write, int32_t level, const char* text) const;

    mutable std::shared_mutex handleLock_;  // handle_ and uses_: shared by writes
    ZelLogHandle handle_ = 0;
    int uses_ = 0;
};

using DebugLog = Singleton<DebugLogImpl>;
// A provider's use of the debug log.
using DebugLogUse = SharedUse<DebugLogImpl, &DebugLog::Instance>;

}  // namespace zel
