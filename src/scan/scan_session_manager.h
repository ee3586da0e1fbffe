// ScanSessionManager: everything of the scan service that lives between requests: the
// engine platform and its task manager, one engine task per scan session, the session's
// ZelScanCallbackEx (which receives the task's events and answers the session queries)
// and the session's ScanFileCounter. Every operation that takes a ScanSessionHandle finds
// the session by its "key" alone and answers 3 (kServiceFailed) for an unknown, closed or
// malformed key, changing nothing.
//
// The class is built in several source files, one per concern:
//   scan_session_manager.cpp            construction, Init/Uninit, create, close, close all
//   scan_session_control.cpp            append, option, start, stop, pause, resume
//   scan_session_status.cpp             status, paths, need-reboot
//   scan_session_lookup.cpp             lookups of tasks and callbacks
//   scan_session_counters.cpp           the file-counter operations
//   scan_session_manager_settings.cpp   engine options, filters, update, versions, saved
//                                       times and the full-disk preparation, forwarded to
//                                       their components (engine_settings, engine_update,
//                                       engine_versions, full_disk_estimate)
//   scan_session_processing.cpp         threat processing and the other session queries
//
// Locks, in this order: process lock, then a session's run lock, then the session lock;
// session lock, then worker lock. No lock of the manager is held while an engine call of
// start, stop, pause, resume, append, option or the queries runs, nor while anything
// waits for a file counter's thread or for a session's calls in flight.
//
// Engine tasks: a request that calls the engine with a session's task holds a
// SessionLease (FindSession) for the length of those calls; a close takes the entry out
// of the session map and waits for the leases to end before it calls CloseTask.
//
// Closing answers for one session at a time, never behind another session: one close
// claims the session (a second close answers 3 at once), stops its task, waits for that
// session's processing run (the run lock), then tears it down. Processing runs are one
// at a time (the process lock), each holding its session's run lock; a run of a session
// being closed, or of any session once the shutdown has begun, answers 3 instead of
// starting the task again, and a run that started its task just as either began stops
// it. Close-all stops every task before it waits for anything, so a paused processing
// run cannot hold it up.
//
// Shutting down while requests still arrive is the provider's concern: its gate lets no
// call in once shutdown has begun and waits for those inside before Uninit runs.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/guid_less.h"
#include "base/win_handles.h"
#include "callback/scan_event_log.h"
#include "callback/zel_scan_query.h"
#include "engine/dov_engine.h"
#include "scan/engine_update.h"
#include "scan/full_disk_estimate.h"
#include "scan/scan_file_counter.h"
#include "base/result_codes.h"
#include "scan/session_task.h"
#include "service/engine_records.h"
#include "service/processing_records.h"
#include "service/session_records.h"
#include "service/status_records.h"
#include "service/threat_records.h"

namespace zel {

// Session type of a plain (not cloud-assisted) session.
constexpr uint32_t kPlainSessionType = 0xFFFFFFFF;

// Service target types ("TargetType" of a ScanTarget).
constexpr uint32_t kServiceTargetFolder = 0x10003;
constexpr uint32_t kServiceTargetPath = 0x10005;
constexpr uint32_t kServiceTargetFullDisk = 0x10204;
constexpr uint32_t kServiceTargetSystemFolder = 0x10206;
constexpr uint32_t kServiceTargetMemory = 0x10207;
constexpr uint32_t kServiceTargetBootAreas = 0x10208;

// The engine target type for a service target type (every unknown type: the system folder).
uint32_t EngineTargetTypeOf(uint32_t serviceTargetType);

// Client identifiers and keys of cloud sessions: row 0 for full-disk cloud sessions,
// row 1 for every other cloud session. The keys are deployment settings, read from
// "zelcomm.dat" [CloudClient] under the row's identifier; empty when absent.
struct CloudClient {
    std::wstring id;
    std::wstring key;
};
struct ClientKeyTable {
    CloudClient fullDisk{L"pelo2-403", L""};
    CloudClient other{L"pelo2-401", L""};
    static ClientKeyTable FromZelComm();
    const CloudClient& ForSessionType(uint32_t sessionType) const {
        return sessionType == kServiceTargetFullDisk ? fullDisk : other;
    }
};

class ScanSessionManager : public ScanFileCounterOwner {
public:
    explicit ScanSessionManager(ClientKeyTable clients = ClientKeyTable::FromZelComm());
    ~ScanSessionManager();
    ScanSessionManager(const ScanSessionManager&) = delete;
    ScanSessionManager& operator=(const ScanSessionManager&) = delete;

