// Records with which the service answers questions about a session: status (64-bit
// times, or the same times as 32-bit words), progress, processing outcome counts, the
// names being scanned, one item per drive, and the full-disk bundles of the three.
#pragma once

#include "base/value_lists.h"
#include "service/session_records.h"

#include <string>
#include <vector>

namespace zel {

// Times are seconds since 1970-01-01 00:00 UTC. "FoundedThreatsQuantity" counts found
// threats by key; the service fills the keys 0, 1 and 2, and key 1 counts the session's
// threat list.
struct ScanSessionStatus {
    ScanTarget CurrentTarget;
    unsigned int SessionStatus = 0;  // engine task state 1-5 (4: finished), else 0
    unsigned long TotalQuantity = 0;
    unsigned long FinishedQuantity = 0;
    unsigned long FindThread = 0;
    unsigned long ProcessSucced = 0;
    IntUIntMap FoundedThreatsQuantity;
    __int64 SessionStartTime = 0;
    __int64 SessionCurrentTime = 0;
    __int64 SessionEndTime = 0;
    int ErrCode = 0;
};

// The same status with each time split into its low and high 32-bit words, and no end
// time.
struct ScanSessionStatusEx {
    ScanTarget CurrentTarget;
    unsigned int SessionStatus = 0;
    unsigned long TotalQuantity = 0;
    unsigned long FinishedQuantity = 0;
    unsigned long FindThread = 0;
    unsigned long ProcessSucced = 0;
    IntUIntMap FoundedThreatsQuantity;
    unsigned long SessionStartTimeLow = 0;
    unsigned long SessionStartTimeHigh = 0;
    unsigned long SessionCurrentTimeLow = 0;
    unsigned long SessionCurrentTimeHigh = 0;
    int ErrCode = 0;
};

struct ScanProgressInfo {
    unsigned long RestTime = 0;      // seconds
    unsigned long DataProgress = 0;  // percent; 0xFFFFFFFF: not yet known
    unsigned long FileProgress = 0;  // percent
    unsigned long TotalCount = 0;
};

// Counts of the process status codes that the session's threats reached.
struct ProcessResultInfo {
    unsigned long Undisposed = 0;
    unsigned long Processed = 0;
    unsigned long Unsuccessed = 0;
    unsigned long RebootClean = 0;
    unsigned long RebootDelete = 0;
};

// Names sampled since they were last taken, joined by line feeds.
struct ScanPathsInfo {
    std::wstring ScanPaths;
};

// Drive states of a full-disk session.
enum ScannedObjectStatus : long {
    kDriveNotBegun = 0,
    kDriveScanning = 1,
    kDriveDone = 2,
};

// One drive of a full-disk session.
struct ScannedObjectItem {
    std::wstring DriverName;  // the drive letter alone, upper case
    unsigned long ScanItems = 0;
    unsigned long FindThreats = 0;
    long Status = kDriveNotBegun;
};

using ScannedObjectItemArray = std::vector<ScannedObjectItem>;

// Status, progress and drive items of one session in one answer. Members are destroyed
// in reverse order: drive items first, status last.
struct FullDiskScanInfo {
    ScanSessionStatus ScanStatus;
    ScanProgressInfo Progress;
    ScannedObjectItemArray DiskInfo;
};

struct FullDiskScanInfoEx {
    ScanSessionStatusEx ScanStatus;
    ScanProgressInfo Progress;
    ScannedObjectItemArray DiskInfo;
};

}  // namespace zel
