/*
 * Counts the calls inside the gate under one mutex: Enter refuses while closed, each Pass that
 * entered calls Leave once when destroyed, and the last Leave wakes WaitUntilIdle, so Close then
 * WaitUntilIdle means no call is left inside.
 */
#include "scan/service_gate.h"

#include <chrono>

namespace zel {

void ServiceGate::Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
}

void ServiceGate::Close() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = false;
}

bool ServiceGate::WaitUntilIdle(DWORD milliseconds) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate is checked before waiting, so an idle gate answers true at once.
    return idle_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return inside_ == 0; });
}

int ServiceGate::CallsInside() {
    std::lock_guard<std::mutex> hold(lock_);
    return inside_;
}

bool ServiceGate::Enter() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!open_) return false;
    ++inside_;
    return true;
}

void ServiceGate::Leave() {
    std::lock_guard<std::mutex> hold(lock_);
    if (--inside_ == 0) idle_.notify_all();
}

// A refused Pass holds null, so its destructor never calls Leave for a call that was never
// counted.
ServiceGate::Pass::Pass(ServiceGate& gate) : gate_(gate.Enter() ? &gate : nullptr) {}

ServiceGate::Pass::~Pass() {
    if (gate_ != nullptr) gate_->Leave();
}

}  // namespace zel