    // --- Life with the provider ---
    // Takes the manager's use of the event log (opened unless open), creates
    // "Dov.DovPlatform.1" through the component runtime (which the provider has bound and
    // initialised), starts it and fetches its task manager. 0, or 3 with everything it
    // took given back: no use of the log, no reference to the engine.
    [[nodiscard]] HRESULT Init();
    // The same on a platform the caller made (the log's use, then the steps after the
    // creation).
    [[nodiscard]] HRESULT InitOnPlatform(Dov::IDovPlatform* platform);
    // Closes every session, tells the platform to end, gives back the manager's use of
    // the event log (closed when no other manager uses it), and lets go of the platform
    // and the task manager (the next Init takes them again). 0. No other call may run on
    // the manager meanwhile.
    HRESULT Uninit();
    // Stops, waits for (3000 ms each) and closes every session's task; every callback and
    // counter goes.
    void CloseAllSessions();
    // Shutdown has begun: from now until the next Init no processing run starts a task.
    // Then asks every session's task to stop, waiting for none (ends the waits of the
    // calls still inside).
    void StopEveryTask();

    // --- Sessions ---
    // sessionType: kPlainSessionType, else the cloud session's "TargetID". token: the
    // address of the caller's token handle, handed to the engine task before the call
    // returns. A failed creation leaves nothing behind (no task, callback or counter).
    [[nodiscard]] HRESULT CreateScanSession(const ScanSessionBlock& block, const HANDLE* token, BOOL tokenValid,
                              uint32_t sessionType, ScanSessionHandle* handle);
    [[nodiscard]] HRESULT CloseScanSession(const ScanSessionHandle& handle);
    [[nodiscard]] HRESULT StartScanSession(const ScanSessionHandle& handle);
    [[nodiscard]] HRESULT StopScanSession(const ScanSessionHandle& handle);
    [[nodiscard]] HRESULT PauseScanSession(const ScanSessionHandle& handle);
    [[nodiscard]] HRESULT ResumeScanSession(const ScanSessionHandle& handle);
    [[nodiscard]] HRESULT AppendScanSessionTarget(const ScanSessionHandle& handle, const ScanTarget& target);
    [[nodiscard]] HRESULT SetScanSessionOption(const ScanSessionHandle& handle, const ScanSessionOption& option);
    [[nodiscard]] HRESULT QueryScanSessionStatus(const ScanSessionHandle& handle, ScanSessionStatus* status);
    [[nodiscard]] HRESULT QueryScanSessionStatusEx(const ScanSessionHandle& handle, ScanSessionStatusEx* status);
    [[nodiscard]] HRESULT QueryScanSessionPaths(const ScanSessionHandle& handle, ScanPathsInfo* paths);
    [[nodiscard]] HRESULT QueryNeedReboot(const ScanSessionHandle& handle, uint32_t* value);

    // --- Lookups (each under the session lock) ---
    // The session's callback views with a reference for the caller; null without one.
    ComRef<IZelScanQuery> GetQuery(const GUID& key);
    ComRef<IZelScanQueryEx> GetQueryEx(const GUID& key) override;
    // Stores the callback (taking a reference, releasing the one replaced); erases it.
    void SetCallback(const GUID& key, IZelScanQueryEx* callback);
    void RemoveCallback(const GUID& key);
    // The session's task held for the caller's engine calls; empty for an unknown key.
    SessionLease FindSession(const GUID& key);

    // --- File counters (the worker lock guards the counter map) ---
    void PrepareFileCounter(const GUID& key);
    void StartFileCounter(const GUID& key);
    // Stops the key's counter, waits for its thread (when one was started) and destroys it.
    void StopFileCounter(const GUID& key);
    void AddCounterRoots(const GUID& key, const std::wstring& path, uint32_t engineTargetType);

    // --- Threat processing and the other session queries (scan_session_processing.cpp) ---
    [[nodiscard]] HRESULT ProcessScanSessionResult(const ScanSessionHandle& handle, const ThreatProcessRequest& request);
    [[nodiscard]] HRESULT QueryScanSessionThreatProcessResult(const ScanSessionHandle& handle, const ThreatProcessQuery& query,
                                                ThreatProcessResultArray* results);
    [[nodiscard]] HRESULT QueryScanSessionFilevirusThreats(const ScanSessionHandle& handle, const ThreatQueryRange& range,
                                             FileVirusThreatInfoArray* threats);
    [[nodiscard]] HRESULT QueryScanSessionFilevirusThreatsEx(const ScanSessionHandle& handle, const ThreatQueryRange& range,
                                               FileVirusThreatInfoExArray* threats);
    [[nodiscard]] HRESULT RestoreFilesList(const ScanSessionHandle& handle, const UIntArray& indices, HANDLE token);
    [[nodiscard]] HRESULT QueryProgressInfo(const ScanSessionHandle& handle, ScanProgressInfo* progress);
    [[nodiscard]] HRESULT QueryScannedOjectItems(const ScanSessionHandle& handle, ScannedObjectItemArray* items);
    [[nodiscard]] HRESULT QueryProcessResultInfo(const ScanSessionHandle& handle, ProcessResultInfo* info);
    [[nodiscard]] HRESULT SetScanLauchWay(const ScanSessionHandle& handle, const ScanLaunchWay& way);

