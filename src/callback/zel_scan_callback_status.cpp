// Status, progress and the session facts that the estimates need.
#include "callback/engine_object_records.h"
#include "callback/zel_scan_callback.h"

namespace zel {

namespace {

// Converts FILETIME ticks, which are 100 ns units since 1601, to Unix seconds: subtract the
// 1601–1970 offset, then divide by 10^7. For example, offset + 25000000 ticks gives 2.
int64_t UnixTimeNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr uint64_t kTicksFrom1601To1970 = 116444736000000000ull;
    return static_cast<int64_t>((ticks - kTicksFrom1601To1970) / 10000000ull);
}

// Used when no object is being scanned. Each of the three threat-quantity entries, 0, 1 and 2,
// gets a count of zero.
void ClearCommonStatus(ScanSessionStatus& s) {
    s.CurrentTarget = ScanTarget();
    s.SessionStatus = 0;
    s.TotalQuantity = s.FinishedQuantity = s.FindThread = s.ProcessSucced = 0;
    s.FoundedThreatsQuantity = {{0, 0}, {1, 0}, {2, 0}};
    s.SessionStartTime = s.SessionCurrentTime = s.SessionEndTime = 0;
    s.ErrCode = 0;
}

// The extended status stores its times as 32-bit low and high halves, so those halves are cleared
// instead.
void ClearCommonStatus(ScanSessionStatusEx& s) {
    s.CurrentTarget = ScanTarget();
    s.SessionStatus = 0;
    s.TotalQuantity = s.FinishedQuantity = s.FindThread = s.ProcessSucced = 0;
    s.FoundedThreatsQuantity = {{0, 0}, {1, 0}, {2, 0}};
    s.SessionStartTimeLow = s.SessionStartTimeHigh = s.SessionCurrentTimeLow = s.SessionCurrentTimeHigh = 0;
    s.ErrCode = 0;
}

void SetTimes(ScanSessionStatus& s, int64_t start, int64_t now) {
    s.SessionStartTime = start;
    s.SessionCurrentTime = now;
}

// Casting to unsigned before the shift makes it logical. For example, start = 0x100000005 gives
// Low 5 and High 1.
void SetTimes(ScanSessionStatusEx& s, int64_t start, int64_t now) {
    s.SessionStartTimeLow = static_cast<uint32_t>(start);
    s.SessionStartTimeHigh = static_cast<uint32_t>(static_cast<uint64_t>(start) >> 32);
    s.SessionCurrentTimeLow = static_cast<uint32_t>(now);
    s.SessionCurrentTimeHigh = static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32);
}

}  // namespace

// Shared by QueryStatus and QueryStatusEx; the overloads above are chosen by the status type. The
// lock is held in three separate stages: the view is taken under the lock, the engine is read
// without it, and the counters are copied under it again. A failure part way through returns with
// the status only partly filled.
template <class Status>
HRESULT ZelScanCallbackEx::FillStatus(Status& status) {
    EngineRef view;
    {
        RankedLockHold hold(mainLock_);
        // No current object is not an error: the status is cleared and 0 is answered.
        if (!currentObject_) {
            ClearCommonStatus(status);
            return 0;
        }
        Dov::IDovScanObject* raw = nullptr;
        const HRESULT hr = currentObject_->GetView(Dov::IID_IDovScanTarget, reinterpret_cast<void**>(&raw));
        view.reset(raw);
        if (FAILED(hr)) return hr;
        // A call that succeeds but yields no view answers E_POINTER.
        if (!view) return E_POINTER;
    }
    const Dov::ScanObjectInfo* info = nullptr;
    HRESULT hr = view->GetInfo(&info);
    if (FAILED(hr)) return hr;
    if (info == nullptr) return E_POINTER;
    ComRef<Dov::IDovProcessInfo> holder;
    hr = QueryProcessInfo(view.get(), holder);
    if (FAILED(hr)) return hr;
    std::wstring name;
    if (holder) {
        const Dov::ProcessInfoRecord* record = nullptr;
        hr = holder->GetInfo(&record);
        if (FAILED(hr)) return hr;
        // The normalized path from the process record is preferred; the object's own name is used
        // only when that path is missing or empty.
        if (record && record->path) name = NormalizeContainerPath(record->path);
    }
    if (name.empty() && info->name) name = info->name;

    status.CurrentTarget.TargetName = name;
    status.CurrentTarget.TargetType = info->kind;
    status.CurrentTarget.TargetId = info->threatId;
    status.SessionStatus = 0;
    const int64_t now = UnixTimeNow();
    // lastStatusQueryTime_ holds the time of this query.
    lastStatusQueryTime_ = now;
    SetTimes(status, startTime_, now);
    status.ErrCode = errCode_.load();
    RankedLockHold hold(mainLock_);
    status.FinishedQuantity = counters_.filesScanned;
    status.FindThread = counters_.threatsFound;
    status.ProcessSucced = counters_.outcomes.processedCount;
    status.FoundedThreatsQuantity[0] = 0;
    // Only entry 1 carries a count, the number of threats in book_; entries 0 and 2 are always
    // reported as zero.
    status.FoundedThreatsQuantity[1] = book_.Count();
    status.FoundedThreatsQuantity[2] = 0;
    return 0;
}

