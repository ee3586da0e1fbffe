/*
 * Reads what the engine recorded about a scanned object (its object info, process record, trust
 * and cloud verdicts) and turns it into one process status code or a yes/no verdict, without
 * changing the object. ClassifyScanResult tests cases in a fixed order and the first match wins:
 * skip marks, engine refusal, actions the engine carried out, and then, for an untreated threat,
 * the action its process record planned. The verdict tests read the trust and cloud records the
 * same way, and a failed query or an unreadable record counts as no verdict. The size helpers read
 * the file's attributes once and ask for the compressed size only when those attributes say it may
 * differ.
 */
#include "callback/result_classification.h"

#include "callback/engine_object_records.h"
#include "service/process_status.h"

namespace zel {

namespace {

bool Bit(DWORD word, int bit) { return ((word >> bit) & 1) != 0; }

// Done and still-requested copies of one action differ: the action was carried out.
bool QuarantineDiffers(DWORD actionBits) { return Bit(actionBits, 2) != Bit(actionBits, 14); }
// Example: actionBits 0x0001 has bit 0 set and bit 12 clear, so CleanDiffers is true.
bool CleanDiffers(DWORD actionBits) { return Bit(actionBits, 0) != Bit(actionBits, 12); }

// A failed query, an empty holder and an unreadable record all give null here. The record is read
// while the caller still holds the holder.
const Dov::ProcessInfoRecord* ReadProcessRecordOf(Dov::IDovScanObject* object,
                                                  ComRef<Dov::IDovProcessInfo>& holder) {
    if (FAILED(QueryProcessInfo(object, holder)) || !holder) return nullptr;
    return ReadProcessRecord(holder.get());
}

// Only a readable trust record with the trusted verdict gives kStatusTrusted; every other outcome
// gives not-processed.
uint32_t TrustCheckStatus(Dov::IDovScanObject* object) {
    ComRef<Dov::IDovTrustInfo> holder;
    if (FAILED(QueryTrustInfo(object, holder)) || !holder) return kStatusNotProcessed;
    const Dov::TrustInfoRecord* record = ReadTrustRecord(holder.get());
    return record && record->verdict == Dov::kTrustTrusted ? kStatusTrusted : kStatusNotProcessed;
}

// The threat type picks which session flag decides. Example: threatType 3 with flags 0x1 tests
// kClassifyOption, which is clear, so the result is kStatusNotProcessed.
uint32_t UntreatedThreatStatus(const Dov::ScanObjectInfo& info, uint32_t flags) {
    if (info.resultCode < 0) return kStatusUnknownFailure;
    const uint32_t decidingFlag = info.threatType == 3 ? kClassifyOption : kClassifyAutoClean;
    return (flags & decidingFlag) ? kStatusSkippedOther : kStatusNotProcessed;
}

// A threat the engine took no action on: what its process record planned.
uint32_t PlannedActionStatus(Dov::IDovScanObject* object, const Dov::ScanObjectInfo& info, uint32_t flags,
                             bool final) {
    ComRef<Dov::IDovProcessInfo> holder;
    // Unlike ReadProcessRecordOf, a failed query is a failure here, while a successful query with
    // no process info falls back to the untreated status.
    if (FAILED(QueryProcessInfo(object, holder))) return kStatusUnknownFailure;
    if (!holder) return UntreatedThreatStatus(info, flags);
    const Dov::ProcessInfoRecord* record = ReadProcessRecord(holder.get());
    if (record == nullptr) return kStatusUnknownFailure;
    // An action counts as allowed only when both allowed masks carry it.
    const DWORD allowed = info.allowedActionsB & info.allowedActions;
    if (record->plannedAction == Dov::kPlannedDelete && (allowed & Dov::kAllowDelete)) {
        // With final, an allowed planned delete counts as done; otherwise bit 14, the
        // still-requested quarantine copy, tells a failed quarantine from a failed delete.
        if (final) return kStatusDeleted;
        return Bit(record->actionBits, 14) ? kStatusQuarantineFailed : kStatusDeleteFailed;
    }
    // An allowed clean that was planned but not done is always a failed clean, even with final.
    if (record->plannedAction == Dov::kPlannedClean && (allowed & Dov::kAllowClean)) return kStatusCleanFailed;
    return UntreatedThreatStatus(info, flags);
}

}  // namespace

uint32_t ClassifyScanResult(Dov::IDovScanObject* object, uint32_t flags, bool final) {
    const Dov::ScanObjectInfo* info = ReadObjectInfo(object);
    if (info == nullptr) return kStatusUnknownFailure;
    // Either of the two lowest skip bits is enough.
    if (info->skipBits & 0x3) return kStatusSkippedOther;
    if (info->resultCode == Dov::kObjectFailedCode) return kStatusEngineRefused;
    const DWORD actions = info->actionFlags;
    if (actions & Dov::kActionIgnore) return kStatusSkippedOther;
    // A held object that is not a threat and has no action is skipped.
    if (info->holdValue != 0 && info->threatFlag == 0 && actions == 0) return kStatusSkippedOther;
    // The trust check comes first: a trust-checked object's status comes only from its trust
    // record, whatever other action bits it has.
    if (actions & Dov::kActionTrustChecked) return TrustCheckStatus(object);
    if (actions & Dov::kActionCleaned) return kStatusCleaned;
    if (actions & Dov::kActionDeleted) {
        ComRef<Dov::IDovProcessInfo> holder;
        const Dov::ProcessInfoRecord* record = ReadProcessRecordOf(object, holder);
        // A delete is reported as a quarantine only when a readable process record shows the
        // quarantine copies differing; without a record it stays a delete.
        return record && QuarantineDiffers(record->actionBits) ? kStatusQuarantined : kStatusDeleted;
    }
    if (actions & Dov::kActionAtRestart) {
        ComRef<Dov::IDovProcessInfo> holder;
        const Dov::ProcessInfoRecord* record = ReadProcessRecordOf(object, holder);
        if (record == nullptr) return kStatusDeleteAtRestart;
        // Clean is tested before quarantine, so a record where both differ reports clean at
        // restart.
        if (CleanDiffers(record->actionBits)) return kStatusCleanAtRestart;
        return QuarantineDiffers(record->actionBits) ? kStatusQuarantineAtRestart : kStatusDeleteAtRestart;
    }
    // Not a threat and no action taken: a negative result code is the only failure.
    if (info->threatFlag == 0) return info->resultCode < 0 ? kStatusUnknownFailure : kStatusNotProcessed;
    return PlannedActionStatus(object, *info, flags, final);
}

uint32_t ClassifyFinalScanResult(Dov::IDovScanObject* object, uint32_t flags) {
    return ClassifyScanResult(object, flags, true);
}

uint32_t GetThreatCheckingType(Dov::IDovScanObject* object) {
    if (object == nullptr) return 0;
    ComRef<Dov::IDovTrustInfo> trust;
    // An unreadable trust record gives 0 without asking the cloud; a missing one or another
    // verdict falls through to the cloud verdict.
    if (FAILED(QueryTrustInfo(object, trust))) return 0;
    if (trust) {
        const Dov::TrustInfoRecord* record = ReadTrustRecord(trust.get());
        if (record == nullptr) return 0;
        if (record->verdict == Dov::kTrustThreat) return 1;
    }
    ComRef<Dov::IDovCloudVerdict> cloud;
    if (FAILED(QueryCloudVerdict(object, cloud)) || !cloud) return 0;
    const Dov::CloudVerdictRecord* record = ReadCloudRecord(cloud.get());
    return record && record->verdict == Dov::kCloudBlack ? 1 : 0;
}

bool IsCloudBlackVerdict(Dov::IDovScanObject** items, DWORD count) {
    if (count == 0 || items == nullptr) return false;
    // A single item is item 0. Example: count 3 reads items[1], and the other items are not looked
    // at.
    const ComRef<Dov::IDovScanObject> item = ComRef<Dov::IDovScanObject>::Share(items[count == 1 ? 0 : 1]);
    if (!item) return false;
    const Dov::ScanObjectInfo* info = ReadObjectInfo(item.get());
    if (info == nullptr || info->threatFlag == 0) return false;
    ComRef<Dov::IDovCloudVerdict> cloud;
    if (FAILED(QueryCloudVerdict(item.get(), cloud)) || !cloud) return false;
    const Dov::CloudVerdictRecord* record = ReadCloudRecord(cloud.get());
    return record && record->verdict == Dov::kCloudBlack;
}

namespace {

// The attributes under which a file may take less (or other) room on disk than its
// size: compressed, sparse, a reparse point (which covers files the overlay filter
// compresses), or data kept elsewhere. Only these need the costly query, which opens
// the file; for any other file the compressed size is the file size. The two recall
// attributes are the system's values; the mingw-w64 headers do not name them.
constexpr DWORD kAttributeRecallOnOpen = 0x00040000;
constexpr DWORD kAttributeRecallOnDataAccess = 0x00400000;
constexpr DWORD kSizeOnDiskMayDiffer = FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_SPARSE_FILE |
                                       FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_OFFLINE |
                                       kAttributeRecallOnOpen | kAttributeRecallOnDataAccess;

// Example: high 1 and low 0x10 give 0x100000010, which is 4294967312 bytes.
uint64_t CompressedFileSize(const wchar_t* path) {
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeW(path, &high);
    // INVALID_FILE_SIZE can also be the low word of a real size; only a set last error marks a
    // failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0;
    return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace

uint64_t GetFileSizeOnDisk(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return 0;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
    // Only the flagged attributes pay for the query that opens the file.
    if (SizeOnDiskMayDiffer(data.dwFileAttributes)) return CompressedFileSize(path);
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool SizeOnDiskMayDiffer(DWORD attributes) { return (attributes & kSizeOnDiskMayDiffer) != 0; }

}  // namespace zel
