// The locks of the callback object and of the event log, each with its place in the one
// order in which a thread may take them:
//
//   event-log file  ->  engine-event  ->  main  ->  drive  ->  event-log queue  ->  event-log pending
//   begun-file sum  ->  begun-file queue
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
    kBegunFileQueue = 2,  // takes none
    kFolderSizes = 3,     // takes none
    kEngineEvent = 4,
    kMain = 5,
    kDrive = 6,
    kEventLogQueue = 7,
    kEventLogPending = 8,
};

// A critical section with its rank; entered through RankedLockHold.
class RankedLock {
public:
    explicit RankedLock(CallbackLockRank rank) noexcept : rank_(rank) {}
    RankedLock(const RankedLock&) = delete;
    RankedLock& operator=(const RankedLock&) = delete;

    void Enter() noexcept;
    void Leave() noexcept;

private:
    CriticalSection lock_;
    CallbackLockRank rank_;
};

class RankedLockHold {
public:
    explicit RankedLockHold(RankedLock& lock) noexcept : lock_(lock) { lock_.Enter(); }
    ~RankedLockHold() { lock_.Leave(); }
    RankedLockHold(const RankedLockHold&) = delete;
    RankedLockHold& operator=(const RankedLockHold&) = delete;

private:
    RankedLock& lock_;
};

// How many times, in the whole process, a lock was taken against the order.
uint32_t LockOrderViolations();

}  // namespace zel
