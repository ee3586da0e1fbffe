// The reference-counting root of a component object: one count for all of the object's
// views, tied to the module's count of live objects. The live count is raised when the
// reference count leaves 0 and lowered when it returns to 0, after the object has been
// destroyed: "can unload now" never answers yes while a destructor still runs.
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
    // Answers the new count; at 0 the owner destroys the object, then calls Destroyed().
    ULONG Decrement() noexcept { return static_cast<ULONG>(InterlockedDecrement(&count_)); }
    static void Destroyed() noexcept { ClassRegistry::Instance().ObjectDestroyed(); }

private:
    volatile LONG count_ = 0;
};

// A view of its own with the three IUnknown slots; T defines QueryInterface, AddRef and
// Release once for all of its views and counts through RootAddRef / RootRelease.
template <class T, class RefCount = QorRefCnt>
class QorComRoot : public IUnknown {
protected:
    ULONG RootAddRef() noexcept { return refs_.Increment(); }
    ULONG RootRelease() noexcept {
        const ULONG count = refs_.Decrement();
        if (count == 0) {
            delete static_cast<T*>(this);
            RefCount::Destroyed();
        }
        return count;
    }

private:
    RefCount refs_;
};

}  // namespace zel
