// The module-wide count of live component objects: raised when an object's reference
// count leaves 0, lowered after the object is destroyed. "Can unload now" answers from it.
#pragma once

#include <windows.h>

#include "base/singleton.h"

namespace zel {

class LiveObjectCountImpl {
public:
    void ObjectCreated() { InterlockedIncrement(&count_); }
    void ObjectDestroyed() { InterlockedDecrement(&count_); }
    LONG Count() const { return count_; }

private:
    volatile LONG count_ = 0;
};

using LiveObjectCount = Singleton<LiveObjectCountImpl>;

}  // namespace zel
