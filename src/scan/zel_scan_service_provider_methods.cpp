// The 44 service methods: each answers 3 while the provider is not initialised (the six
// without effect answer 0 whatever the state) and otherwise forwards to the session
// manager or the shell settings.
#include <type_traits>

#include "host/debug_log.h"
#include "scan/shell_settings.h"
#include "scan/zel_scan_service_provider.h"
#include "wire/post_event.h"

namespace zel {

namespace {

// The engine type whose option changes the host is told of.
constexpr unsigned int kFileEngineTypeNotified = 1;
// The two leading arguments of that host event.
constexpr uint32_t kEngineOptionEventKind = 1;
constexpr uint32_t kEngineOptionEventTarget = 1;

// Builds a new ShellSettings over HostConfigStore::OfBaseLibrary() on each call. The four
// shell-setting methods at the end therefore keep no settings object in the provider between calls
// and never touch manager_.
ShellSettings HostShellSettings() { return ShellSettings(HostConfigStore::OfBaseLibrary()); }

}  // namespace

// --- Sessions ---

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::CreateScanSession(const ScanSessionBlock* block,
                                                                    ScanSessionHandle* handle) {
    // The session type is fixed at kPlainSessionType here. The block is dereferenced before
    // CreateSession is entered, so the pointer must be non-null whatever the provider's state.
    return CreateSession(*block, kPlainSessionType, handle);
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::CreateCloudScanSession(const CloudScanSessionBlock* block,
                                                                         ScanSessionHandle* handle) {
    // This takes the same path as CreateScanSession, but the session type is the client's
    // TargetID, not checked here. A block with TargetID 0x10204 yields a full-disk session; one
    // with 0xFFFFFFFF yields a plain one.
    return CreateSession(block->SessionBlock, block->TargetID, handle);
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::CloseScanSession(const ScanSessionHandle* handle, NullResult*) {
    // The lambda captures by reference and reads *handle only when Serve runs it. The NullResult
    // out-parameter is never written, so the client gets only the HRESULT.
    return Serve([&] { return manager_.CloseScanSession(*handle); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::StartScanSession(const ScanSessionHandle* handle, NullResult*) {
    // Start, stop, pause and resume differ only in which manager_ method receives the handle. No
    // check of the session's state is made in this file.
    return Serve([&] { return manager_.StartScanSession(*handle); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::StopScanSession(const ScanSessionHandle* handle, NullResult*) {
    return Serve([&] { return manager_.StopScanSession(*handle); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::PauseScanSession(const ScanSessionHandle* handle, NullResult*) {
    return Serve([&] { return manager_.PauseScanSession(*handle); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::ResumeScanSession(const ScanSessionHandle* handle, NullResult*) {
    return Serve([&] { return manager_.ResumeScanSession(*handle); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::AppendScanSessionTarget(const ScanSessionHandle* handle,
                                                                          const ScanTarget* target, NullResult*) {
    return Serve([&] { return manager_.AppendScanSessionTarget(*handle, *target); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetScanSessionOption(const ScanSessionHandle* handle,
                                                                       const ScanSessionOption* option, NullResult*) {
    // The five one-byte options travel as a whole ScanSessionOption, so one option cannot be
    // changed here without sending all five.
    return Serve([&] { return manager_.SetScanSessionOption(*handle, *option); });
}

// --- Methods without effect ---

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetScanSessionSignLib(const ScanSessionHandle*, const ScanSignLib*,
                                                                        NullResult*) {
    // Neither argument is read and nothing is stored, so a client sees success while the session
    // is left as it was.
    return 0;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetScanSessionTrustFilePathList(const ScanSessionHandle*,
                                                                                  const WStringArray*, NullResult*) {
    // Returns success without reading the list; the extension and type list setters below likewise
    // leave the session as it was.
    return 0;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetScanSessionTrustFileExtList(const ScanSessionHandle*,
                                                                                 const WStringArray*, NullResult*) {
    return 0;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetScanSessionTrustFileTypeList(const ScanSessionHandle*,
                                                                                  const CodeArray*, NullResult*) {
    return 0;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryScanSessionMalwareThreats(const ScanSessionHandle*,
                                                                                 const ThreatQueryRange*,
                                                                                 MalwareThreatInfoArray*) {
    // The threats array is left exactly as the caller passed it, yet the answer is 0, so an empty
    // caller-side array reads as no malware threats.
    return 0;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryScanSessionSysrepThreats(const ScanSessionHandle*,
                                                                                const ThreatQueryRange*,
                                                                                SysrepThreatArray*) {
    // As with the malware query, the sysrep array is not touched.
    return 0;
}

// --- Status, threats and processing ---

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryScanSessionStatus(const ScanSessionHandle* handle,
                                                                         ScanSessionStatus* status) {
    // The status record is filled by the manager; this layer neither clears it first nor inspects
    // its contents.
    return Serve([&] { return manager_.QueryScanSessionStatus(*handle, status); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryScanSessionStatusEx(const ScanSessionHandle* handle,
                                                                           ScanSessionStatusEx* status) {
    return Serve([&] { return manager_.QueryScanSessionStatusEx(*handle, status); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryScanSessionFilevirusThreats(const ScanSessionHandle* handle,
                                                                                   const ThreatQueryRange* range,
                                                                                   FileVirusThreatInfoArray* threats) {
    // The range is a window of StartIndex and TotalCount into the session's threat list; its
    // bounds are not checked in this file.
    return Serve([&] { return manager_.QueryScanSessionFilevirusThreats(*handle, *range, threats); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryScanSessionFilevirusThreatsEx(
    const ScanSessionHandle* handle, const ThreatQueryRange* range, FileVirusThreatInfoExArray* threats) {
    return Serve([&] { return manager_.QueryScanSessionFilevirusThreatsEx(*handle, *range, threats); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::ProcessScanSessionResult(const ScanSessionHandle* handle,
                                                                           const ThreatProcessRequest* request,
                                                                           NullResult*) {
    // The request, including ClearAllThread and the index list, reaches the manager untouched;
    // none of its fields is interpreted here.
    return Serve([&] { return manager_.ProcessScanSessionResult(*handle, *request); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryScanSessionThreatProcessResult(
    const ScanSessionHandle* handle, const ThreatProcessQuery* query, ThreatProcessResultArray* results) {
    return Serve([&] { return manager_.QueryScanSessionThreatProcessResult(*handle, *query, results); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryNeedReboot(const ScanSessionHandle* handle, int* needReboot) {
    return Serve([&] {
        // The manager takes a uint32_t out-parameter, so the caller's int is converted in and back
        // again. Seeding the local with *needReboot keeps the caller's value if the manager leaves
        // it alone: for example, -1 becomes 0xFFFFFFFF and returns as -1.
        uint32_t value = static_cast<uint32_t>(*needReboot);
        const HRESULT hr = manager_.QueryNeedReboot(*handle, &value);
        *needReboot = static_cast<int>(value);
        // The value is written back before hr is looked at, so the caller's int can change even on
        // failure.
        return hr;
    });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryScanSessionPaths(const ScanSessionHandle* handle,
                                                                        ScanPathsInfo* paths) {
    return Serve([&] { return manager_.QueryScanSessionPaths(*handle, paths); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryProgressInfo(const ScanSessionHandle* handle,
                                                                    ScanProgressInfo* progress) {
    // Progress, scanned items and process-result info are separate queries here; QueryFullDiskInfo
    // below calls the first two together with a status query.
    return Serve([&] { return manager_.QueryProgressInfo(*handle, progress); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryScannedOjectItems(const ScanSessionHandle* handle,
                                                                         ScannedObjectItemArray* items) {
    return Serve([&] { return manager_.QueryScannedOjectItems(*handle, items); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryProcessResultInfo(const ScanSessionHandle* handle,
                                                                         ProcessResultInfo* info) {
    return Serve([&] { return manager_.QueryProcessResultInfo(*handle, info); });
}

// The status (plain or extended), the progress and the per-drive items, always all three:
// 3 when the status failed, else 0 only when both others answered 0.
template <class Status, class Info>
HRESULT ZelScanServiceProvider::QueryFullDiskInfo(const ScanSessionHandle& handle, Info* info) {
    HRESULT status;
    // The branch is chosen at compile time from Status alone. Info's ScanStatus member must have
    // the matching type, or the call does not compile.
    if constexpr (std::is_same_v<Status, ScanSessionStatusEx>) {
        status = manager_.QueryScanSessionStatusEx(handle, &info->ScanStatus);
    } else {
        status = manager_.QueryScanSessionStatus(handle, &info->ScanStatus);
    }
    // Progress and items are queried even when the status query failed, so the caller's record is
    // filled as far as each call allows.
    const HRESULT progress = manager_.QueryProgressInfo(handle, &info->Progress);
    const HRESULT items = manager_.QueryScannedOjectItems(handle, &info->DiskInfo);
    // The manager's own codes are not passed on. Any flagged failure becomes kServiceFailed, and
    // any code IsServiceFailure does not flag counts as success. For example, status 0, progress 0
    // and a failing items code give kServiceFailed, while an unflagged non-zero progress code
    // still gives 0.
    if (IsServiceFailure(status)) return kServiceFailed;
    return IsServiceFailure(progress) || IsServiceFailure(items) ? kServiceFailed : 0;
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryFullDiskScanInfo(const ScanSessionHandle* handle,
                                                                        FullDiskScanInfo* info) {
    // ScanSessionStatus routes to QueryScanSessionStatus inside QueryFullDiskInfo; the Ex method
    // below differs only in this template argument.
    return Serve([&] { return QueryFullDiskInfo<ScanSessionStatus>(*handle, info); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryFullDiskScanInfoEx(const ScanSessionHandle* handle,
                                                                          FullDiskScanInfoEx* info) {
    return Serve([&] { return QueryFullDiskInfo<ScanSessionStatusEx>(*handle, info); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::RestoreFilesList(const ScanSessionHandle* handle,
                                                                   const RestoreFileList* files, NullResult*) {
    return Serve([&] {
        // The index list is copied into a local UIntArray and passed with keptToken_.Get(), a
        // value held by the provider rather than sent by the client.
        const UIntArray indices = files->FileIndexList;
        return manager_.RestoreFilesList(*handle, indices, keptToken_.Get());
    });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetScanLauchWay(const ScanSessionHandle* handle,
                                                                  const ScanLaunchWay* launchWay, NullResult*) {
    return Serve([&] { return manager_.SetScanLauchWay(*handle, *launchWay); });
}

// --- Engine update and progress settings ---

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::StartUpdateEngine(const NullResult*, NullResult*) {
    // The log line is written before Serve, so it appears even when the call is refused and
    // nothing is updated.
    DebugLog::Instance().Write(kLogInformation, "Scanning SP calls for updating.");
    return Serve([&] { return manager_.StartUpdateEngine(); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::EndUpdateEngine(const NullResult*, NullResult*) {
    DebugLog::Instance().Write(kLogInformation, "Scanning SP is notified updated complete.");
    return Serve([&] { return manager_.EndUpdateEngine(); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetProgressOption(const ProgressOption* option, NullResult*) {
    // ProgressOption is given to the manager as a whole; no session handle is involved.
    return Serve([&] { return manager_.SetProgressOption(*option); });
}

// --- IZelScanServiceControl ---

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryDovEngineInfo(const NullResult*,
                                                                     EngineVersionInfoArray* engines) {
    // Engine and signature versions come straight from the manager; the arrays are filled there,
    // not cleared here.
    return Serve([&] { return manager_.QueryDovEngineInfo(engines); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryDovSignInfo(const NullResult*, SignVersionInfoArray* signs) {
    return Serve([&] { return manager_.QueryDovSignInfo(signs); });
}

// After a successful change of the file engine's options the host is told, with the
// engine type as the event's value.
HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetFileEngineOption(const FileEngineType* engine,
                                                                      const ScanSessionOption* option, NullResult*) {
    return Serve([&] {
        const HRESULT hr = manager_.SetFileEngineOption(*engine, *option);
        // Only engine type 1 is announced. Types 0 and 2 change options silently, and a failed
        // change is never announced.
        if (!IsServiceFailure(hr) && engine->EngineType == kFileEngineTypeNotified) {
            EventValue event;
            // Since the test above requires EngineType 1, the posted value is always 1.
            event.value = static_cast<long>(engine->EngineType);
            // The change is made: a host that misses the event does not undo it.
            static_cast<void>(PostEvent(kEngineOptionEventKind, kEngineOptionEventTarget, &event));
        }
        // The manager's hr is returned whatever PostEvent did.
        return hr;
    });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryFileEngineOption(const FileEngineType* engine,
                                                                        ScanSessionOption* option) {
    return Serve([&] { return manager_.QueryFileEngineOption(*engine, option); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetGlobalFilter(const GlobalFilter* filter, NullResult*) {
    return Serve([&] { return manager_.SetGlobalFilter(*filter); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryGlobalFilter(const NullResult*, GlobalFilter* filter) {
    return Serve([&] { return manager_.QueryGlobalFilter(filter); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryLastScanTime(const NullResult*, __int64* lastScanTime) {
    return Serve([&] {
        // __int64 and int64_t are bridged through a local seeded with the caller's value. That
        // value is written back even when hr is a failure.
        int64_t time = *lastScanTime;
        const HRESULT hr = manager_.QueryLastScanTime(&time);
        *lastScanTime = time;
        return hr;
    });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryContextMenu(const NullResult*, int* contextMenu) {
    // The context menu setting is read through a ShellSettings built for this call only.
    return Serve([&] { return HostShellSettings().QueryContextMenu(*contextMenu); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetContextMenu(const int* contextMenu, NullResult*) {
    // The int is read from the client's pointer and handed to the shell settings; manager_ never
    // sees these settings.
    return Serve([&] { return HostShellSettings().SetContextMenu(*contextMenu); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::QueryDisableDiskAutoRun(const NullResult*, int* disabled) {
    // Disk autorun follows the same route as the context menu: the base library's config store,
    // not manager_.
    return Serve([&] { return HostShellSettings().QueryDisableDiskAutoRun(*disabled); });
}

HRESULT STDMETHODCALLTYPE ZelScanServiceProvider::SetDisableDiskAutoRun(const int* disabled, NullResult*) {
    return Serve([&] { return HostShellSettings().SetDisableDiskAutoRun(*disabled); });
}

}  // namespace zel
