#include "callback/sampler_thread.h"

#include <stdexcept>
#include <utility>

namespace zel {

SamplerThread::SamplerThread(std::function<void()> pass) : pass_(std::move(pass)) {
    stopEvent_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!stopEvent_) throw std::runtime_error("It failed to create the sampler's stop event.");
    thread_.reset(CreateThread(nullptr, 0, &SamplerThread::Run, this, 0, nullptr));
    if (!thread_) throw std::runtime_error("It failed to start the sampler thread.");
}

SamplerThread::~SamplerThread() {
    SetEvent(stopEvent_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
}

DWORD WINAPI SamplerThread::Run(void* self) {
    auto* thread = static_cast<SamplerThread*>(self);
    while (WaitForSingleObject(thread->stopEvent_.get(), kPeriodMs) == WAIT_TIMEOUT) thread->pass_();
    return 0;
}

}  // namespace zel
