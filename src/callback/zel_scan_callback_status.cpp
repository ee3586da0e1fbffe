// Status, progress and the session facts that the estimates need.
#include "callback/engine_object_records.h"
#include "callback/progress_formulas.h"
#include "callback/zel_scan_callback.h"

namespace zel {

namespace {

constexpr uint32_t kNoAverageSlot = 0xFFFFFFFF;
constexpr uint32_t kUnknownProgress = 0xFFFFFFFF;

int64_t UnixTimeNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr uint64_t kTicksFrom1601To1970 = 116444736000000000ull;
    return static_cast<int64_t>((ticks - kTicksFrom1601To1970) / 10000000ull);
}

void ClearCommonStatus(ScanSessionStatus& s) {
    s.CurrentTarget = ScanTarget();
    s.SessionStatus = 0;
    s.TotalQuantity = s.FinishedQuantity = s.FindThread = s.ProcessSucced = 0;
    s.FoundedThreatsQuantity = {{0, 0}, {1, 0}, {2, 0}};
    s.SessionStartTime = s.SessionCurrentTime = s.SessionEndTime = 0;
    s.ErrCode = 0;
}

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

void SetTimes(ScanSessionStatusEx& s, int64_t start, int64_t now) {
    s.SessionStartTimeLow = static_cast<uint32_t>(start);
    s.SessionStartTimeHigh = static_cast<uint32_t>(static_cast<uint64_t>(start) >> 32);
    s.SessionCurrentTimeLow = static_cast<uint32_t>(now);
    s.SessionCurrentTimeHigh = static_cast<uint32_t>(static_cast<uint64_t>(now) >> 32);
}

}  // namespace

template <class Status>
HRESULT ZelScanCallbackEx::FillStatus(Status& status) {
    EngineRef view;
    {
        CriticalSectionLock hold(mainLock_);
        if (!currentObject_) {
            ClearCommonStatus(status);
            return 0;
        }
        Dov::IDovScanObject* raw = nullptr;
        const HRESULT hr = currentObject_->GetView(Dov::IID_IDovScanTarget, reinterpret_cast<void**>(&raw));
        view.reset(raw);
        if (FAILED(hr)) return hr;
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
        if (record && record->path) name = NormalizeContainerPath(record->path);
    }
    if (name.empty() && info->name) name = info->name;

    status.CurrentTarget.TargetName = name;
    status.CurrentTarget.TargetType = info->kind;
    status.CurrentTarget.TargetId = info->threatId;
    status.SessionStatus = 0;
    const int64_t now = UnixTimeNow();
    lastStatusQueryTime_ = now;
    SetTimes(status, startTime_, now);
    status.ErrCode = errCode_;
    CriticalSectionLock hold(mainLock_);
    status.FinishedQuantity = filesScanned_;
    status.FindThread = threatsFound_;
    status.ProcessSucced = processedCount_;
    status.FoundedThreatsQuantity[0] = 0;
    status.FoundedThreatsQuantity[1] = static_cast<unsigned long>(threats_.size());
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
    CriticalSectionLock hold(mainLock_);
    const uint64_t total = totalFileCount_;
    const uint32_t begun = filesBegun_;
    const uint32_t estimated = static_cast<uint32_t>(estimatedFileCount_);
    const uint64_t used = usedBytes_;
    const uint64_t scanned = bytesScanned_;
    const bool finished = Finished();
    const bool fullDisk = static_cast<uint32_t>(scanType_) == kFullDiskScanType;

    if (fullDisk && total == 0) {
        const double b = BytePercent(scanned, used);
        progress->DataProgress = CapPercent(ToAnswerWord(b), finished);
        bytePercentBeforeTotal_ = b;
    } else if (fullDisk) {
        const double f = FilePercent(begun, total);
        if (totalNotYetSeen_) {
            filePercentAtTotal_ = f;
            totalNotYetSeen_ = false;
        }
        progress->DataProgress =
            CapPercent(ToAnswerWord(BlendedPercent(f, filePercentAtTotal_, bytePercentBeforeTotal_)), finished);
    } else if (total != 0) {
        progress->DataProgress = CapPercent(ToAnswerWord(FilePercent(begun, total)), finished);
    } else {
        progress->DataProgress = kUnknownProgress;
    }
    if (estimated != 0) progress->FileProgress = CapPercent(ToAnswerWord(FileEstimatePercent(begun, estimated)), finished);

    const double elapsed = static_cast<double>(UnixTimeNow() - rateBaseTime_);
    const double b = begun, t = static_cast<double>(total);
    double rest = 0.0;
    if (total != 0 && progress->DataProgress < 60 && averageFileRateSamples_ < kNoAverageSlot) {
        const double instant = elapsed == 0 ? b : b / elapsed;
        averageFileRate_ = AddRateSample(averageFileRate_, averageFileRateSamples_, instant);
        ++averageFileRateSamples_;
        rest = (t - b) / averageFileRate_;
    } else if (total != 0) {
        rest = (t - b) / (b / elapsed);
    } else {
        const double s = static_cast<double>(scanned);
        const double instant = elapsed == 0 ? s : s / elapsed;
        double rate = instant;
        if (averageByteRateSamples_ < kNoAverageSlot) {
            lastByteRate_ = instant;
            averageByteRate_ = AddRateSample(averageByteRate_, averageByteRateSamples_, instant);
            ++averageByteRateSamples_;
            rate = averageByteRate_;
        }
        rest = (static_cast<double>(used) - s) / rate;
    }
    restTime_ = ToAnswerWord(rest);
    progress->RestTime = ClampRestTime(restTime_, restTimeCapMinutes_, finished);
    progress->TotalCount = finished ? begun : estimated;
    return 0;
}

