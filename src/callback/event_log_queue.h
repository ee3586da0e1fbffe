// A session's event-log records between the moment they are made and their write. The
// engine events make them under the engine-event lock, in the order the log must show,
// and queue them here; Flush, once the event has left its locks, builds them and hands
// them to the log in that order (under the queue lock), and the log's one writer writes
// them, so one session's records keep their order and none is lost, doubled or
// interleaved (while the file cannot be written they wait in the log: scan_event_log.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "callback/callback_locks.h"

namespace zel {

// What one record says, as the event saw it; the texts are looked up when it is written.
struct EventLogEntry {
    std::wstring path;    // lower-cased when written
    std::wstring virus;   // empty: the archive-virus text
    uint32_t status = 0;  // the process status whose text is "proc"
    bool found = false;   // "msg" is the virus-found text, else the virus-handling one
    bool procIsMsg = false;  // "proc" repeats "msg" instead of naming the status
};

class EventLogQueue {
public:
    void Add(EventLogEntry entry);
    // Writes every queued record, in queue order. Called with no lock of the callback
    // held. A record is written before its event's Flush returns, or by the log's writer
    // that took it, before that one returns.
    void Flush();

private:
    RankedLock queueLock_{CallbackLockRank::kEventLogQueue};  // queued_ and the hand-over
    std::vector<EventLogEntry> queued_;
    std::atomic<size_t> queuedCount_{0};  // the size of queued_, read without its lock
};

}  // namespace zel
