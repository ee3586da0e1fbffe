// The callback object's entries in the virus-handling event log: one record per threat
// found or handled, with the object's readable path in lower case. The entries read
// what the record says from the engine object and queue it; the event writes the queue
// once it has left its locks.
#include "callback/engine_object_records.h"
#include "callback/result_classification.h"
#include "callback/zel_scan_callback.h"

namespace zel {

// "Virus found" while scanning a session that does not clean by itself; "handling virus"
// otherwise.
bool ZelScanCallbackEx::FoundOnlyPhase() const { return scanningPhase_ != 0 && autoClean_ == 0; }

void ZelScanCallbackEx::LogProcessResult(const Dov::ScanObjectInfo& info, Dov::IDovScanObject* object) {
    const DisplayPath display = ReadDisplayPath(object, &info);
    if (FAILED(display.queryResult) || display.recordUnreadable) return;
    EventLogEntry entry;
    entry.path = display.path;
    entry.status = ClassifyScanResult(object, ClassificationFlags(), false);
    entry.virus = info.virusName ? info.virusName : L"";
    entry.found = FoundOnlyPhase();
    {
        RankedLockHold hold(mainLock_);
        if (const ThreatBook::PathAndVirus* override = book_.OverrideOf(object)) {
            if (!override->first.empty()) entry.path = override->first;
            if (!override->second.empty()) entry.virus = override->second;
        }
    }
    eventLog_.Add(std::move(entry));
}

void ZelScanCallbackEx::LogThreatRecordResult(const VirtualFileResultEx& record) {
    EventLogEntry entry;
    entry.path = NormalizeContainerPath(record.FullPath);
    entry.virus = record.ThreatName;
    entry.status = record.Result;
    entry.found = FoundOnlyPhase();
    eventLog_.Add(std::move(entry));
}

// A cloud verdict's record names the phase in "proc" as well; automatic cleaning plays
// no part in it.
void ZelScanCallbackEx::LogVirusFound(Dov::IDovScanObject* object) {
    const Dov::ScanObjectInfo* info = ReadObjectInfo(object);
    if (info == nullptr) return;
    const DisplayPath display = ReadDisplayPath(object, info);
    if (FAILED(display.queryResult) || display.recordUnreadable) return;
    ComRef<Dov::IDovCloudVerdict> cloud;
    if (FAILED(QueryCloudVerdict(object, cloud)) || !cloud || ReadCloudRecord(cloud.get()) == nullptr) return;
    EventLogEntry entry;
    entry.path = display.path;
    entry.virus = info->virusName ? info->virusName : L"";
    entry.found = scanningPhase_ != 0;
    entry.procIsMsg = true;
    eventLog_.Add(std::move(entry));
}

}  // namespace zel
