// Threat processing and the session queries that forward to the session's callback.
// A processing run hands the chosen threats back to the session's engine task and runs
// the task again, on the calling thread and under the process lock, until the task no
// longer runs; the outcomes reach the callback through the task's events meanwhile. The
// run also holds its session's run lock, on which that session's close waits.
#include "scan/scan_session_manager.h"

namespace zel {

namespace {

constexpr DWORD kTaskStatePollMilliseconds = 500;
constexpr uint32_t kAnsweredProcessQuery = 1;

// A task in one of these states may still deliver events; every other state (finished,
// created, or a final state of the engine's own such as stopped or failed) ends the wait.
bool TaskStillRuns(DWORD state) {
    return state == Dov::kTaskRunning || state == Dov::kTaskPaused || state == Dov::kTaskStopping;
}

}  // namespace

HRESULT ScanSessionManager::ProcessScanSessionResult(const ScanSessionHandle& handle,
                                                      const ThreatProcessRequest& request) {
    // An unknown key answers at once, not after another session's run; no lease is held
    // while waiting for the process lock, so a close of this session does not wait either.
    if (!FindSession(handle.key)) return kServiceFailed;
    CriticalSectionLock processing(processLock_);
    const SessionLease lease = FindSession(handle.key);
    if (!lease) return kServiceFailed;
    CriticalSectionLock running(lease->RunLock());
    // A run that waited behind another while a close or the shutdown began touches nothing.
    if (RunMustEnd(lease)) return kServiceFailed;
    const ComRef<IZelScanQuery> query = GetQuery(handle.key);
    if (query) {
        if (FAILED(query->SetScanningPhase(0))) return kServiceFailed;
        query->SetAutoClean(1);
    }
    HandOverThreats(lease.Task(), query.get(), request);
    if (query) query->SetFinished(0);
    // A close that began meanwhile has stopped the task: it is not started again.
    const HRESULT answer = RunMustEnd(lease) ? kServiceFailed : RunProcessingTask(lease, query.get());
    // Only the callback's flag goes back to the configured setting; the task keeps the
    // option it was run with.
    uint32_t autoClean = 1;
    // A setting that cannot be read leaves the default.
    static_cast<void>(ReadAutoCleanSetting(&autoClean));
    if (query) query->SetAutoClean(autoClean);
    return answer;
}

// Every threat is handed back as a file object; one the engine has not acted on yet is
// released from its hold and, for ProcessRequest 0, queued for the task's next run.
void ScanSessionManager::HandOverThreats(Dov::DovTask* task, IZelScanQuery* query,
                                         const ThreatProcessRequest& request) {
    if (query == nullptr) return;
    uint32_t count = 0;
    if (request.ClearAllThread != 0) {
        query->GetThreatCount(&count);
    } else {
        count = static_cast<uint32_t>(request.ThreatIndexList.size());
    }
    for (uint32_t position = 0; position < count; ++position) {
        const uint32_t index =
            request.ClearAllThread != 0 ? position : static_cast<uint32_t>(request.ThreatIndexList[position]);
        ComRef<Dov::IDovScanObject> threat;
        if (FAILED(query->GetThreat(index, threat.put())) || !threat) continue;
        const Dov::ScanObjectInfo* info = nullptr;
        if (FAILED(threat->GetInfo(&info)) || info == nullptr) continue;
        if (info->kind != Dov::kObjectKindFile) threat->SetInfo(Dov::kObjectKindFile, 0, info->name);
        if (info->threatFlag == 0 || info->actionFlags != 0) continue;
        threat->SetHoldValue(0);
        if (request.ProcessRequest == 0) tasks_->AddThreatToTask(task, threat.get());
    }
}

HRESULT ScanSessionManager::RunProcessingTask(const SessionLease& lease, IZelScanQuery* query) {
    Dov::DovTask* const task = lease.Task();
    if (FAILED(tasks_->SetTaskOption(task, Dov::kOptionAutoClean, L"1"))) return kServiceFailed;
    if (FAILED(tasks_->StartTask(task, 0, 1))) return kServiceFailed;
    // A close or the shutdown that began just before the start found no task running to
    // stop: the run stops it, and answers 3 once it has ended.
    const bool cut = RunMustEnd(lease);
    if (cut) tasks_->StopTask(task);
    if (FAILED(tasks_->WaitTask(task, INFINITE, 0))) return kServiceFailed;
    // A 500 ms pause follows every state read, so that the last events of the run are in
    // before the answer; the poll ends once the task no longer runs, whatever its state.
    for (;;) {
        DWORD state = 0;
        if (FAILED(tasks_->GetTaskState(task, &state))) break;
        Sleep(kTaskStatePollMilliseconds);
        if (!TaskStillRuns(state)) break;
    }
    uint32_t finished = 0;
    if (query && SUCCEEDED(query->GetFinished(&finished)) && finished == 0) query->SetFinished(1);
    return cut ? kServiceFailed : 0;
}

HRESULT ScanSessionManager::QueryScanSessionThreatProcessResult(const ScanSessionHandle& handle,
                                                                 const ThreatProcessQuery& query,
                                                                 ThreatProcessResultArray* results) {
    if (results == nullptr || !FindSession(handle.key)) return kServiceFailed;
    if (query.QueryProcess != kAnsweredProcessQuery) return kServiceFailed;
    const ComRef<IZelScanQuery> callback = GetQuery(handle.key);
    if (!callback) return 0;
    if (FAILED(callback->QueryThreatProcessResult(query.ThreatList, results))) {
        results->clear();
        return kServiceFailed;
    }
    return 0;
}

template <class List, class Query>
HRESULT ScanSessionManager::QueryFileThreats(const ScanSessionHandle& handle, const ThreatQueryRange& range,
                                             List* threats, Query query) {
    if (threats == nullptr || !FindSession(handle.key)) return kServiceFailed;
    const ComRef<IZelScanQuery> callback = GetQuery(handle.key);
    if (!callback) return kServiceFailed;
    if (FAILED(query(callback.get(), static_cast<uint32_t>(range.StartIndex), static_cast<uint32_t>(range.TotalCount),
                     threats))) {
        threats->clear();  // entries made before the failure are not sent
        return kServiceFailed;
    }
    return 0;
}

HRESULT ScanSessionManager::QueryScanSessionFilevirusThreats(const ScanSessionHandle& handle,
                                                              const ThreatQueryRange& range,
                                                              FileVirusThreatInfoArray* threats) {
    return QueryFileThreats(handle, range, threats,
                            [](IZelScanQuery* q, uint32_t start, uint32_t count, FileVirusThreatInfoArray* out) {
                                return q->QueryFilevirusThreats(start, count, out);
                            });
}

HRESULT ScanSessionManager::QueryScanSessionFilevirusThreatsEx(const ScanSessionHandle& handle,
                                                                const ThreatQueryRange& range,
                                                                FileVirusThreatInfoExArray* threats) {
    return QueryFileThreats(handle, range, threats,
                            [](IZelScanQuery* q, uint32_t start, uint32_t count, FileVirusThreatInfoExArray* out) {
                                return q->QueryFilevirusThreatsEx(start, count, out);
                            });
}

// The restore's own result is not passed on: the client hears 0 whether or not a tool
// was started.
HRESULT ScanSessionManager::RestoreFilesList(const ScanSessionHandle& handle, const UIntArray& indices,
                                              HANDLE token) {
    if (!FindSession(handle.key)) return kServiceFailed;
    const ComRef<IZelScanQueryEx> callback = GetQueryEx(handle.key);
    if (callback) callback->RestoreFiles(indices, token);
    return 0;
}

// The three queries below answer 0 with a zero result for an unknown session.
HRESULT ScanSessionManager::QueryProgressInfo(const ScanSessionHandle& handle, ScanProgressInfo* progress) {
    if (progress == nullptr) return kServiceFailed;
    *progress = ScanProgressInfo();
    if (!FindSession(handle.key)) return 0;
    const ComRef<IZelScanQueryEx> callback = GetQueryEx(handle.key);
    return callback ? callback->QueryProgress(progress) : 0;
}

HRESULT ScanSessionManager::QueryScannedOjectItems(const ScanSessionHandle& handle, ScannedObjectItemArray* items) {
    if (items == nullptr) return kServiceFailed;
    items->clear();
    if (!FindSession(handle.key)) return 0;
    const ComRef<IZelScanQueryEx> callback = GetQueryEx(handle.key);
    return callback ? callback->QueryScannedObjectItems(items) : 0;
}

HRESULT ScanSessionManager::QueryProcessResultInfo(const ScanSessionHandle& handle, ProcessResultInfo* info) {
    if (info == nullptr) return kServiceFailed;
    *info = ProcessResultInfo();
    if (!FindSession(handle.key)) return 0;
    const ComRef<IZelScanQueryEx> callback = GetQueryEx(handle.key);
    return callback ? callback->QueryProcessResultInfo(info) : 0;
}

HRESULT ScanSessionManager::SetScanLauchWay(const ScanSessionHandle& handle, const ScanLaunchWay& way) {
    CriticalSectionLock hold(sessionLock_);
    if (!FindSession(handle.key)) return kServiceFailed;
    const ComRef<IZelScanQueryEx> callback = GetQueryEx(handle.key);
    if (callback) callback->SetLaunchWay(way.LauchWay);
    return 0;
}

}  // namespace zel
