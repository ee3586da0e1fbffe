// Reference counting shared by every component object of the engine, and the module's
// count of live objects that QorDllCanUnloadNow answers from.
#pragma once

#include <windows.h>

#include "public/dov_ref_counted.h"

namespace zel::dov {

using dov_objects::ComPtr;

LONG LiveObjects();

struct ModuleCount {
    static void Created();
    static void Destroyed();
};

template <class Derived, class... Interfaces>
using ComObject = dov_objects::RefCounted<ModuleCount, Derived, Interfaces...>;

// Hands out an interface of a live object with a reference for the caller.
template <class Interface>
HRESULT HandOut(Interface* object, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = object;
    if (object != nullptr) object->AddRef();
    return S_OK;
}

}  // namespace zel::dov
