// The reference-counting root of a component object: one count for all of the object's
// views, tied to the module's count of live objects (raised when the count leaves 0,
// lowered when it returns to 0, which also destroys the object).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "module/class_registry.h"

namespace zel {

class QorRefCnt {
public:
    ULONG Increment() noexcept {
        const LONG count = InterlockedIncrement(&count_);
        if (count == 1) ClassRegistry::Instance().ObjectCreated();
        return static_cast<ULONG>(count);
    }
    // Answers the new count; at 0 the module's live-object count is lowered.
    ULONG Decrement() noexcept {
        const LONG count = InterlockedDecrement(&count_);
        if (count == 0) ClassRegistry::Instance().ObjectDestroyed();
        return static_cast<ULONG>(count);
    }

private:
    volatile LONG count_ = 0;
};

// A view of its own with the three IUnknown slots; T defines QueryInterface, AddRef and
// Release once for all of its views and counts through RootAddRef / RootRelease.
template <class T, class RefCount>
class QorComRoot : public IUnknown {
protected:
    ULONG RootAddRef() noexcept { return refs_.Increment(); }
    ULONG RootRelease() noexcept {
        const ULONG count = refs_.Decrement();
        if (count == 0) delete static_cast<T*>(this);
        return count;
    }

private:
    RefCount refs_;
};

}  // namespace zel
