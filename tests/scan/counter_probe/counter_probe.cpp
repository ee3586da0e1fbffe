// Built only into a test copy of the DLL: starts a file counter inside the DLL whose
// thread, once it has walked, waits for a named event before it delivers its total, so
// that a test can let go of the DLL while the thread still runs the DLL's code.
#include <windows.h>

#include <memory>

#include "base/win_handles.h"
#include "scan/scan_session_manager.h"
#include "scan_access_for_testing.h"

namespace {

// Lives until the DLL is unloaded; its counter is done by then.
std::unique_ptr<zel::ScanSessionManager>& ProbeManager() {
    static std::unique_ptr<zel::ScanSessionManager> manager;
    return manager;
}

// The held step before the counter's delivery; lives as long as the manager.
std::unique_ptr<zel::test::BeforeDelivery>& ProbeDelivery() {
    static std::unique_ptr<zel::test::BeforeDelivery> delivery;
    return delivery;
}

}  // namespace

// 0 once the counter's thread is started on `folder`; it goes on when `release` is set.
extern "C" __declspec(dllexport) HRESULT __stdcall ZelProbeStartHeldCounter(const wchar_t* folder,
                                                                             const wchar_t* release) {
    std::unique_ptr<zel::ScanSessionManager>& manager = ProbeManager();
    manager = std::make_unique<zel::ScanSessionManager>(zel::ClientKeyTable{});
    GUID key = {};
    CoCreateGuid(&key);
    manager->PrepareFileCounter(key);
    manager->AddCounterRoots(key, folder, Dov::kTargetFolder);
    zel::ScanFileCounter* counter = zel::test::CounterOf(*manager, key);
    if (counter == nullptr) return E_FAIL;
    const std::wstring eventName = release;
    ProbeDelivery() = std::make_unique<zel::test::BeforeDelivery>(*counter, [eventName](zel::ScanFileCounter&) {
        const zel::UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, eventName.c_str()));
        if (event) WaitForSingleObject(event.get(), INFINITE);
    });
    manager->StartFileCounter(key);
    return S_OK;
}
