// The real provider on the stand-in engine in this process, set up as the host and an
// install leave them, in a test's tree: the steps the provider and session tests share.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "callback/scan_event_log.h"
#include "ipc/service_provider.h"
#include "scan/provider_creator.h"
#include "scan/scan_access_for_testing.h"
#include "scan/zel_scan_service_provider.h"
#include "support/engine_kit/engine_registration.h"
#include "support/engine_kit/test_tree.h"
#include "wire/method_registrations.h"

namespace zel::test {

// The engine's data folder in the tree ("data", as DOV_DATA_DIR, which processes started
// afterwards inherit), then dov.dll entered with the component runtime, which stays
// loaded in `keptRuntime`. The registration's code.
inline HRESULT EnterEngineInTree(const engine_kit::TestTree& tree, const std::wstring& qorcomDll,
                                 const std::wstring& dovDll, UniqueModule& keptRuntime) {
    SetEnvironmentVariableW(L"DOV_DATA_DIR", tree.Folder(L"data").c_str());
    return engine_kit::RegisterEngineWithRuntime(qorcomDll, dovDll, keptRuntime);
}

// The scan event log written into the tree ("events.evl"), not beside the shared test
// executable. The open's code (0 when the log has no use yet).
inline HRESULT UseEventLogInTree(const engine_kit::TestTree& tree) { return MoveEventLog(tree.Path(L"events.evl")); }

// The provider as the host creates it: the method table filled, then the library's
// creator. Uninitialised; the caller holds its one reference. Null on failure.
inline ZelScanServiceProvider* CreateRealProvider() {
    RegisterServiceMethods();
    void* object = nullptr;
    if (CreateScanServiceProvider(kIID_IZelServiceProvider, &object) != 0) return nullptr;
    return static_cast<ZelScanServiceProvider*>(static_cast<IZelServiceProvider*>(object));
}

// Initialize (on the engine entered in the tree), then the tree's event log. The first
// failing code.
inline HRESULT InitializeInTree(ZelScanServiceProvider& provider, const engine_kit::TestTree& tree) {
    const HRESULT initialized = provider.Initialize();
    if (initialized != 0) return initialized;
    return UseEventLogInTree(tree);
}

}  // namespace zel::test