    // --- Engine settings, versions and saved times (settings component) ---
    [[nodiscard]] HRESULT SetFileEngineOption(const FileEngineType& type, const ScanSessionOption& option);
    [[nodiscard]] HRESULT QueryFileEngineOption(const FileEngineType& type, ScanSessionOption* option);
    [[nodiscard]] HRESULT SetGlobalFilter(const GlobalFilter& filter);
    [[nodiscard]] HRESULT QueryGlobalFilter(GlobalFilter* filter);
    [[nodiscard]] HRESULT QueryDovEngineInfo(EngineVersionInfoArray* versions);
    [[nodiscard]] HRESULT QueryDovSignInfo(SignVersionInfoArray* versions);
    [[nodiscard]] HRESULT QueryLastScanTime(int64_t* time);
    [[nodiscard]] HRESULT SetProgressOption(const ProgressOption& option);
    // Brackets an engine update: no session can be created in between (session lock).
    [[nodiscard]] HRESULT StartUpdateEngine();
    [[nodiscard]] HRESULT EndUpdateEngine();

    // Steps of the session operations that belong to the settings component.
    // The auto-clean flag of scope 0 from the engine configuration; unchanged on failure.
    [[nodiscard]] HRESULT ReadAutoCleanSetting(uint32_t* flag);
    // "zel.lastscan.time" := now (run by every start; its answer is ignored).
    [[nodiscard]] HRESULT WriteLastScanTime();
    // The drive roots, refreshed (for the counter roots of a full-disk target).
    std::vector<std::wstring> RefreshedDriveRoots();
    // The preparation of a full-disk target, after it was appended to the task.
    void PrepareFullDiskTarget(IZelScanQueryEx* query);

private:
    friend class ScanAccessForTesting;  // tests' own; never built into the library

    using SessionMap = std::map<GUID, std::shared_ptr<SessionTask>, GuidLess>;
    using CallbackMap = std::map<GUID, ComRef<IZelScanQueryEx>, GuidLess>;
    using CounterMap = std::map<GUID, std::unique_ptr<ScanFileCounter>, GuidLess>;

    // Threat processing: the threats handed back to the task, and the task's run.
    void HandOverThreats(Dov::DovTask* task, IZelScanQuery* query, const ThreatProcessRequest& request);
    [[nodiscard]] HRESULT RunProcessingTask(const SessionLease& lease, IZelScanQuery* query);
    // A close of the session or the shutdown has begun: a run no longer starts its task.
    bool RunMustEnd(const SessionLease& lease) const noexcept {
        return lease->Closing() || shuttingDown_.load();
    }
    template <class List, class Query>
    [[nodiscard]] HRESULT QueryFileThreats(const ScanSessionHandle& handle, const ThreatQueryRange& range, List* threats,
                             Query query);

    template <class Status>
    [[nodiscard]] HRESULT QueryStatusOf(const ScanSessionHandle& handle, Status* status);
    std::vector<SessionLease> LeaseEverySession();
    std::unique_ptr<ScanFileCounter> TakeCounter(const GUID& key);
    static void StopAndWait(std::unique_ptr<ScanFileCounter> counter);
    std::vector<std::wstring> CounterRootsOf(const std::wstring& path, uint32_t engineTargetType);
    // One step of the engine-update pair, with the session lock as its gate.
    [[nodiscard]] HRESULT RunEngineUpdate(HRESULT (EngineUpdate::*step)());

    // Takes the event log's use; logs a failure to open it.
    void UseEventLog();
    // Init's steps: the platform created through the component runtime; then started
    // with its task manager fetched and both kept. 0, or 3 (logged) with nothing kept.
    [[nodiscard]] HRESULT CreatePlatform(ComRef<Dov::IDovPlatform>* platform);
    [[nodiscard]] HRESULT StartPlatform(Dov::IDovPlatform* platform);

    EventLogUse eventLogUse_;  // held from Init to Uninit; given back last
    const ClientKeyTable clients_;
    ComRef<Dov::IDovPlatform> platform_;
    ComRef<Dov::IDovTaskManager> tasks_;
    SessionMap sessions_;
    CallbackMap callbacks_;
    CriticalSection sessionLock_;
    EngineUpdateFlags update_;          // guarded by the session lock
    // Drive list, used bytes, saved file count, last full-disk time, UpdateDays and
    // SampleSize, under a lock of their own.
    FullDiskState fullDisk_;
    CriticalSection processLock_;       // one processing run at a time
    std::atomic<bool> shuttingDown_{false};  // from StopEveryTask until the next Init
    CounterMap counters_;
    CriticalSection workerLock_;
};

}  // namespace zel
