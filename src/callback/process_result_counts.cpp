/*
 * Maps one process status to the counters it raises: each case sets one or two fields to 1, and
 * the caller adds the result to the session's totals.
 */
#include "callback/process_result_counts.h"

#include "service/process_status.h"

namespace zel {

ProcessResultCounts CountsOfStatus(uint32_t status) {
    ProcessResultCounts counts;
    switch (status) {
        case kStatusNotProcessed:
            counts.undisposed = 1;
            break;
        case kStatusCleanAtRestart:
            // A restart action counts both as processed and in its own at-restart counter; the
            // chained assignment sets processedCount and processed alike.
            counts.rebootClean = 1;
            counts.processedCount = counts.processed = 1;
            break;
        case kStatusDeleteAtRestart:
            counts.rebootDelete = 1;
            counts.processedCount = counts.processed = 1;
            break;
        case kStatusCleaned:
        case kStatusDeleted:
        case kStatusRenamed:
        case kStatusQuarantined:
        case kStatusQuarantineAtRestart:
            counts.processedCount = counts.processed = 1;
            break;
        case kStatusUnknownFailure:
        case kStatusCleanFailed:
        case kStatusDeleteFailed:
        case kStatusCleanAtRestartFailed:
        case kStatusDeleteAtRestartFailed:
        case kStatusRenameFailed:
        case kStatusQuarantineFailed:
        case kStatusQuarantineAtRestartFailed:
        case kStatusEngineRefused:
            counts.unsuccessed = 1;
            break;
        // Any status not listed above returns all counters 0.
        default:
            break;
    }
    return counts;
}

// Deleted, delete-failed, clean-at-restart and its failure are the four outcomes a container
// passes on to the files inside it.
bool IsContainerWideStatus(uint32_t status) {
    return status == kStatusDeleted || status == kStatusDeleteFailed || status == kStatusCleanAtRestart ||
           status == kStatusCleanAtRestartFailed;
}

}  // namespace zel
