// The creator that the class registry holds for the provider's class: constructs a
// ZelScanServiceProvider and answers its QueryInterface for the requested interface. The
// object lives while a reference to it does; a refused interface destroys it again, and
// an exception comes back as its code (E_OUTOFMEMORY, E_FAIL).
#pragma once

#include <windows.h>

namespace zel {

HRESULT CreateScanServiceProvider(const IID& iid, void** object);

}  // namespace zel
