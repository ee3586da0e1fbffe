/*
 * Counts calls inside a region under one mutex. Enter admits a call only while open, Leave wakes
 * every waiter when the count returns to 0, and WaitUntilIdle blocks until then or until its
 * timeout.
 */
#include "scan/rundown.h"

#include <chrono>

namespace zel {

void Rundown::Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
}

void Rundown::Close() {
    std::lock_guard<std::mutex> hold(lock_);
    // Calls already inside stay counted; only new entries are refused.
    open_ = false;
}

bool Rundown::IsOpen() const {
    std::lock_guard<std::mutex> hold(lock_);
    return open_;
}

bool Rundown::Enter() {
    std::lock_guard<std::mutex> hold(lock_);
    if (!open_) return false;
    ++inside_;
    return true;
}

void Rundown::Leave() {
    std::lock_guard<std::mutex> hold(lock_);
    if (--inside_ == 0) idle_.notify_all();
}

bool Rundown::WaitUntilIdle(DWORD milliseconds) {
    std::unique_lock<std::mutex> hold(lock_);
    const auto idle = [this] { return inside_ == 0; };
    if (milliseconds == INFINITE) {
        idle_.wait(hold, idle);
        return true;
    }
    // False when the time ran out with calls still inside.
    return idle_.wait_for(hold, std::chrono::milliseconds(milliseconds), idle);
}

int Rundown::CallsInside() {
    std::lock_guard<std::mutex> hold(lock_);
    return inside_;
}

}  // namespace zel
