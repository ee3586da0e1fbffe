// Driving a session's task: targets, the archive option, start, stop, pause, resume.
// Each operation holds the session's lease for its engine calls and no manager lock.
#include "scan/scan_session_manager.h"

#include "callback/zel_scan_callback.h"
#include "host/debug_log.h"

namespace zel {

uint32_t EngineTargetTypeOf(uint32_t serviceTargetType) {
    switch (serviceTargetType) {
        case kServiceTargetFolder: return Dov::kTargetFolder;
        case kServiceTargetPath: return Dov::kTargetPath;
        case kServiceTargetFullDisk: return Dov::kTargetAllDrives;
        case kServiceTargetMemory: return Dov::kTargetMemory;
        case kServiceTargetBootAreas: return Dov::kTargetBootAreas;
        default: return Dov::kTargetSystemFolder;  // 0x10206 and every unknown type
    }
}

HRESULT ScanSessionManager::AppendScanSessionTarget(const ScanSessionHandle& handle, const ScanTarget& target) {
    const SessionLease lease = FindSession(handle.key);
    if (!lease) return kServiceFailed;
    const uint32_t engineType = EngineTargetTypeOf(target.TargetType);
    AddCounterRoots(handle.key, target.TargetName, engineType);
    if (FAILED(tasks_->AppendTarget(lease.Task(), engineType, static_cast<DWORD>(target.TargetId),
                                    target.TargetName.c_str(), 0, 0))) {
        DebugLog::Instance().Write(kLogFailure, "It failed to append target.");
        return kServiceFailed;
    }
    const ComRef<IZelScanQueryEx> query = GetQueryEx(handle.key);
    if (query) query->SetScanType(engineType);
    if (engineType == Dov::kTargetAllDrives) PrepareFullDiskTarget(query.get());
    return 0;
}

HRESULT ScanSessionManager::SetScanSessionOption(const ScanSessionHandle& handle, const ScanSessionOption& option) {
    const SessionLease lease = FindSession(handle.key);
    if (!lease) return kServiceFailed;
    // The other flags of the record are engine-wide options, not the session's.
    const wchar_t* value = option.ScanArchieve ? L"1" : L"0";
    if (FAILED(tasks_->SetTaskOption(lease.Task(), Dov::kOptionArchive, value))) return kServiceFailed;
    return 0;
}

HRESULT ScanSessionManager::StartScanSession(const ScanSessionHandle& handle) {
    StartFileCounter(handle.key);
    const SessionLease lease = FindSession(handle.key);
    if (!lease) return kServiceFailed;
    const ComRef<IZelScanQuery> query = GetQuery(handle.key);
    if (query) query->MarkStartTime();
    // The time is a note for the client; a scan starts without it.
    static_cast<void>(WriteLastScanTime());
    // The session's flag before its task starts: the task's first threat is classified
    // by it. A setting that cannot be read leaves the default.
    uint32_t autoClean = 1;
    static_cast<void>(ReadAutoCleanSetting(&autoClean));
    if (query) query->SetAutoClean(autoClean);
    if (FAILED(tasks_->StartTask(lease.Task(), 0, 1))) return kServiceFailed;
    return 0;
}

HRESULT ScanSessionManager::StopScanSession(const ScanSessionHandle& handle) {
    StopFileCounter(handle.key);
    const SessionLease lease = FindSession(handle.key);
    if (!lease) return kServiceFailed;
    if (FAILED(tasks_->StopTask(lease.Task()))) return kServiceFailed;
    const ComRef<IZelScanQueryEx> query = GetQueryEx(handle.key);
    if (query) {
        query->SetStoppedByUser(1);
        query->MarkEndTime();
    }
    return 0;
}

HRESULT ScanSessionManager::PauseScanSession(const ScanSessionHandle& handle) {
    const SessionLease lease = FindSession(handle.key);
    if (!lease) return kServiceFailed;
    return FAILED(tasks_->PauseTask(lease.Task())) ? kServiceFailed : 0;
}

HRESULT ScanSessionManager::ResumeScanSession(const ScanSessionHandle& handle) {
    const SessionLease lease = FindSession(handle.key);
    if (!lease) return kServiceFailed;
    return FAILED(tasks_->ResumeTask(lease.Task())) ? kServiceFailed : 0;
}

}  // namespace zel
