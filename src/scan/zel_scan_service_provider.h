// ZelScanServiceProvider: the one component object the host creates from this library.
// It carries the life cycle the host drives (IZelServiceProvider), both service
// interfaces behind the request dispatcher of its server base, and owns the session
// manager to which nearly every method forwards. Of its own it adds the gate that every
// method passes (open exactly while initialised: the initialised state), the capture of
// the calling client's token at session creation and the host event after a change of
// the options of engine type 1.
//
// Methods run on any number of host IPC threads; the life cycle on the host's thread.
// Every method that reaches the session manager or the host's settings passes the
// service gate, which is open only while the provider is initialised: Uninitialize
// closes it first, stops the sessions' tasks until the calls already inside have
// returned, and only then shuts the manager down, so no call ever meets a manager being
// torn down and no session is created behind the shutdown's back. That wait is bounded:
// calls still inside at its deadline keep everything they use, and the next Initialize
// or the last Release (each request holds a reference) ends the service after them.
// The kept token is stored once by an atomic exchange; the session manager serialises
// what it must.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/qor_com_root.h"
#include "host/debug_log.h"
#include "host/qorcom_library.h"
#include "ipc/service_provider.h"
#include "scan/scan_session_manager.h"
#include "scan/kept_token.h"
#include "scan/rundown.h"
#include "wire/scan_service_server.h"

