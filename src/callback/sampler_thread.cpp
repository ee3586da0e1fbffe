/*
 * Runs a caller's pass on a thread of its own. The constructor makes an auto-reset stop event
 * before the thread, because Run waits on that event at once. Run treats each timeout of that wait
 * as the time for a pass, and the destructor sets the event and joins the thread.
 */
#include "callback/sampler_thread.h"

#include <stdexcept>
#include <utility>

#include "base/boundary_guard.h"
#include "host/debug_log.h"

namespace zel {

SamplerThread::SamplerThread(std::function<void()> pass) : pass_(std::move(pass)) {
    stopEvent_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!stopEvent_) throw std::runtime_error("It failed to create the sampler's stop event.");
    // The thread gets this and starts at once, so pass_ and stopEvent_ must already be set.
    thread_.reset(CreateThread(nullptr, 0, &SamplerThread::Run, this, 0, nullptr));
    if (!thread_) throw std::runtime_error("It failed to start the sampler thread.");
}

SamplerThread::~SamplerThread() {
    SetEvent(stopEvent_.get());
    // Waiting here keeps Run from touching members after they are destroyed.
    WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI SamplerThread::Run(void* self) {
    auto* thread = static_cast<SamplerThread*>(self);
    bool failing = false;  // told once per run of failed passes
    // Anything but a timeout, the set event or a failed wait, ends the loop.
    while (WaitForSingleObject(thread->stopEvent_.get(), kPeriodMs) == WAIT_TIMEOUT) {
        const HRESULT passed = GuardBoundary([thread] {
            thread->pass_();
            return S_OK;
        });
        // A success resets the mark so that the next run of failures is logged again.
        if (SUCCEEDED(passed)) {
            failing = false;
        } else if (!failing) {
            failing = true;
            DebugLog::Instance().Write(kLogFailure, "It failed to sample the scanned object's name, error 0x%08lX; the next pass tries again",
                                       static_cast<unsigned long>(passed));
        }
    }
    return 0;
}

}  // namespace zel
