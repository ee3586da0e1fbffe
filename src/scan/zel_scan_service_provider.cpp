#include "scan/zel_scan_service_provider.h"

#include "base/boundary_guard.h"
#include "host/debug_log.h"
#include "host/qorcom_library.h"
#include "ipc/method_table.h"

namespace zel {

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
    if (runtime.Module() == nullptr) return kSessionFailed;
    const QorCoInitializeFn coInitialize = runtime.CoInitialize();
    if (coInitialize == nullptr || FAILED(coInitialize(nullptr))) return kSessionFailed;
    const HRESULT hr = manager_->Init();
    if (hr == 0) InterlockedExchange(&initialized_, 1);
    return hr;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::Uninitialize() {
    return GuardBoundary([&] { return UninitializeSteps(); });
}

HRESULT ZelScanServiceProvider::UninitializeSteps() {
    manager_->Uninit();
    // Every engine reference goes now, while the engine is still loaded.
    manager_ = std::make_unique<ScanSessionManager>();
    QorComLibraryImpl& runtime = QorComLibrary::Instance();
    const QorCoUninitializeFn coUninitialize = runtime.Module() != nullptr ? runtime.CoUninitialize() : nullptr;
    if (coUninitialize != nullptr && coUninitialize() == 0 && runtime.LoadedByUs()) runtime.Unload();
    InterlockedExchange(&initialized_, 0);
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
    if (!Initialized()) return kSessionFailed;
    const HANDLE tokenHandle = token.get();
    return manager_->CreateScanSession(block, &tokenHandle, token ? TRUE : FALSE, sessionType, handle);
}

}  // namespace zel
