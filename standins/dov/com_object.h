// The engine's component objects count in the library's reference-counting root, tied
// to this module's count of live objects that QorDllCanUnloadNow answers from.
#pragma once

#include <windows.h>

#include "base/qor_com_root.h"

namespace zel::dov {

// Hands out an interface of a live object with a reference for the caller.
template <class Interface>
HRESULT HandOut(Interface* object, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = object;
    if (object != nullptr) object->AddRef();
    return S_OK;
}

}  // namespace zel::dov
