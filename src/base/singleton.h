// Process-wide singletons: Loki's SingletonHolder, created on first use under a
// class-level lock, destroyed by an exit handler, "Dead Reference Detected" afterwards.
#pragma once

#include <windows.h>

namespace zel {

// The class-level lock of every singleton. An all-zero SRWLOCK is a valid unlocked
// lock, so the lock works from the moment the image is mapped: load-time code may use
// a singleton before the C++ runtime has run the lock's own (unordered) initialiser.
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

}  // namespace zel

#define LOKI_DEFAULT_MUTEX ::zel::StaticMutex
#include <loki/Singleton.h>
#include <loki/Threads.h>

namespace zel {

template <class T>
using Singleton = Loki::SingletonHolder<T, Loki::CreateUsingNew, Loki::DefaultLifetime,
                                        Loki::ClassLevelLockable, StaticMutex>;

}  // namespace zel
