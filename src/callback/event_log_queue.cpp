#include "callback/event_log_queue.h"

#include "callback/event_log_texts.h"
#include "callback/scan_event_log.h"
#include "callback/threat_path_text.h"

namespace zel {

namespace {

std::string RecordText(const EventLogEntry& entry) {
    const std::wstring msg = LoadEventLogText(entry.found ? IDS_STR_LOG_VIRUS_FOUND : IDS_STR_LOG_VIRUS_HANDLING);
    const std::wstring proc = entry.procIsMsg ? msg : LoadProcessStatusText(entry.status);
    const std::wstring virus = entry.virus.empty() ? LoadEventLogText(IDS_STR_UNZIP) : entry.virus;
    return ThreatRecordText(AsciiLower(entry.path).c_str(), virus.c_str(), proc.c_str(), msg.c_str());
}

}  // namespace

void EventLogQueue::Add(EventLogEntry entry) {
    RankedLockHold hold(queueLock_);
    queued_.push_back(std::move(entry));
    queuedCount_ = queued_.size();
}

void EventLogQueue::Flush() {
    if (queuedCount_ == 0) return;  // most events make no record
    ScanEventLog& log = ScanEventLog::Instance();
    ScanEventLog::Queued queued = ScanEventLog::Queued::kDropped;
    {
        // Built and handed over under the queue lock: two events of the session that
        // flush at once hand their records to the log in the order they were queued.
        RankedLockHold hold(queueLock_);
        if (queued_.empty()) return;
        std::vector<std::string> texts;
        texts.reserve(queued_.size());
        for (const EventLogEntry& entry : queued_) texts.push_back(RecordText(entry));
        queued_.clear();
        queuedCount_ = 0;
        queued = log.Queue(std::move(texts));
    }
    // A failed write is the log's to tell (the debug log) and to retry (its records wait
    // at the head of its queue), so its code needs nothing more here.
    if (queued == ScanEventLog::Queued::kWrite) log.WriteQueued();
}

}  // namespace zel
