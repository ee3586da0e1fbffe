// The outcome of one threat's processing as the engine reports it (a cloud verdict's
// process status) and as the service hands it on: the classification, the counters, the
// event log and the answers use the same codes. Travels as unsigned decimal text
// (0x80000001 is "2147483649").
#pragma once

namespace Dov {

// In a namespace of their own, so that a client can take the codes into its own whole.
namespace process_status {

enum ProcessStatusCode : unsigned int {
    kStatusNone = 0,
    kStatusNotProcessed = 1,
    kStatusSkipped = 2,
    kStatusSkippedOther = 3,  // the engine left the object alone (it no longer holds the threat)
    kStatusCleaned = 4,
    kStatusDeleted = 5,
    kStatusCleanAtRestart = 6,
    kStatusDeleteAtRestart = 7,
    kStatusRenamed = 8,
    kStatusQuarantined = 9,
    kStatusQuarantineAtRestart = 10,
    kStatusTrusted = 32,
    kStatusRestored = 33,
    kStatusUnknownFailure = 0x80000001u,
    // The failure of the action whose success code is the low byte (0x80000004 to
    // 0x8000000A).
    kStatusFailureBit = 0x80000000u,
    kStatusCleanFailed = 0x80000004u,
    kStatusDeleteFailed = 0x80000005u,
    kStatusCleanAtRestartFailed = 0x80000006u,
    kStatusDeleteAtRestartFailed = 0x80000007u,
    kStatusRenameFailed = 0x80000008u,
    kStatusQuarantineFailed = 0x80000009u,
    kStatusQuarantineAtRestartFailed = 0x8000000Au,
    // The engine answered 0xE0E60001 for the object.
    kStatusEngineRefused = 0x81000001u,
};

}  // namespace process_status

using namespace process_status;

}  // namespace Dov
