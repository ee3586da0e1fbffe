// One open session's engine task, shared by the session map and by every request that
// is using it at the moment. A request holds a SessionLease for as long as it calls the
// engine with the task; the close that has taken the entry out of the map waits until
// every lease is gone before it calls CloseTask, so no request ever passes the engine a
// task that a concurrent close has ended.
//
// The entry also carries what a close needs of its own session only: the mark that one
// close has claimed it (a second close answers at once), and the lock a processing run
// of this session holds, on which its close waits. A close never waits for anything of
// another session.
#pragma once

#include <atomic>
#include <memory>

#include "base/win_handles.h"
#include "engine/dov_engine.h"
#include "scan/rundown.h"

namespace zel {

class SessionTask {
public:
    explicit SessionTask(Dov::DovTask* task) noexcept : task_(task) {}
    SessionTask(const SessionTask&) = delete;
    SessionTask& operator=(const SessionTask&) = delete;

    Dov::DovTask* Task() const noexcept { return task_; }

    // True for the first caller only: that close owns the session's end.
    bool ClaimClose() noexcept { return !closing_.exchange(true); }
    bool Closing() const noexcept { return closing_.load(); }
    // Held by a processing run of this session for its whole run.
    CriticalSection& RunLock() noexcept { return runLock_; }

    // The requests using the task (the leases).
    Rundown& Calls() noexcept { return calls_; }
    // Returns once no request uses the task, and no lease begins any more. For an entry
    // no longer in the map.
    void WaitUntilUnused() {
        calls_.Close();
        // Without a time limit the wait only ends once idle.
        static_cast<void>(calls_.WaitUntilIdle(INFINITE));
    }

private:
    Dov::DovTask* const task_;
    std::atomic<bool> closing_{false};
    CriticalSection runLock_;
    Rundown calls_{true};
};

// A request's hold on a session's task; empty when the session was not found.
class SessionLease {
public:
    SessionLease() noexcept = default;
    explicit SessionLease(std::shared_ptr<SessionTask> entry) : entry_(std::move(entry)) {
        if (entry_ && !entry_->Calls().Enter()) entry_.reset();
    }
    SessionLease(SessionLease&& other) noexcept = default;
    SessionLease& operator=(SessionLease&& other) noexcept {
        Release();
        entry_ = std::move(other.entry_);
        return *this;
    }
    SessionLease(const SessionLease&) = delete;
    SessionLease& operator=(const SessionLease&) = delete;
    ~SessionLease() { Release(); }

    explicit operator bool() const noexcept { return static_cast<bool>(entry_); }
    Dov::DovTask* Task() const noexcept { return entry_ ? entry_->Task() : nullptr; }
    // The session's entry; only on a lease that found one.
    SessionTask* operator->() const noexcept { return entry_.get(); }
    // Ends this lease's hold and hands over the entry (a close, before it waits for the
    // other holders); the lease is empty afterwards.
    std::shared_ptr<SessionTask> EndHold() noexcept {
        if (entry_) entry_->Calls().Leave();
        return std::move(entry_);
    }

private:
    void Release() noexcept {
        if (entry_) entry_->Calls().Leave();
        entry_.reset();
    }
    std::shared_ptr<SessionTask> entry_;
};

}  // namespace zel
