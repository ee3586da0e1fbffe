// Process-wide singletons: Loki's SingletonHolder, created on first use under a
// class-level lock, destroyed by an exit handler, "Dead Reference Detected" afterwards.
#pragma once

// The class-level lock of every singleton is a StaticMutex: load-time code may use a
// singleton before the C++ runtime has run any initialiser.
#include "base/static_mutex.h"

#define LOKI_DEFAULT_MUTEX ::zel::StaticMutex
#include <loki/Singleton.h>
#include <loki/Threads.h>

namespace zel {

template <class T>
using Singleton = Loki::SingletonHolder<T, Loki::CreateUsingNew, Loki::DefaultLifetime,
                                        Loki::ClassLevelLockable, StaticMutex>;

}  // namespace zel
