// A lock that the engine's processes share: a named mutex, held for the object's life.
// The names live in the "Global\" namespace: the engine runs in a service's session and
// the restore tool in a user's, and both must meet at the same lock.
#pragma once

#include <windows.h>

#include "base/win_handles.h"

namespace zel::dov {

class NamedLockHold {
public:
    explicit NamedLockHold(const wchar_t* name) : mutex_(CreateMutexW(nullptr, FALSE, name)) {
        // A lock another account created may refuse full access; waiting and releasing is
        // all that is needed.
        if (!mutex_ && GetLastError() == ERROR_ACCESS_DENIED)
            mutex_.reset(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name));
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
