// The callback object's entries in the virus-handling event log: one record per threat
// found or handled, with the object's readable path in lower case.
#include "callback/engine_object_records.h"
#include "callback/event_log_texts.h"
#include "callback/result_classification.h"
#include "callback/scan_event_log.h"
#include "callback/zel_scan_callback.h"

namespace zel {

namespace {

std::wstring VirusOrDefault(const std::wstring& virus) {
    return virus.empty() ? LoadEventLogText(IDS_STR_UNZIP) : virus;
}

void Write(const std::wstring& path, const std::wstring& virus, const std::wstring& proc, const std::wstring& msg) {
    ScanEventLog::Instance().WriteRecord(AsciiLower(path).c_str(), virus.c_str(), proc.c_str(), msg.c_str());
}

}  // namespace

// "Virus found" while scanning a session that does not clean by itself; "handling virus"
// otherwise.
std::wstring ZelScanCallbackEx::PhaseText() const {
    const bool foundOnly = scanningPhase_ != 0 && autoClean_ == 0;
    return LoadEventLogText(foundOnly ? IDS_STR_LOG_VIRUS_FOUND : IDS_STR_LOG_VIRUS_HANDLING);
}

void ZelScanCallbackEx::LogProcessResult(const Dov::ScanObjectInfo& info, Dov::IDovScanObject* object) {
    const DisplayPath display = ReadDisplayPath(object, &info);
    if (FAILED(display.queryResult) || display.recordUnreadable) return;
    std::wstring path = display.path;
    const uint32_t status = ClassifyScanResult(object, ClassificationFlags(), false);
    std::wstring virus = info.virusName ? info.virusName : L"";
    {
        CriticalSectionLock hold(mainLock_);
        if (const ThreatBook::PathAndVirus* override = book_.OverrideOf(object)) {
            if (!override->first.empty()) path = override->first;
            if (!override->second.empty()) virus = override->second;
        }
    }
    Write(path, VirusOrDefault(virus), LoadProcessStatusText(status), PhaseText());
}

void ZelScanCallbackEx::LogThreatRecordResult(VirtualFileResultEx record) {
    Write(NormalizeContainerPath(record.FullPath), VirusOrDefault(record.ThreatName),
          LoadProcessStatusText(record.Result), PhaseText());
}

void ZelScanCallbackEx::LogVirusFound(Dov::IDovScanObject* object) {
    const Dov::ScanObjectInfo* info = ReadObjectInfo(object);
    if (info == nullptr) return;
    const DisplayPath display = ReadDisplayPath(object, info);
    if (FAILED(display.queryResult) || display.recordUnreadable) return;
    ComRef<Dov::IDovCloudVerdict> cloud;
    if (FAILED(QueryCloudVerdict(object, cloud)) || !cloud || ReadCloudRecord(cloud.get()) == nullptr) return;
    const std::wstring text =
        LoadEventLogText(scanningPhase_ != 0 ? IDS_STR_LOG_VIRUS_FOUND : IDS_STR_LOG_VIRUS_HANDLING);
    Write(display.path, VirusOrDefault(info->virusName ? info->virusName : L""), text, text);
}

}  // namespace zel
