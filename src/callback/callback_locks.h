// The locks of the callback object and of the event log, each with its place in the one
// order in which a thread may take them:
//
//   event-log file  ->  engine-event  ->  main  ->  drive  ->  event-log queue  ->  event-log pending
//   begun-file sum  ->  main (which guards the begun files' queue)
//   begun-file sum  ->  folder sizes
//
// A thread holding one of them takes only locks further right (the main lock, which is
// recursive, may also be taken again). The event log's file lock (its opening and
// closing) comes first: it is taken only with no callback lock held; a write of the file
// holds no lock at all, so it never waits under a lock the engine's threads or the life
// cycle need; the pending lock is a leaf. Every entry checks the order on its
// thread; a lock taken out of order is counted (and reported to the debug log), never
// stopped, so a test can assert that a scenario took none.
#pragma once

#include <cstdint>

#include "base/win_handles.h"

namespace zel {

enum class CallbackLockRank : uint8_t {
    kEventLogFile = 0,    // the log's opening and closing; taken with no callback lock held
    kBegunFileSum = 1,    // taken with no callback lock held
    kFolderSizes = 2,     // takes none
    kEngineEvent = 3,
    kMain = 4,
    kDrive = 5,
    kEventLogQueue = 6,
    kEventLogPending = 7,
};

// How often the calling thread holds a lock of each rank (the main lock may be nested).
uint32_t* LocksHeldByThisThread() noexcept;

// A critical section with its rank; entered through RankedLockHold.
class RankedLock {
public:
    explicit RankedLock(CallbackLockRank rank) noexcept : rank_(rank) {}
    RankedLock(const RankedLock&) = delete;
    RankedLock& operator=(const RankedLock&) = delete;

private:
    friend class RankedLockHold;
    // `held`: the calling thread's counts (LocksHeldByThisThread).
    void Enter(uint32_t* held) noexcept;
    void Leave(uint32_t* held) noexcept;

    CriticalSection lock_;
    CallbackLockRank rank_;
};

// Finds the thread's counts once for both of its steps: a thread-local lookup is a call
// here, and the engine's events take several locks a file.
class RankedLockHold {
public:
    explicit RankedLockHold(RankedLock& lock) noexcept : lock_(lock), held_(LocksHeldByThisThread()) {
        lock_.Enter(held_);
    }
    ~RankedLockHold() { lock_.Leave(held_); }
    RankedLockHold(const RankedLockHold&) = delete;
    RankedLockHold& operator=(const RankedLockHold&) = delete;

private:
    RankedLock& lock_;
    uint32_t* held_;
};

// How many times, in the whole process, a lock was taken against the order.
uint32_t LockOrderViolations();

}  // namespace zel
