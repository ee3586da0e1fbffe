// What one threat's process status adds to the session's outcome counters.
#pragma once

#include <cstdint>

namespace zel {

struct ProcessResultCounts {
    uint32_t processedCount = 0;  // answered by GetProcessedCount and the status's ProcessSucced
    uint32_t processed = 0;
    uint32_t undisposed = 0;
    uint32_t unsuccessed = 0;
    uint32_t rebootClean = 0;
    uint32_t rebootDelete = 0;
};

// Statuses 4 to 10 count as processed (6 and 7 also as at-restart), 1 as left
// undisposed, the failures as unsuccessful; skipped, trusted, restored and unknown
// values count nowhere.
ProcessResultCounts CountsOfStatus(uint32_t status);

// The statuses that a container's own outcome imposes on every file inside it.
bool IsContainerWideStatus(uint32_t status);

}  // namespace zel
