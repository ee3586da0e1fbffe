// JSON form of the status, progress and disk records. Every scalar member is required
// on reading; "FoundedThreatsQuantity" and "DiskInfo" may be absent or null and then
// read as empty.
#pragma once

#include <windows.h>

#include "json/int_uint_map.h"
#include "service/status_records.h"
#include "wire/record_binding.h"
#include "wire/session_binders.h"

namespace zel {

HRESULT SerializeScanSessionStatus(JsonArchive* archive, ScanSessionStatus* status, bool write);
HRESULT SerializeScanSessionStatusEx(JsonArchive* archive, ScanSessionStatusEx* status,
                                     bool write);
HRESULT SerializeScanProgressInfo(JsonArchive* archive, ScanProgressInfo* progress, bool write);
HRESULT SerializeProcessResultInfo(JsonArchive* archive, ProcessResultInfo* info, bool write);
HRESULT SerializeScanPathsInfo(JsonArchive* archive, ScanPathsInfo* paths, bool write);
HRESULT SerializeScannedObjectItem(JsonArchive* archive, ScannedObjectItem* item, bool write);
HRESULT SerializeFullDiskScanInfo(JsonArchive* archive, FullDiskScanInfo* info, bool write);
HRESULT SerializeFullDiskScanInfoEx(JsonArchive* archive, FullDiskScanInfoEx* info, bool write);

ZEL_RECORD_BINDER(ScanSessionStatus);
ZEL_RECORD_BINDER(ScanSessionStatusEx);
ZEL_RECORD_BINDER(ScanProgressInfo);
ZEL_RECORD_BINDER(ProcessResultInfo);
ZEL_RECORD_BINDER(ScanPathsInfo);
ZEL_RECORD_BINDER(ScannedObjectItem);
ZEL_RECORD_BINDER(FullDiskScanInfo);
ZEL_RECORD_BINDER(FullDiskScanInfoEx);

inline HRESULT SerializeScannedObjectItemArray(JsonArchive* archive,
                                               ScannedObjectItemArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}

}  // namespace zel
