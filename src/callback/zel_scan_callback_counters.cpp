// The callback object's counters: files scanned, archive members and the outcome counts
// of classified threats. The engine is asked first; the main lock only guards the sums.
#include "callback/engine_object_records.h"
#include "callback/process_result_counts.h"
#include "callback/result_classification.h"
#include "callback/zel_scan_callback.h"

namespace zel {

namespace {

}  // namespace

// Reads the running total under mainLock_; CountScannedFile and ListPendingStreams add to it under
// the same lock.
uint32_t ZelScanCallbackEx::FilesScanned() {
    RankedLockHold hold(mainLock_);
    return counters_.filesScanned;
}

uint32_t ZelScanCallbackEx::ThreatsFound() {
    RankedLockHold hold(mainLock_);
    return counters_.threatsFound;
}

void ZelScanCallbackEx::CountProcessResult(uint32_t status) {
    RankedLockHold hold(mainLock_);
    counters_.CountStatus(status);
}

// The engine is queried before mainLock_ is taken. On any early failure the caller's count stays
// 0.
HRESULT ZelScanCallbackEx::CountScannedFile(Dov::IDovScanObject* object, const Dov::ScanObjectInfo* info,
                                            uint32_t* counted) {
    if (counted != nullptr) *counted = 0;
    if (object == nullptr || info == nullptr) return E_INVALIDARG;
    ComRef<Dov::IDovFileFormat> format;
    HRESULT hr = QueryFileFormat(object, format);
    const Dov::FileFormatRecord* record = nullptr;
    if (SUCCEEDED(hr) && format) hr = ReadFormatRecord(format.get(), &record);
    RankedLockHold hold(mainLock_);
    // A failed format read still clears archiveMembers, so members counted for this file cannot
    // carry over into the next file's total.
    if (FAILED(hr)) {
        counters_.archiveMembers = 0;
        return hr;
    }
    // The container itself is not a file; its members are.
    uint32_t files = 1;
    // A container adds the larger of two counts: members counted by CountArchiveMember and member
    // records held in book_. For example, 3 counted and 5 recorded adds 5, while 3 counted and 2
    // recorded adds 3. A container with neither adds 0.
    if (format && record && IsContainerFormat(*record)) {
        const uint32_t collected = static_cast<uint32_t>(book_.MemberRecords().size());
        if (counters_.archiveMembers < collected) counters_.archiveMembers = collected;
        files = counters_.archiveMembers;
    }
    counters_.filesScanned += files;
    // Resets so the next file starts counting its members from zero.
    counters_.archiveMembers = 0;
    if (counted != nullptr) *counted = files;
    return 0;
}

// currentFile_ is shared under the lock, and the lock is released before the engine calls. With no
// current file, nothing is counted.
HRESULT ZelScanCallbackEx::CountArchiveMember(Dov::IDovScanObject* object, const Dov::ScanObjectInfo*) {
    EngineRef file;
    {
        RankedLockHold hold(mainLock_);
        file = EngineRef::Share(currentFile_.get());
    }
    if (!file) return 0;
    const Dov::ScanObjectInfo* fileInfo = nullptr;
    HRESULT hr = file->GetInfo(&fileInfo);
    if (FAILED(hr)) return hr;
    ComRef<Dov::IDovProcessInfo> process;
    hr = QueryProcessInfo(object, process);
    // Success without process information counts nothing and answers 0.
    if (FAILED(hr) || !process) return FAILED(hr) ? hr : 0;
    BOOL member = FALSE;
    hr = process->IsMemberOf(fileInfo ? fileInfo->name : nullptr, &member);
    if (FAILED(hr)) return hr;
    if (!member) return 0;
    DWORD state = 0;
    hr = process->GetMemberState(&state);
    if (FAILED(hr)) return hr;
    // Only archive and nested members count; any other member state is ignored.
    if (state == Dov::kMemberStateArchive || state == Dov::kMemberStateNested) {
        RankedLockHold hold(mainLock_);
        ++counters_.archiveMembers;
    }
    return 0;
}

}  // namespace zel
