// A provider for the dispatch tests: implements both service interfaces on the real
// server base, records each call with its decoded arguments and answers what the test
// scripted.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/win_handles.h"
#include "wire/scan_service_server.h"

namespace zel::test {

// One entry per call that reached Answer; a call that throws through throwOutOfMemory leaves none.
struct RecordedCall {
    // The method's own name as passed to Answer, e.g. "StartScanSession".
    std::string method;
    // The arguments as the method received them, written back through their binders:
    // compact {"param_1":...[,"param_2":...]}.
    std::string arguments;
};

// Overrides the server base's virtual methods so that callers through the base reach Answer; tests
// set the public fields below before the calls and read calls and bindingFailure after them.
class TestScanProvider : public ZelScanServiceServer {
public:
    // What every method answers: this code, after filling its result from this JSON text
    // (read through the result's binder; empty leaves the result in its initial state).
    HRESULT answerCode = 0;
    // Wrapped by Answer as the value of a "result" key, so it must be a single JSON value such as
    // 3 or an object literal. It and the two fields around it are read in Answer without
    // callsLock, so set them before the calls they should shape.
    std::string answerResult;
    // Makes every method throw std::bad_alloc.
    bool throwOutOfMemory = false;

    // Appended in the order calls take callsLock; read it under the lock while other threads may
    // still be calling.
    std::vector<RecordedCall> calls;  // guarded by callsLock
    // Held only around the append, never while a method binds or answers.
    CriticalSection callsLock;
    // Codes of arguments or scripted results that could not be bound (0: all bound).
    HRESULT bindingFailure = 0;

    // IZelScanService
    HRESULT STDMETHODCALLTYPE CreateScanSession(const ScanSessionBlock* block, ScanSessionHandle* handle) override;
    // Each override below forwards to Answer with its own name, its output and its inputs in
    // declaration order; none checks the session handle, so any handle is accepted and recorded.
    HRESULT STDMETHODCALLTYPE CloseScanSession(const ScanSessionHandle* handle, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE StartScanSession(const ScanSessionHandle* handle, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE StopScanSession(const ScanSessionHandle* handle, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE PauseScanSession(const ScanSessionHandle* handle, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE ResumeScanSession(const ScanSessionHandle* handle, NullResult* result) override;
    // Two inputs: param_1 is the handle and param_2 the target.
    HRESULT STDMETHODCALLTYPE AppendScanSessionTarget(const ScanSessionHandle* handle, const ScanTarget* target,
                                                      NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetScanSessionOption(const ScanSessionHandle* handle, const ScanSessionOption* option,
                                                   NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetScanSessionSignLib(const ScanSessionHandle* handle, const ScanSignLib* signLib,
                                                    NullResult* result) override;
    // The lists are recorded as their binders write them, so a test can check a whole list in one
    // JSON comparison.
    HRESULT STDMETHODCALLTYPE SetScanSessionTrustFilePathList(const ScanSessionHandle* handle,
                                                              const WStringArray* paths, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetScanSessionTrustFileExtList(const ScanSessionHandle* handle,
                                                             const WStringArray* extensions,
                                                             NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetScanSessionTrustFileTypeList(const ScanSessionHandle* handle, const CodeArray* types,
                                                              NullResult* result) override;
    HRESULT STDMETHODCALLTYPE QueryScanSessionStatus(const ScanSessionHandle* handle,
                                                     ScanSessionStatus* status) override;
    // The threat queries record the handle and range, and fill the threat array only from
    // answerResult.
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
    // The int output is filled only when answerResult is set; otherwise it keeps the caller's
    // value.
    HRESULT STDMETHODCALLTYPE QueryNeedReboot(const ScanSessionHandle* handle, int* needReboot) override;
    // Update, filter and menu methods take a NullResult input only as a placeholder, which is
    // still recorded as param_1.
    HRESULT STDMETHODCALLTYPE StartUpdateEngine(const NullResult* none, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE EndUpdateEngine(const NullResult* none, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE SetProgressOption(const ProgressOption* option, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE QueryProgressInfo(const ScanSessionHandle* handle, ScanProgressInfo* progress) override;
    // Recorded under this exact spelling of the name.
    HRESULT STDMETHODCALLTYPE QueryScannedOjectItems(const ScanSessionHandle* handle,
                                                     ScannedObjectItemArray* items) override;
    HRESULT STDMETHODCALLTYPE QueryProcessResultInfo(const ScanSessionHandle* handle, ProcessResultInfo* info) override;
    // Ex and non-Ex queries are separate methods with separate recorded names, so a test can tell
    // which one a caller used.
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
    // Returns the handle from answerResult, as CreateScanSession does.
    HRESULT STDMETHODCALLTYPE CreateCloudScanSession(const CloudScanSessionBlock* block,
                                                     ScanSessionHandle* handle) override;
    // Recorded under this exact spelling of the name.
    HRESULT STDMETHODCALLTYPE SetScanLauchWay(const ScanSessionHandle* handle, const ScanLaunchWay* launchWay,
                                              NullResult* result) override;

    // IZelScanServiceControl
    HRESULT STDMETHODCALLTYPE QueryDovEngineInfo(const NullResult* none, EngineVersionInfoArray* engines) override;
    // The control interface's methods go through the same Answer, so one answerCode and
    // answerResult script both interfaces at once.
    HRESULT STDMETHODCALLTYPE QueryDovSignInfo(const NullResult* none, SignVersionInfoArray* signs) override;
    HRESULT STDMETHODCALLTYPE SetFileEngineOption(const FileEngineType* engine, const ScanSessionOption* option,
                                                  NullResult* result) override;
    // The option is the output here, unlike SetFileEngineOption, where it is an input.
    HRESULT STDMETHODCALLTYPE QueryFileEngineOption(const FileEngineType* engine, ScanSessionOption* option) override;
    HRESULT STDMETHODCALLTYPE SetGlobalFilter(const GlobalFilter* filter, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE QueryGlobalFilter(const NullResult* none, GlobalFilter* filter) override;
    // The __int64 output is read from answerResult through its binder.
    HRESULT STDMETHODCALLTYPE QueryLastScanTime(const NullResult* none, __int64* lastScanTime) override;
    HRESULT STDMETHODCALLTYPE QueryContextMenu(const NullResult* none, int* contextMenu) override;
    // The int input is recorded as param_1; the NullResult output is scripted like the rest.
    HRESULT STDMETHODCALLTYPE SetContextMenu(const int* contextMenu, NullResult* result) override;
    HRESULT STDMETHODCALLTYPE QueryDisableDiskAutoRun(const NullResult* none, int* disabled) override;
    // Last override; the same answerCode goes back for it as for every other method.
    HRESULT STDMETHODCALLTYPE SetDisableDiskAutoRun(const int* disabled, NullResult* result) override;

private:
    // Defined in the source file with the overrides, so it is instantiated only there, once per
    // combination of output and inputs.
    template <class Result, class... Params>
    HRESULT Answer(const char* method, Result* result, const Params*... params);
};

}  // namespace zel::test
