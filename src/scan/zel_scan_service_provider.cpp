#include "scan/zel_scan_service_provider.h"

#include "base/boundary_guard.h"
#include "host/debug_log.h"
#include "host/qorcom_library.h"
#include "ipc/method_table.h"
#include "scan/client_impersonation.h"

namespace zel {
namespace {

// While shutting down: how long to wait for the calls inside the gate before their
// sessions' tasks are stopped again (a call may have restarted one meanwhile).
constexpr DWORD kDrainRoundMilliseconds = 100;
// How long a shutdown waits in all for the calls inside. A call still inside past it is
// held by something the service cannot end (an engine whose task does not stop, a
// restore tool that does not answer); the host's own stop must not hang on it.
constexpr ULONGLONG kDrainDeadlineMilliseconds = 5000;

}  // namespace

ZelScanServiceProvider::~ZelScanServiceProvider() {
    // Every request holds a reference: no call is inside any more, so a shutdown that
    // had to leave some behind is finished now, and so is a service the host never
    // uninitialised (its engine must not outlive this provider's use of the runtime that
    // made it). It gives back only this provider's uses of the process-wide logs and of
    // the runtime: a newer provider may be using them.
    if (shutdownPending_ || gate_.IsOpen()) GuardBoundary([&] { return EndService(); });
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

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::Dispatch(const char* path, const char* request,
                                                            ResponseSink* sink, RequestContext* context) {
    const ComRef<ZelScanServiceProvider> hold = ComRef<ZelScanServiceProvider>::Share(this);
    return ZelScanServiceServer::Dispatch(path, request, sink, context);
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::Initialize() {
    return GuardBoundary([&] {
        const std::lock_guard<std::mutex> serial(lifeCycle_);
        return InitializeSteps();
    });
}

HRESULT ZelScanServiceProvider::InitializeSteps() {
    if (gate_.IsOpen()) return 0;
    if (shutdownPending_) {
        // The last shutdown left calls inside: they return first, then it is finished.
        if (!DrainCalls()) {
            DebugLog::Instance().Write(kLogFailure,
                                       "It failed to initialise: %d calls of the last shutdown are still inside.",
                                       gate_.CallsInside());
            return kServiceFailed;
        }
        EndService();
    }
    // Without the host's debug log the service runs all the same; the next start tries
    // to open it again.
    static_cast<void>(debugLogUse_.Take());
    DebugLog::Instance().Write(kLogInformation, "To start debugging.");
    const HRESULT runtimeTaken = runtimeUse_.Take();
    if (runtimeTaken == kQorComNotBound) {
        DebugLog::Instance().Write(kLogFailure, "It failed to load the component runtime.");
    } else if (FAILED(runtimeTaken)) {
        DebugLog::Instance().Write(kLogFailure, "It failed to initialise the component runtime, error 0x%08lX.",
                                   static_cast<unsigned long>(runtimeTaken));
    }
    // A failed start keeps its use of the debug log (the calls that follow it still log,
    // until its Uninitialize or Release), and gives back the runtime.
    if (FAILED(runtimeTaken)) return kServiceFailed;
    // A manager that fails holds nothing of the engine: this provider's use of the
    // runtime goes with it, so a retry takes exactly one again.
    const HRESULT hr = manager_.Init();
    if (IsServiceFailure(hr)) {
        runtimeUse_.GiveBack();
        return hr;
    }
    gate_.Open();
    return 0;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::Uninitialize() {
    return GuardBoundary([&] {
        const std::lock_guard<std::mutex> serial(lifeCycle_);
        return UninitializeSteps();
    });
}

HRESULT ZelScanServiceProvider::UninitializeSteps() {
    // The gate first: from here on every call answers 3 and no session can be created.
    gate_.Close();
    if (!DrainCalls()) {
        // Nothing those calls use is torn down under them: the next Initialize or the
        // last Release ends the service once they have returned.
        shutdownPending_ = true;
        DebugLog::Instance().Write(kLogFailure,
                                   "It failed to end the service within %lu ms: %d calls are still inside, "
                                   "waiting for the scan engine or the restore tool; the service ends once they "
                                   "have returned.",
                                   static_cast<unsigned long>(kDrainDeadlineMilliseconds), gate_.CallsInside());
        return 0;
    }
    return EndService();
}

bool ZelScanServiceProvider::DrainCalls() {
    // The calls already inside may wait for a session's task (a processing run, a close):
    // stopping the tasks ends those waits, and again for a task a call restarted meanwhile.
    const ULONGLONG deadline = GetTickCount64() + kDrainDeadlineMilliseconds;
    for (;;) {
        manager_.StopEveryTask();
        if (gate_.WaitUntilIdle(kDrainRoundMilliseconds)) return true;
        if (GetTickCount64() >= deadline) return false;
    }
}

HRESULT ZelScanServiceProvider::EndService() {
    shutdownPending_ = false;
    // Nobody else uses the manager now. Its Uninit closes every session and lets go of
    // every engine reference while the engine is still loaded.
    manager_.Uninit();
    // The last use of the runtime uninitialises it and unloads one this library loaded;
    // with another provider still using it, it stays.
    runtimeUse_.GiveBack();
    DebugLog::Instance().Write(kLogInformation, "To end debugging.");
    debugLogUse_.GiveBack();
    return 0;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::Start() { return ZelScanServiceServer::Start(); }

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::Stop() { return ZelScanServiceServer::Stop(); }

void ZelScanServiceProvider::KeepFirstCallerToken(HANDLE token) {
    if (!keptToken_.Empty()) return;
    HANDLE duplicate = nullptr;
    if (!DuplicateToken(token, SecurityImpersonation, &duplicate)) return;
    keptToken_.KeepFirst(UniqueHandle(duplicate));
}

HRESULT ZelScanServiceProvider::CreateSession(const ScanSessionBlock& block, uint32_t sessionType,
                                              ScanSessionHandle* handle) {
    UniqueHandle token;
    {
        const ClientImpersonation impersonated(CurrentRequestContext());
        HANDLE opened = nullptr;
        if (OpenThreadToken(GetCurrentThread(), kCallerTokenAccess, TRUE, &opened)) {
            token.reset(opened);
            KeepFirstCallerToken(opened);
        } else {
            DebugLog::Instance().Write(kLogFailure, "It failed to ThreadOpen Token with error: %d",
                                       static_cast<int>(GetLastError()));
        }
    }
    const HANDLE tokenHandle = token.get();
    return Serve([&] {
        return manager_.CreateScanSession(block, &tokenHandle, token ? TRUE : FALSE, sessionType, handle);
    });
}

}  // namespace zel
