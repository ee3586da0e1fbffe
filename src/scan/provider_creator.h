// The creator of the provider class: constructs a ZelScanServiceProvider and queries it
// for the requested interface.
#pragma once

#include <windows.h>

namespace zel {

HRESULT CreateScanServiceProvider(const IID& iid, void** object);

}  // namespace zel
