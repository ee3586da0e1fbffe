// Turning what the engine reports about an object into one process status code, and the
// other verdict tests that read the object's records. Nothing here changes the object.
#pragma once

#include <windows.h>

#include <cstdint>

#include "engine/dov_scan_object.h"

namespace zel {

// Classification flags: the session's auto-clean setting and its classification option.
constexpr uint32_t kClassifyAutoClean = 0x1;
constexpr uint32_t kClassifyOption = 0x2;

// The process status of the object. With `final`, a planned and allowed delete that the
// engine has not done yet counts as done. Never fails: an unreadable object is 0x80000001.
uint32_t ClassifyScanResult(Dov::IDovScanObject* object, uint32_t flags, bool final);
uint32_t ClassifyFinalScanResult(Dov::IDovScanObject* object, uint32_t flags);

// 1 when the threat was confirmed by the trust check or by the cloud, else 0.
uint32_t GetThreatCheckingType(Dov::IDovScanObject* object);

// Whether a verdict batch is black: judged by its only item, or by item 1 of a longer
// batch, which must carry a threat and a black cloud verdict.
bool IsCloudBlackVerdict(Dov::IDovScanObject** items, DWORD count);

// The file's size on disk (compressed size); 0 for a null or empty path or when it
// cannot be read. One attribute read answers it for a plain file; the file system's
// compressed-size query (which opens the file) is asked only for a file whose
// attributes say it is compressed, sparse, a reparse point or kept elsewhere.
uint64_t GetFileSizeOnDisk(const wchar_t* path);
// Whether a file of these attributes may take other room on disk than its size (then only
// the compressed-size query answers it; for any other file the size is its size on disk).
bool SizeOnDiskMayDiffer(DWORD attributes);

}  // namespace zel
