// A lock that the engine's processes share: a named mutex, held for the object's life.
#pragma once

#include <windows.h>

#include "base/win_handles.h"

namespace zel::dov {

class NamedLockHold {
public:
    explicit NamedLockHold(const wchar_t* name) : mutex_(CreateMutexW(nullptr, FALSE, name)) {
        if (mutex_) WaitForSingleObject(mutex_.get(), INFINITE);
    }
    ~NamedLockHold() {
        if (mutex_) ReleaseMutex(mutex_.get());
    }
    NamedLockHold(const NamedLockHold&) = delete;
    NamedLockHold& operator=(const NamedLockHold&) = delete;

private:
    UniqueHandle mutex_;
};

}  // namespace zel::dov
