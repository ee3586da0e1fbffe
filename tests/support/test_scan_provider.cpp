/*
 * Implements every overridden service method of TestScanProvider by forwarding to one template,
 * Answer, which turns each call into a record and a scripted reply. Answer first honours
 * throwOutOfMemory. It then writes each argument through its binder into a JSON object under keys
 * param_1, param_2 in parameter order, and appends the compact text with the method name to calls
 * under callsLock. If answerResult holds text, it is parsed and read into the method's result, and
 * binding problems go only to bindingFailure. Every method then returns answerCode, so a test
 * steers outcomes by setting those fields before calling.
 */
#include "support/test_scan_provider.h"

#include <json/writer.h>

#include <new>
#include <string>
#include <utility>

#include "wire/dispatch_request.h"

namespace zel::test {

// Result is the method's output pointer and Params are its input pointers; each forwarding method
// passes the inputs in its own parameter order, which fixes their param_N numbers.
template <class Result, class... Params>
HRESULT TestScanProvider::Answer(const char* method, Result* result, const Params*... params) {
    // Thrown before anything is recorded, so a call that throws leaves calls and bindingFailure as
    // they were.
    if (throwOutOfMemory) throw std::bad_alloc();
    JsonArchive arguments;
    HRESULT hr = arguments.Create("root");
    // The fold below runs left to right: index becomes 1, 2, ... per parameter, and once hr is
    // nonzero the conditional skips the remaining WriteAt calls, so one failure (from Create or
    // any write) leaves the later params unwritten. For AppendScanSessionTarget that gives param_1
    // the handle and param_2 the target.
    int index = 0;
    ((hr = hr != 0 ? hr : arguments.WriteAt("param_" + std::to_string(++index), params)), ...);
    // A failed binding still records the call below, with whatever was written before the failure.
    if (hr != 0) bindingFailure = hr;
    // FastWriter gives the compact text of the "root" object, ending in a newline; it is built
    // before the lock, so only the push_back is serialised.
    RecordedCall call{method, Json::FastWriter().write(arguments.Document().Root()["root"])};
    {
        // Calls made on several threads land in calls in the order they take the lock.
        CriticalSectionLock lock(callsLock);
        calls.push_back(std::move(call));
    }

    // An empty script leaves the result as the caller passed it.
    if (!answerResult.empty()) {
        JsonArchive scripted;
        // The scripted text becomes the value of "result" inside a "root" object, the same
        // wrapping Create("root") uses for the arguments; for answerResult "5" the text is
        // {"root":{"result":5}}.
        const std::string text = "{\"root\":{\"result\":" + answerResult + "}}";
        hr = scripted.Load(text.c_str());
        // ReadAt runs only when the text parsed, so hr holds either the parse failure or the read
        // failure for bindingFailure.
        if (hr == 0) hr = scripted.ReadAt("result", result);
        if (hr != 0) bindingFailure = hr;
    }
    // The scripted code is returned whether or not the arguments or result bound; bindingFailure
    // keeps the last nonzero code and is never reset here.
    return answerCode;
}

HRESULT STDMETHODCALLTYPE TestScanProvider::CreateScanSession(const ScanSessionBlock* block,
                                                              ScanSessionHandle* handle) {
    // The handle is the output here, so a scripted answerResult is what the caller gets as its
    // session handle; the block is recorded as param_1.
    return Answer("CreateScanSession", handle, block);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::CloseScanSession(const ScanSessionHandle* handle, NullResult* result) {
    // Session methods with a NullResult output record only the handle; scripting answerResult for
    // them still runs the NullResult binder on that text.
    return Answer("CloseScanSession", result, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::StartScanSession(const ScanSessionHandle* handle, NullResult* result) {
    return Answer("StartScanSession", result, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::StopScanSession(const ScanSessionHandle* handle, NullResult* result) {
    return Answer("StopScanSession", result, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::PauseScanSession(const ScanSessionHandle* handle, NullResult* result) {
    return Answer("PauseScanSession", result, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::ResumeScanSession(const ScanSessionHandle* handle, NullResult* result) {
    return Answer("ResumeScanSession", result, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::AppendScanSessionTarget(const ScanSessionHandle* handle,
                                                                    const ScanTarget* target, NullResult* result) {
    return Answer("AppendScanSessionTarget", result, handle, target);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetScanSessionOption(const ScanSessionHandle* handle,
                                                                 const ScanSessionOption* option, NullResult* result) {
    return Answer("SetScanSessionOption", result, handle, option);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetScanSessionSignLib(const ScanSessionHandle* handle,
                                                                  const ScanSignLib* signLib, NullResult* result) {
    return Answer("SetScanSessionSignLib", result, handle, signLib);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetScanSessionTrustFilePathList(const ScanSessionHandle* handle,
                                                                            const WStringArray* paths,
                                                                            NullResult* result) {
    // The WStringArray is recorded through its binder, so a test can compare the whole path list
    // in the recorded JSON.
    return Answer("SetScanSessionTrustFilePathList", result, handle, paths);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetScanSessionTrustFileExtList(const ScanSessionHandle* handle,
                                                                           const WStringArray* extensions,
                                                                           NullResult* result) {
    return Answer("SetScanSessionTrustFileExtList", result, handle, extensions);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetScanSessionTrustFileTypeList(const ScanSessionHandle* handle,
                                                                            const CodeArray* types,
                                                                            NullResult* result) {
    return Answer("SetScanSessionTrustFileTypeList", result, handle, types);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryScanSessionStatus(const ScanSessionHandle* handle,
                                                                   ScanSessionStatus* status) {
    return Answer("QueryScanSessionStatus", status, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryScanSessionMalwareThreats(const ScanSessionHandle* handle,
                                                                           const ThreatQueryRange* range,
                                                                           MalwareThreatInfoArray* threats) {
    // Query methods with a range record the handle and then the range, and fill the threat array
    // from answerResult; with answerResult empty, the array comes back as the caller initialised
    // it.
    return Answer("QueryScanSessionMalwareThreats", threats, handle, range);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryScanSessionFilevirusThreats(const ScanSessionHandle* handle,
                                                                             const ThreatQueryRange* range,
                                                                             FileVirusThreatInfoArray* threats) {
    return Answer("QueryScanSessionFilevirusThreats", threats, handle, range);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryScanSessionSysrepThreats(const ScanSessionHandle* handle,
                                                                          const ThreatQueryRange* range,
                                                                          SysrepThreatArray* threats) {
    return Answer("QueryScanSessionSysrepThreats", threats, handle, range);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::ProcessScanSessionResult(const ScanSessionHandle* handle,
                                                                     const ThreatProcessRequest* request,
                                                                     NullResult* result) {
    return Answer("ProcessScanSessionResult", result, handle, request);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryScanSessionThreatProcessResult(const ScanSessionHandle* handle,
                                                                                const ThreatProcessQuery* query,
                                                                                ThreatProcessResultArray* results) {
    return Answer("QueryScanSessionThreatProcessResult", results, handle, query);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryNeedReboot(const ScanSessionHandle* handle, int* needReboot) {
    // The int output is filled from answerResult by its binder only when a script is set.
    return Answer("QueryNeedReboot", needReboot, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::StartUpdateEngine(const NullResult* none, NullResult* result) {
    // Methods without a real input still record their NullResult placeholder as param_1.
    return Answer("StartUpdateEngine", result, none);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::EndUpdateEngine(const NullResult* none, NullResult* result) {
    return Answer("EndUpdateEngine", result, none);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetProgressOption(const ProgressOption* option, NullResult* result) {
    return Answer("SetProgressOption", result, option);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryProgressInfo(const ScanSessionHandle* handle,
                                                              ScanProgressInfo* progress) {
    return Answer("QueryProgressInfo", progress, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryScannedOjectItems(const ScanSessionHandle* handle,
                                                                   ScannedObjectItemArray* items) {
    // The recorded method name is spelled exactly as the slot name, so tests must look it up in
    // that spelling.
    return Answer("QueryScannedOjectItems", items, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryProcessResultInfo(const ScanSessionHandle* handle,
                                                                   ProcessResultInfo* info) {
    return Answer("QueryProcessResultInfo", info, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryFullDiskScanInfo(const ScanSessionHandle* handle,
                                                                  FullDiskScanInfo* info) {
    return Answer("QueryFullDiskScanInfo", info, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryScanSessionPaths(const ScanSessionHandle* handle,
                                                                  ScanPathsInfo* paths) {
    return Answer("QueryScanSessionPaths", paths, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryScanSessionStatusEx(const ScanSessionHandle* handle,
                                                                     ScanSessionStatusEx* status) {
    return Answer("QueryScanSessionStatusEx", status, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryFullDiskScanInfoEx(const ScanSessionHandle* handle,
                                                                    FullDiskScanInfoEx* info) {
    return Answer("QueryFullDiskScanInfoEx", info, handle);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryScanSessionFilevirusThreatsEx(const ScanSessionHandle* handle,
                                                                               const ThreatQueryRange* range,
                                                                               FileVirusThreatInfoExArray* threats) {
    return Answer("QueryScanSessionFilevirusThreatsEx", threats, handle, range);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::RestoreFilesList(const ScanSessionHandle* handle,
                                                             const RestoreFileList* files, NullResult* result) {
    return Answer("RestoreFilesList", result, handle, files);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::CreateCloudScanSession(const CloudScanSessionBlock* block,
                                                                   ScanSessionHandle* handle) {
    // Like CreateScanSession, the scripted result becomes the handle, but it is recorded under its
    // own method name so tests can tell the two apart.
    return Answer("CreateCloudScanSession", handle, block);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetScanLauchWay(const ScanSessionHandle* handle,
                                                            const ScanLaunchWay* launchWay, NullResult* result) {
    return Answer("SetScanLauchWay", result, handle, launchWay);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryDovEngineInfo(const NullResult* none,
                                                               EngineVersionInfoArray* engines) {
    return Answer("QueryDovEngineInfo", engines, none);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryDovSignInfo(const NullResult* none, SignVersionInfoArray* signs) {
    return Answer("QueryDovSignInfo", signs, none);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetFileEngineOption(const FileEngineType* engine,
                                                                const ScanSessionOption* option, NullResult* result) {
    // The engine type is param_1 and the option param_2; the NullResult output comes last.
    return Answer("SetFileEngineOption", result, engine, option);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryFileEngineOption(const FileEngineType* engine,
                                                                  ScanSessionOption* option) {
    // Here the option is the output: a scripted answerResult is read into it, while the engine
    // type is recorded.
    return Answer("QueryFileEngineOption", option, engine);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetGlobalFilter(const GlobalFilter* filter, NullResult* result) {
    return Answer("SetGlobalFilter", result, filter);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryGlobalFilter(const NullResult* none, GlobalFilter* filter) {
    return Answer("QueryGlobalFilter", filter, none);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryLastScanTime(const NullResult* none, __int64* lastScanTime) {
    // The __int64 output takes answerResult through its binder when a script is set.
    return Answer("QueryLastScanTime", lastScanTime, none);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryContextMenu(const NullResult* none, int* contextMenu) {
    return Answer("QueryContextMenu", contextMenu, none);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetContextMenu(const int* contextMenu, NullResult* result) {
    // A plain int input is recorded through its binder as param_1.
    return Answer("SetContextMenu", result, contextMenu);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::QueryDisableDiskAutoRun(const NullResult* none, int* disabled) {
    return Answer("QueryDisableDiskAutoRun", disabled, none);
}

HRESULT STDMETHODCALLTYPE TestScanProvider::SetDisableDiskAutoRun(const int* disabled, NullResult* result) {
    // Last of the control methods; like every other, it returns answerCode after recording.
    return Answer("SetDisableDiskAutoRun", result, disabled);
}

}  // namespace zel::test
