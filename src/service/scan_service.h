// The two service interfaces of the scan service provider, as the request handlers call
// them (the provider's server base over both is wire/scan_service_server.h).
//
// Every method: standard calling convention, a pointer to each parameter, then a pointer
// to the result that the method fills; returns 0 or the service's failure code. Methods
// without a parameter take a NullResult, methods without a result fill one. Both are
// plain abstract classes: slot 0 is the first service method (no IUnknown slots), and the
// slot order below is fixed.
#pragma once

#include <windows.h>

#include "base/null_result.h"
#include "service/engine_records.h"
#include "service/processing_records.h"
#include "service/session_records.h"
#include "service/status_records.h"
#include "service/threat_records.h"

namespace zel {

// Methods are listed in slot order, not grouped by kind. QueryScanSessionStatusEx,
// QueryFullDiskScanInfoEx, QueryScanSessionFilevirusThreatsEx and CreateCloudScanSession sit far
// from their plain counterparts, and moving any of them into its group would shift every slot
// after it.
struct IZelScanService {
    // Sessions.
    virtual HRESULT STDMETHODCALLTYPE CreateScanSession(const ScanSessionBlock* block, ScanSessionHandle* handle) = 0;
    // Close, start, stop, pause and resume each take only a handle and fill a NullResult; the
    // provider never writes that result.
    virtual HRESULT STDMETHODCALLTYPE CloseScanSession(const ScanSessionHandle* handle, NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE StartScanSession(const ScanSessionHandle* handle, NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopScanSession(const ScanSessionHandle* handle, NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE PauseScanSession(const ScanSessionHandle* handle, NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResumeScanSession(const ScanSessionHandle* handle, NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE AppendScanSessionTarget(const ScanSessionHandle* handle, const ScanTarget* target,
                                                              NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScanSessionOption(const ScanSessionHandle* handle,
                                                           const ScanSessionOption* option, NullResult* result) = 0;
    // The provider answers 0 to this and the three trust-list setters below without reading their
    // arguments, so calling them has no effect on a session.
    virtual HRESULT STDMETHODCALLTYPE SetScanSessionSignLib(const ScanSessionHandle* handle, const ScanSignLib* signLib,
                                                            NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScanSessionTrustFilePathList(const ScanSessionHandle* handle,
                                                                      const WStringArray* paths,
                                                                      NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScanSessionTrustFileExtList(const ScanSessionHandle* handle,
                                                                     const WStringArray* extensions,
                                                                     NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetScanSessionTrustFileTypeList(const ScanSessionHandle* handle,
                                                                      const CodeArray* types, NullResult* result) = 0;
    // Status and threats.
    virtual HRESULT STDMETHODCALLTYPE QueryScanSessionStatus(const ScanSessionHandle* handle,
                                                             ScanSessionStatus* status) = 0;
    // The provider answers 0 to the malware and sysrep queries and leaves their arrays untouched;
    // only the file-virus queries reach the session manager.
    virtual HRESULT STDMETHODCALLTYPE QueryScanSessionMalwareThreats(const ScanSessionHandle* handle,
                                                                     const ThreatQueryRange* range,
                                                                     MalwareThreatInfoArray* threats) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryScanSessionFilevirusThreats(const ScanSessionHandle* handle,
                                                                       const ThreatQueryRange* range,
                                                                       FileVirusThreatInfoArray* threats) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryScanSessionSysrepThreats(const ScanSessionHandle* handle,
                                                                    const ThreatQueryRange* range,
                                                                    SysrepThreatArray* threats) = 0;
    virtual HRESULT STDMETHODCALLTYPE ProcessScanSessionResult(const ScanSessionHandle* handle,
                                                               const ThreatProcessRequest* request,
                                                               NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryScanSessionThreatProcessResult(const ScanSessionHandle* handle,
                                                                          const ThreatProcessQuery* query,
                                                                          ThreatProcessResultArray* results) = 0;
    // This is an int on the wire, though the provider converts it to and from uint32_t for the
    // session manager.
    virtual HRESULT STDMETHODCALLTYPE QueryNeedReboot(const ScanSessionHandle* handle, int* needReboot) = 0;
    // Engine update and progress.
    virtual HRESULT STDMETHODCALLTYPE StartUpdateEngine(const NullResult* none, NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndUpdateEngine(const NullResult* none, NullResult* result) = 0;
    // This is not bound to a session: the provider forwards it to the manager with no handle.
    virtual HRESULT STDMETHODCALLTYPE SetProgressOption(const ProgressOption* option, NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryProgressInfo(const ScanSessionHandle* handle,
                                                        ScanProgressInfo* progress) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryScannedOjectItems(const ScanSessionHandle* handle,
                                                             ScannedObjectItemArray* items) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryProcessResultInfo(const ScanSessionHandle* handle,
                                                             ProcessResultInfo* info) = 0;
    // Combines status, progress and per-drive items in one record. The provider runs all three
    // queries and reports failure if any of them failed.
    virtual HRESULT STDMETHODCALLTYPE QueryFullDiskScanInfo(const ScanSessionHandle* handle,
                                                            FullDiskScanInfo* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryScanSessionPaths(const ScanSessionHandle* handle,
                                                            ScanPathsInfo* paths) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryScanSessionStatusEx(const ScanSessionHandle* handle,
                                                               ScanSessionStatusEx* status) = 0;
    // Same as QueryFullDiskScanInfo but with the extended status; it sits in a later slot than
    // QueryScanSessionStatusEx.
    virtual HRESULT STDMETHODCALLTYPE QueryFullDiskScanInfoEx(const ScanSessionHandle* handle,
                                                              FullDiskScanInfoEx* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryScanSessionFilevirusThreatsEx(const ScanSessionHandle* handle,
                                                                         const ThreatQueryRange* range,
                                                                         FileVirusThreatInfoExArray* threats) = 0;
    // The provider adds a token of its own when forwarding, so the client supplies only the index
    // list.
    virtual HRESULT STDMETHODCALLTYPE RestoreFilesList(const ScanSessionHandle* handle, const RestoreFileList* files,
                                                       NullResult* result) = 0;
    // TargetID inside the block chooses the session type; the rest goes through the same creation
    // path as CreateScanSession.
    virtual HRESULT STDMETHODCALLTYPE CreateCloudScanSession(const CloudScanSessionBlock* block,
                                                             ScanSessionHandle* handle) = 0;
    // Applies to one session, named by its handle.
    virtual HRESULT STDMETHODCALLTYPE SetScanLauchWay(const ScanSessionHandle* handle, const ScanLaunchWay* launchWay,
                                                      NullResult* result) = 0;

protected:
    // Protected and non-virtual, so an implementation cannot be deleted through this interface. No
    // destructor slot is added either, so slot 0 stays CreateScanSession.
    ~IZelScanService() = default;
};

// A separate table with its own slot 0 at QueryDovEngineInfo; none of its methods takes a session
// handle.
struct IZelScanServiceControl {
    virtual HRESULT STDMETHODCALLTYPE QueryDovEngineInfo(const NullResult* none, EngineVersionInfoArray* engines) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryDovSignInfo(const NullResult* none, SignVersionInfoArray* signs) = 0;
    // In the provider, a successful change for engine type 1 also posts a host event; other types
    // change silently.
    virtual HRESULT STDMETHODCALLTYPE SetFileEngineOption(const FileEngineType* engine, const ScanSessionOption* option,
                                                          NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryFileEngineOption(const FileEngineType* engine,
                                                            ScanSessionOption* option) = 0;
    // The filter is global, not per session, like everything in this interface.
    virtual HRESULT STDMETHODCALLTYPE SetGlobalFilter(const GlobalFilter* filter, NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryGlobalFilter(const NullResult* none, GlobalFilter* filter) = 0;
    // A signed 64-bit value; the provider bridges __int64 to int64_t and writes it back even on
    // failure.
    virtual HRESULT STDMETHODCALLTYPE QueryLastScanTime(const NullResult* none, __int64* lastScanTime) = 0;
    // The last four methods each pass a single int and are served from the shell settings in the
    // host config store, not from the session manager.
    virtual HRESULT STDMETHODCALLTYPE QueryContextMenu(const NullResult* none, int* contextMenu) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetContextMenu(const int* contextMenu, NullResult* result) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryDisableDiskAutoRun(const NullResult* none, int* disabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDisableDiskAutoRun(const int* disabled, NullResult* result) = 0;

protected:
    // Same reason as for IZelScanService: slot 0 stays at QueryDovEngineInfo and deletion through
    // the interface is barred.
    ~IZelScanServiceControl() = default;
};

}  // namespace zel
