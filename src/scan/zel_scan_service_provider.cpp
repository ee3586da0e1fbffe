#include "scan/zel_scan_service_provider.h"

#include "base/boundary_guard.h"
#include "host/debug_log.h"
#include "host/qorcom_library.h"
#include "ipc/method_table.h"

namespace zel {
namespace {

// While shutting down: how long to wait for the calls inside the gate before their
// sessions' tasks are stopped again (a call may have restarted one meanwhile).
constexpr DWORD kDrainRoundMilliseconds = 100;

}  // namespace

ZelScanServiceProvider::~ZelScanServiceProvider() {
    if (keptToken_ != nullptr) CloseHandle(keptToken_);
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIID_IZelServiceProvider)) {
        *object = static_cast<IZelServiceProvider*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::Initialize() {
    return GuardBoundary([&] { return InitializeSteps(); });
}

HRESULT ZelScanServiceProvider::InitializeSteps() {
    DebugLog::Instance().Open();
    DebugLog::Instance().Write(kLogInformation, "To start debugging.");
    QorComLibraryImpl& runtime = QorComLibrary::Instance();
    if (runtime.Module() == nullptr) runtime.Load(true);
    if (runtime.Module() == nullptr) {
        DebugLog::Instance().Write(kLogFailure, "It failed to load the component runtime.");
        return kServiceFailed;
    }
    const QorCoInitializeFn coInitialize = runtime.CoInitialize();
    const HRESULT runtimeStarted = coInitialize != nullptr ? coInitialize(nullptr) : E_NOTIMPL;
    if (FAILED(runtimeStarted)) {
        DebugLog::Instance().Write(kLogFailure, "It failed to initialise the component runtime, error 0x%08lX.",
                                   static_cast<unsigned long>(runtimeStarted));
        return kServiceFailed;
    }
    const HRESULT hr = manager_.Init();
    if (hr != 0) return hr;
    InterlockedExchange(&initialized_, 1);
    gate_.Open();
    return 0;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::Uninitialize() {
    return GuardBoundary([&] { return UninitializeSteps(); });
}

HRESULT ZelScanServiceProvider::UninitializeSteps() {
    // The gate first: from here on every call answers 3 and no session can be created.
    InterlockedExchange(&initialized_, 0);
    gate_.Close();
    // The calls already inside may wait for a session's task (a processing run, a close):
    // stopping the tasks ends those waits, and again for a task a call restarted meanwhile.
    do {
        manager_.StopEveryTask();
    } while (!gate_.WaitUntilIdle(kDrainRoundMilliseconds));
    // Nobody else uses the manager now. Its Uninit closes every session and lets go of
    // every engine reference while the engine is still loaded.
    manager_.Uninit();
    QorComLibraryImpl& runtime = QorComLibrary::Instance();
    const QorCoUninitializeFn coUninitialize = runtime.Module() != nullptr ? runtime.CoUninitialize() : nullptr;
    if (coUninitialize != nullptr && coUninitialize() == 0 && runtime.LoadedByUs()) runtime.Unload();
    DebugLog::Instance().Write(kLogInformation, "To end debugging.");
    DebugLog::Instance().Close();
    return 0;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::Start() { return ZelScanServiceServer::Start(); }

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::Stop() { return ZelScanServiceServer::Stop(); }

void ZelScanServiceProvider::KeepFirstCallerToken(HANDLE token) {
    if (keptToken_ != nullptr) return;
    HANDLE duplicate = nullptr;
    if (!DuplicateToken(token, SecurityImpersonation, &duplicate)) return;
    // Two creations may get here at once: exactly one duplicate is kept.
    if (InterlockedCompareExchangePointer(const_cast<PVOID volatile*>(&keptToken_), duplicate, nullptr) != nullptr) {
        CloseHandle(duplicate);
    }
}

HRESULT ZelScanServiceProvider::CreateSession(const ScanSessionBlock& block, uint32_t sessionType,
                                              ScanSessionHandle* handle) {
    RequestContext* const client = CurrentRequestContext();
    if (client != nullptr) client->Impersonate();
    UniqueHandle token;
    HANDLE opened = nullptr;
    if (OpenThreadToken(GetCurrentThread(), kCallerTokenAccess, TRUE, &opened)) {
        token.reset(opened);
        KeepFirstCallerToken(opened);
    } else {
        DebugLog::Instance().Write(kLogFailure, "It failed to ThreadOpen Token with error: %d",
                                   static_cast<int>(GetLastError()));
    }
    if (client != nullptr) client->RevertToSelf();
    const HANDLE tokenHandle = token.get();
    return Serve([&] {
        return manager_.CreateScanSession(block, &tokenHandle, token ? TRUE : FALSE, sessionType, handle);
    });
}

}  // namespace zel