HRESULT ZelScanCallbackEx::QueryStatus(ScanSessionStatus* status) {
    if (status == nullptr) return E_POINTER;
    return FillStatus(*status);
}

HRESULT ZelScanCallbackEx::QueryStatusEx(ScanSessionStatusEx* status) {
    if (status == nullptr) return E_POINTER;
    return FillStatus(*status);
}

HRESULT ZelScanCallbackEx::QueryProgress(ScanProgressInfo* progress) {
    if (progress == nullptr) return E_POINTER;
    const uint64_t bytesScanned = begunSizes_.Bytes();  // reads the sizes still queued, before any lock
    RankedLockHold hold(mainLock_);
    // Fill gets the files begun, the bytes read above, the finished flag and the current time.
    progress_.Fill(*progress, {counters_.filesBegun, bytesScanned}, Finished(), UnixTimeNow());
    return 0;
}

HRESULT ZelScanCallbackEx::SetScanningPhase(uint32_t scanning) {
    scanningPhase_.store(scanning);
    return 0;
}

uint32_t ZelScanCallbackEx::GetNeedReboot() { return needReboot_.load(); }

// The rate base moves with the start, and the end time is cleared, so a restarted session does not
// report its previous end.
HRESULT ZelScanCallbackEx::MarkStartTime() {
    const int64_t now = UnixTimeNow();
    startTime_ = now;
    progress_.rateBaseTime = now;
    endTime_ = 0;
    return 0;
}

HRESULT ZelScanCallbackEx::MarkEndTime() {
    endTime_ = UnixTimeNow();
    return 0;
}

HRESULT ZelScanCallbackEx::GetProcessedCount(uint32_t* count) {
    if (count == nullptr) return E_POINTER;
    RankedLockHold hold(mainLock_);
    *count = counters_.outcomes.processedCount;
    return 0;
}

HRESULT ZelScanCallbackEx::SetFinished(uint32_t finished) {
    finished_.store(finished);
    return 0;
}

HRESULT ZelScanCallbackEx::GetFinished(uint32_t* finished) {
    if (finished == nullptr) return E_POINTER;
    *finished = finished_.load();
    return 0;
}

HRESULT ZelScanCallbackEx::SetAutoClean(uint32_t autoClean) {
    autoClean_.store(autoClean);
    return 0;
}

HRESULT ZelScanCallbackEx::GetThreatCount(uint32_t* count) {
    if (count == nullptr) return E_POINTER;
    RankedLockHold hold(mainLock_);
    *count = book_.Count();
    return 0;
}

// Drops the threat book, the pending member count and the current object and file. The other
// counters and the start time are kept.
HRESULT ZelScanCallbackEx::ResetSession() {
    RankedLockHold hold(mainLock_);
    book_.Clear();
    counters_.archiveMembers = 0;
    currentObject_.reset();
    currentFile_.reset();
    progress_.ResetBlend();
    return 0;
}

HRESULT ZelScanCallbackEx::SetSampleSize(uint32_t size) {
    // A size of 0 is ignored, so the previous sample size stays.
    if (size != 0) progress_.sampleSize = size;
    return 0;
}

HRESULT ZelScanCallbackEx::SetUsedBytes(uint64_t bytes) {
    progress_.usedBytes = bytes;
    return 0;
}

HRESULT ZelScanCallbackEx::SetScanType(uint32_t targetType) {
    progress_.scanType = targetType;
    return 0;
}

HRESULT ZelScanCallbackEx::SetEstimatedFileCount(uint32_t count) {
    progress_.estimatedFileCount = count;
    return 0;
}

HRESULT ZelScanCallbackEx::QueryProcessResultInfo(ProcessResultInfo* info) {
    if (info == nullptr) return E_POINTER;
    RankedLockHold hold(mainLock_);
    info->Undisposed = counters_.outcomes.undisposed;
    info->Processed = counters_.outcomes.processed;
    info->Unsuccessed = counters_.outcomes.unsuccessed;
    info->RebootClean = counters_.outcomes.rebootClean;
    info->RebootDelete = counters_.outcomes.rebootDelete;
    return 0;
}

HRESULT ZelScanCallbackEx::SetTotalFileCount(uint64_t count) {
    progress_.totalFileCount = count;
    return 0;
}

HRESULT ZelScanCallbackEx::SetClassificationOption(uint32_t value) {
    // Any value other than 1 is stored as 0.
    classificationOption_.store(value == 1 ? 1 : 0);
    return 0;
}

// The launch way and a stop by the user change nothing that the service reports.
HRESULT ZelScanCallbackEx::SetLaunchWay(uint32_t) { return 0; }
HRESULT ZelScanCallbackEx::SetStoppedByUser(uint32_t) { return 0; }
// Statistics need no final step; success is answered.
HRESULT ZelScanCallbackEx::FinishStatistics() { return 0; }

}  // namespace zel
