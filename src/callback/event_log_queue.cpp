#include "callback/event_log_queue.h"

#include "callback/event_log_texts.h"
#include "callback/scan_event_log.h"
#include "callback/threat_path_text.h"

namespace zel {

namespace {

void WriteEntry(const EventLogEntry& entry) {
    const std::wstring msg = LoadEventLogText(entry.found ? IDS_STR_LOG_VIRUS_FOUND : IDS_STR_LOG_VIRUS_HANDLING);
    const std::wstring proc = entry.procIsMsg ? msg : LoadProcessStatusText(entry.status);
    const std::wstring virus = entry.virus.empty() ? LoadEventLogText(IDS_STR_UNZIP) : entry.virus;
    ScanEventLog::Instance().WriteRecord(AsciiLower(entry.path).c_str(), virus.c_str(), proc.c_str(), msg.c_str());
}

}  // namespace

void EventLogQueue::Add(EventLogEntry entry) {
    RankedLockHold hold(queueLock_);
    queued_.push_back(std::move(entry));
    queuedCount_ = queued_.size();
}

void EventLogQueue::Flush() {
    if (queuedCount_ == 0) return;  // most events make no record
    RankedLockHold writing(writerLock_);
    for (;;) {
        std::vector<EventLogEntry> batch;
        {
            RankedLockHold hold(queueLock_);
            batch.swap(queued_);
            queuedCount_ = 0;
        }
        if (batch.empty()) return;
        for (const EventLogEntry& entry : batch) WriteEntry(entry);
    }
}

}  // namespace zel
