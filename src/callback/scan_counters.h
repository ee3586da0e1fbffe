// The counters of a session that the engine events raise: files begun and scanned,
// threats found, the archive members of the current file and the outcome counts of
// classified threats (a full-disk scan's bytes are its BegunFileSizes). Guarded by the callback's main
// lock: every caller holds it.
#pragma once

#include <cstdint>

#include "callback/process_result_counts.h"

namespace zel {

struct ScanCounters {
    uint32_t filesBegun = 0;
    uint32_t filesScanned = 0;
    uint32_t threatsFound = 0;
    uint32_t archiveMembers = 0;  // of the current file; reset after every file
    ProcessResultCounts outcomes;  // processedCount is the status's ProcessSucced

    // What one process status adds to the outcome counts.
    void CountStatus(uint32_t status) {
        const ProcessResultCounts adds = CountsOfStatus(status);
        outcomes.processedCount += adds.processedCount;
        outcomes.processed += adds.processed;
        outcomes.undisposed += adds.undisposed;
        outcomes.unsuccessed += adds.unsuccessed;
        outcomes.rebootClean += adds.rebootClean;
        outcomes.rebootDelete += adds.rebootDelete;
    }
};

}  // namespace zel
