// Calls an interface slot by its number, as a caller in another module does: through
// the object's table, with the object as the first stack argument.
#pragma once

#include <windows.h>

namespace zel::test {

template <class... Args>
HRESULT CallSlot(void* object, int slot, Args... args) {
    using Slot = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Slot>(table[slot])(object, args...);
}

}  // namespace zel::test
