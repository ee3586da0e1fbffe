// The session queries answered from the callback and the task state: status (plain and
// extended), the sampled paths, need-reboot.
#include "scan/scan_session_manager.h"

namespace zel {
namespace {

uint32_t SessionStatusOf(DWORD taskState) {
    return taskState >= Dov::kTaskCreated && taskState <= Dov::kTaskStopping ? taskState : 0;
}

HRESULT FillFromCallback(IZelScanQuery& query, ScanSessionStatus* status) { return query.QueryStatus(status); }
HRESULT FillFromCallback(IZelScanQuery& query, ScanSessionStatusEx* status) { return query.QueryStatusEx(status); }

}  // namespace

template <class Status>
HRESULT ScanSessionManager::QueryStatusOf(const ScanSessionHandle& handle, Status* status) {
    if (status == nullptr) return kServiceFailed;
    const SessionLease lease = FindSession(handle.key);
    if (!lease) return kServiceFailed;
    // The task's state before the counters: the engine reports its task finished only
    // once its last event has returned, so a status that says finished carries the counts
    // of every event (read the other way round, an event between the two reads would be
    // missing from a finished session's final status).
    DWORD state = 0;
    if (FAILED(tasks_->GetTaskState(lease.Task(), &state))) return kServiceFailed;
    const ComRef<IZelScanQuery> query = GetQuery(handle.key);
    if (query) {
        if (FAILED(FillFromCallback(*query, status))) return kServiceFailed;
        if (status->CurrentTarget.TargetType == kServiceTargetPath) {
            std::wstring names;
            if (FAILED(query->TakeScannedObjectNames(&names))) return kServiceFailed;
            status->CurrentTarget.TargetName = std::move(names);
        }
    }
    status->SessionStatus = SessionStatusOf(state);
    if (query) {
        uint32_t finished = 0;
        query->GetFinished(&finished);
        if (state == Dov::kTaskFinished && finished == 0) query->SetFinished(1);
    }
    return 0;
}

HRESULT ScanSessionManager::QueryScanSessionStatus(const ScanSessionHandle& handle, ScanSessionStatus* status) {
    return QueryStatusOf(handle, status);
}

HRESULT ScanSessionManager::QueryScanSessionStatusEx(const ScanSessionHandle& handle, ScanSessionStatusEx* status) {
    return QueryStatusOf(handle, status);
}

HRESULT ScanSessionManager::QueryScanSessionPaths(const ScanSessionHandle& handle, ScanPathsInfo* paths) {
    if (paths == nullptr) return kServiceFailed;
    if (!FindSession(handle.key)) return kServiceFailed;
    const ComRef<IZelScanQuery> query = GetQuery(handle.key);
    if (!query || FAILED(query->TakeScannedObjectNames(&paths->ScanPaths))) return kServiceFailed;
    return 0;
}

HRESULT ScanSessionManager::QueryNeedReboot(const ScanSessionHandle& handle, uint32_t* value) {
    if (value == nullptr) return kServiceFailed;
    if (!FindSession(handle.key)) return kServiceFailed;
    const ComRef<IZelScanQuery> query = GetQuery(handle.key);
    if (query) *value = query->GetNeedReboot();
    return 0;
}

}  // namespace zel
