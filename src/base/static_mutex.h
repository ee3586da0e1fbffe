// The lock of process-wide state that load-time code may reach: an all-zero SRWLOCK is
// a valid unlocked lock, so a StaticMutex works from the moment the image is mapped,
// before the C++ runtime has run any (unordered) initialiser.
#pragma once

#include <windows.h>

namespace zel {

class StaticMutex {
public:
    constexpr StaticMutex() noexcept : lock_{} {}
    StaticMutex(const StaticMutex&) = delete;
    StaticMutex& operator=(const StaticMutex&) = delete;
    void Lock() noexcept { AcquireSRWLockExclusive(&lock_); }
    void Unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_;
};

// Holds a StaticMutex for a scope (the singletons' holder takes its own through Loki).
class StaticMutexLock {
public:
    explicit StaticMutexLock(StaticMutex& mutex) noexcept : mutex_(mutex) { mutex_.Lock(); }
    ~StaticMutexLock() { mutex_.Unlock(); }
    StaticMutexLock(const StaticMutexLock&) = delete;
    StaticMutexLock& operator=(const StaticMutexLock&) = delete;

private:
    StaticMutex& mutex_;
};

}  // namespace zel
