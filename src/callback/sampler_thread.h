// The sampler's thread: from construction until destruction it makes one pass every
// 90 ms. Destruction sets the stop event and waits for a pass under way to finish (a
// pass may hold the callback's main lock: it is never cut off). A pass that throws is
// skipped (the debug log tells the first of a run of them) and the next one runs.
#pragma once

#include <windows.h>

#include <functional>

#include "base/win_handles.h"

namespace zel {

class SamplerThread {
public:
    static constexpr DWORD kPeriodMs = 90;

    // Throws std::runtime_error when the stop event or the thread cannot be made.
    explicit SamplerThread(std::function<void()> pass);
    ~SamplerThread();
    SamplerThread(const SamplerThread&) = delete;
    SamplerThread& operator=(const SamplerThread&) = delete;

private:
    // The thread procedure: a pass each period until the stop event is set; exit code 0.
    static DWORD WINAPI Run(void* self);

    std::function<void()> pass_;
    UniqueHandle stopEvent_;
    UniqueHandle thread_;
};

}  // namespace zel