namespace zel {

class ZelScanServiceProvider final : public IZelServiceProvider,
                                     public ZelScanServiceServer,
                                     public QorComRoot<ZelScanServiceProvider, QorRefCnt> {
public:
    // The token access a session creation opens the caller's thread token with.
    static constexpr DWORD kCallerTokenAccess = TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_QUERY;

    ZelScanServiceProvider() = default;
    ~ZelScanServiceProvider();
    ZelScanServiceProvider(const ZelScanServiceProvider&) = delete;
    ZelScanServiceProvider& operator=(const ZelScanServiceProvider&) = delete;

    // IUnknown: only IUnknown and IZelServiceProvider are handed out; the service
    // interfaces are reached through the dispatcher alone.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return RootAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return RootRelease(); }

    // Every request holds a reference to the provider until it has answered, so that the
    // provider outlives the calls a shutdown had to leave inside.
    HRESULT STDMETHODCALLTYPE Dispatch(const char* path, const char* request, ResponseSink* sink,
                                       RequestContext* context) override;

    // IZelServiceProvider, one life-cycle call at a time. Initialize: debug log, component
    // runtime, session manager; 3 when the runtime cannot be bound or initialised, else
    // the manager's code. A failed Initialize gives back the runtime and the engine; its
    // use of the debug log stays until Uninitialize or the last Release. An initialised
    // provider answers 0 and changes nothing. Uninitialize closes every session, also
    // those of calls racing it, and lets go of every engine reference; 0. It waits a
    // bounded time for the calls inside: past it, the service is ended by the next
    // Initialize (3 while those calls are still inside) or by the last Release.
    HRESULT STDMETHODCALLTYPE Initialize() override;
    HRESULT STDMETHODCALLTYPE Uninitialize() override;
    // Announce / withdraw both service names with the provider's dispatcher.
    HRESULT STDMETHODCALLTYPE Start() override;
    HRESULT STDMETHODCALLTYPE Stop() override;

    // IZelScanService
    HRESULT STDMETHODCALLTYPE CreateScanSession(const ScanSessionBlock* block, ScanSessionHandle* handle) override;
    HRESULT STDMETHODCALLTYPE CloseScanSession(const ScanSessionHandle* handle, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE StartScanSession(const ScanSessionHandle* handle, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE StopScanSession(const ScanSessionHandle* handle, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE PauseScanSession(const ScanSessionHandle* handle, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE ResumeScanSession(const ScanSessionHandle* handle, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE AppendScanSessionTarget(const ScanSessionHandle* handle, const ScanTarget* target,
                                                      NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetScanSessionOption(const ScanSessionHandle* handle, const ScanSessionOption* option,
                                                   NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetScanSessionSignLib(const ScanSessionHandle* handle, const ScanSignLib* signLib,
                                                    NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetScanSessionTrustFilePathList(const ScanSessionHandle* handle,
                                                              const WStringArray* paths, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetScanSessionTrustFileExtList(const ScanSessionHandle* handle,
                                                             const WStringArray* extensions,
                                                             NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetScanSessionTrustFileTypeList(const ScanSessionHandle* handle, const CodeArray* types,
                                                              NullResult* result) override;
    HRESULT STDMETHODCALLTYPE QueryScanSessionStatus(const ScanSessionHandle* handle,
                                                     ScanSessionStatus* status) override;
    HRESULT STDMETHODCALLTYPE QueryScanSessionMalwareThreats(const ScanSessionHandle* handle,
                                                             const ThreatQueryRange* range,
                                                             MalwareThreatInfoArray* threats) override;
    HRESULT STDMETHODCALLTYPE QueryScanSessionFilevirusThreats(const ScanSessionHandle* handle,
                                                               const ThreatQueryRange* range,
                                                               FileVirusThreatInfoArray* threats) override;
    HRESULT STDMETHODCALLTYPE QueryScanSessionSysrepThreats(const ScanSessionHandle* handle,
                                                            const ThreatQueryRange* range,
                                                            SysrepThreatArray* threats) override;
    HRESULT STDMETHODCALLTYPE ProcessScanSessionResult(const ScanSessionHandle* handle,
                                                       const ThreatProcessRequest* request,
                                                       NullResult* result) override;
    HRESULT STDMETHODCALLTYPE QueryScanSessionThreatProcessResult(const ScanSessionHandle* handle,
                                                                  const ThreatProcessQuery* query,
                                                                  ThreatProcessResultArray* results) override;
    HRESULT STDMETHODCALLTYPE QueryNeedReboot(const ScanSessionHandle* handle, int* needReboot) override;
    HRESULT STDMETHODCALLTYPE StartUpdateEngine(const NullResult* none, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE EndUpdateEngine(const NullResult* none, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetProgressOption(const ProgressOption* option, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE QueryProgressInfo(const ScanSessionHandle* handle, ScanProgressInfo* progress) override;
    HRESULT STDMETHODCALLTYPE QueryScannedOjectItems(const ScanSessionHandle* handle,
                                                     ScannedObjectItemArray* items) override;
    HRESULT STDMETHODCALLTYPE QueryProcessResultInfo(const ScanSessionHandle* handle, ProcessResultInfo* info) override;
    HRESULT STDMETHODCALLTYPE QueryFullDiskScanInfo(const ScanSessionHandle* handle, FullDiskScanInfo* info) override;
    HRESULT STDMETHODCALLTYPE QueryScanSessionPaths(const ScanSessionHandle* handle, ScanPathsInfo* paths) override;
    HRESULT STDMETHODCALLTYPE QueryScanSessionStatusEx(const ScanSessionHandle* handle,
                                                       ScanSessionStatusEx* status) override;
    HRESULT STDMETHODCALLTYPE QueryFullDiskScanInfoEx(const ScanSessionHandle* handle,
                                                      FullDiskScanInfoEx* info) override;
    HRESULT STDMETHODCALLTYPE QueryScanSessionFilevirusThreatsEx(const ScanSessionHandle* handle,
                                                                 const ThreatQueryRange* range,
                                                                 FileVirusThreatInfoExArray* threats) override;
    HRESULT STDMETHODCALLTYPE RestoreFilesList(const ScanSessionHandle* handle, const RestoreFileList* files,
                                               NullResult* result) override;
    HRESULT STDMETHODCALLTYPE CreateCloudScanSession(const CloudScanSessionBlock* block,
                                                     ScanSessionHandle* handle) override;
    HRESULT STDMETHODCALLTYPE SetScanLauchWay(const ScanSessionHandle* handle, const ScanLaunchWay* launchWay,
                                              NullResult* result) override;

    // IZelScanServiceControl
    HRESULT STDMETHODCALLTYPE QueryDovEngineInfo(const NullResult* none, EngineVersionInfoArray* engines) override;
    HRESULT STDMETHODCALLTYPE QueryDovSignInfo(const NullResult* none, SignVersionInfoArray* signs) override;
    HRESULT STDMETHODCALLTYPE SetFileEngineOption(const FileEngineType* engine, const ScanSessionOption* option,
                                                  NullResult* result) override;
    HRESULT STDMETHODCALLTYPE QueryFileEngineOption(const FileEngineType* engine, ScanSessionOption* option) override;
    HRESULT STDMETHODCALLTYPE SetGlobalFilter(const GlobalFilter* filter, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE QueryGlobalFilter(const NullResult* none, GlobalFilter* filter) override;
    HRESULT STDMETHODCALLTYPE QueryLastScanTime(const NullResult* none, __int64* lastScanTime) override;
    HRESULT STDMETHODCALLTYPE QueryContextMenu(const NullResult* none, int* contextMenu) override;
    HRESULT STDMETHODCALLTYPE SetContextMenu(const int* contextMenu, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE QueryDisableDiskAutoRun(const NullResult* none, int* disabled) override;
    HRESULT STDMETHODCALLTYPE SetDisableDiskAutoRun(const int* disabled, NullResult* result) override;

private:
    friend class ScanAccessForTesting;  // tests' own; never built into the library

    HRESULT InitializeSteps();
    HRESULT UninitializeSteps();
    // Stops the sessions' tasks until no call is inside the closed gate; false when calls
    // are still inside at the deadline.
    bool DrainCalls();
    // With no call inside: the manager ends, then this provider's uses of the component
    // runtime and of the debug log are given back.
    HRESULT EndService();
    // Both session creations: captures the caller's token, then (when initialised) has
    // the manager create the session with it.
    HRESULT CreateSession(const ScanSessionBlock& block, uint32_t sessionType, ScanSessionHandle* handle);
    // Keeps a duplicate of the token unless one is kept already (one atomic step).
    void KeepFirstCallerToken(HANDLE token);
    template <class Status, class Info>
    HRESULT QueryFullDiskInfo(const ScanSessionHandle& handle, Info* info);
    // Runs a service call through the gate: 3 while the provider is not initialised.
    template <class Operation>
    HRESULT Serve(Operation&& operation) {
        const Rundown::Pass pass(gate_);
        return pass ? operation() : kServiceFailed;
    }

    std::mutex lifeCycle_;  // held for the whole of Initialize and of Uninitialize
    Rundown gate_{false};  // open exactly while initialised
    bool shutdownPending_ = false;  // a shutdown left calls inside (under lifeCycle_)
    // From Initialize (a failed one too) to the service's end; outlives the manager.
    DebugLogUse debugLogUse_;
    // From Initialize to the service's end; outlives the manager, whose engine the runtime
    // made.
    QorComUse runtimeUse_;
    ScanSessionManager manager_;
    KeptToken keptToken_;  // closed with the provider
};

}  // namespace zel
