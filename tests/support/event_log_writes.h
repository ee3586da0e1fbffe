// Records written to an event log the way the callback's queue writes them: handed over
// in one step, then written by this caller when the election makes it the writer.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "callback/scan_event_log.h"

namespace zel {

// The first batch's code when this caller wrote; 0 when the running writer took them;
// E_INVALIDARG when the log is closed (they are dropped).
inline HRESULT WriteEventLogTexts(ScanEventLog& log, std::vector<std::string> texts) {
    switch (log.Queue(std::move(texts))) {
        case ScanEventLog::Queued::kDropped: return E_INVALIDARG;
        case ScanEventLog::Queued::kTaken: return 0;
        case ScanEventLog::Queued::kWrite: break;
    }
    return log.WriteQueued();
}

inline HRESULT WriteThreatRecord(ScanEventLog& log, const wchar_t* file, const wchar_t* virus, const wchar_t* proc,
                                 const wchar_t* msg) {
    return WriteEventLogTexts(log, {ThreatRecordText(file, virus, proc, msg)});
}

}  // namespace zel