HRESULT ZelScanCallbackEx::SetScanningPhase(uint32_t scanning) {
    InterlockedExchange(&scanningPhase_, static_cast<LONG>(scanning));
    return 0;
}

uint32_t ZelScanCallbackEx::GetNeedReboot() { return static_cast<uint32_t>(needReboot_); }

HRESULT ZelScanCallbackEx::MarkStartTime() {
    const int64_t now = UnixTimeNow();
    startTime_ = now;
    rateBaseTime_ = now;
    endTime_ = 0;
    return 0;
}

HRESULT ZelScanCallbackEx::MarkEndTime() {
    endTime_ = UnixTimeNow();
    return 0;
}

HRESULT ZelScanCallbackEx::GetProcessedCount(uint32_t* count) {
    if (count == nullptr) return E_POINTER;
    CriticalSectionLock hold(mainLock_);
    *count = processedCount_;
    return 0;
}

HRESULT ZelScanCallbackEx::SetFinished(uint32_t finished) {
    InterlockedExchange(&finished_, static_cast<LONG>(finished));
    return 0;
}

HRESULT ZelScanCallbackEx::GetFinished(uint32_t* finished) {
    if (finished == nullptr) return E_POINTER;
    *finished = static_cast<uint32_t>(finished_);
    return 0;
}

HRESULT ZelScanCallbackEx::SetAutoClean(uint32_t autoClean) {
    InterlockedExchange(&autoClean_, static_cast<LONG>(autoClean));
    return 0;
}

HRESULT ZelScanCallbackEx::GetThreatCount(uint32_t* count) {
    if (count == nullptr) return E_POINTER;
    CriticalSectionLock hold(mainLock_);
    *count = static_cast<uint32_t>(threats_.size());
    return 0;
}

HRESULT ZelScanCallbackEx::ResetSession() {
    CriticalSectionLock hold(mainLock_);
    threatRecords_.clear();
    pathMap_.clear();
    threats_.clear();
    memberPaths_.clear();
    memberRecords_.clear();
    memberFlags_.clear();
    pendingStreams_.clear();
    logOverrides_.clear();
    archiveMemberCount_ = 0;
    currentObject_.reset();
    currentFile_.reset();
    bytePercentBeforeTotal_ = 0.0;
    filePercentAtTotal_ = 0.0;
    totalNotYetSeen_ = true;
    return 0;
}

HRESULT ZelScanCallbackEx::SetSampleSize(uint32_t size) {
    if (size != 0) InterlockedExchange(&sampleSize_, static_cast<LONG>(size));
    return 0;
}

HRESULT ZelScanCallbackEx::SetUsedBytes(uint64_t bytes) {
    usedBytes_ = bytes;
    return 0;
}

HRESULT ZelScanCallbackEx::SetScanType(uint32_t targetType) {
    InterlockedExchange(&scanType_, static_cast<LONG>(targetType));
    return 0;
}

HRESULT ZelScanCallbackEx::SetEstimatedFileCount(uint32_t count) {
    InterlockedExchange(&estimatedFileCount_, static_cast<LONG>(count));
    return 0;
}

HRESULT ZelScanCallbackEx::QueryProcessResultInfo(ProcessResultInfo* info) {
    if (info == nullptr) return E_POINTER;
    CriticalSectionLock hold(mainLock_);
    info->Undisposed = undisposed_;
    info->Processed = processed_;
    info->Unsuccessed = unsuccessed_;
    info->RebootClean = rebootClean_;
    info->RebootDelete = rebootDelete_;
    return 0;
}

HRESULT ZelScanCallbackEx::SetTotalFileCount(uint64_t count) {
    totalFileCount_ = count;
    return 0;
}

HRESULT ZelScanCallbackEx::SetClassificationOption(uint32_t value) {
    classificationOption_ = value == 1;
    return 0;
}

// The launch way and a stop by the user change nothing that the service reports.
HRESULT ZelScanCallbackEx::SetLaunchWay(uint32_t) { return 0; }
HRESULT ZelScanCallbackEx::SetStoppedByUser(uint32_t) { return 0; }
HRESULT ZelScanCallbackEx::FinishStatistics() { return 0; }

}  // namespace zel
