#include "scan/provider_creator.h"

#include "base/boundary_guard.h"
#include "scan/zel_scan_service_provider.h"

namespace zel {

// The object lives while a reference to it does; a refused interface destroys it again.
HRESULT CreateScanServiceProvider(const IID& iid, void** object) {
    return GuardBoundary([&] {
        ZelScanServiceProvider* provider = new ZelScanServiceProvider();
        provider->AddRef();
        const HRESULT hr = provider->QueryInterface(iid, object);
        provider->Release();
        return hr;
    });
}

}  // namespace zel
