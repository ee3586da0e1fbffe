// JSON form of the session, target and option records. Every member is required on
// reading; members a record does not name are ignored.
#pragma once

#include <windows.h>

#include "service/session_records.h"
#include "wire/record_binding.h"

namespace zel {

// Each function dereferences its record to reach member addresses, so the pointer must not be
// null; the bool goes to RecordBinding unchanged, and the HRESULT is that binding's Code().
HRESULT SerializeScanSessionBlock(JsonArchive* archive, ScanSessionBlock* block, bool write);
HRESULT SerializeScanSessionHandle(JsonArchive* archive, ScanSessionHandle* handle, bool write);
HRESULT SerializeScanTarget(JsonArchive* archive, ScanTarget* target, bool write);
HRESULT SerializeScanSignLib(JsonArchive* archive, ScanSignLib* signLib, bool write);
HRESULT SerializeCloudScanSessionBlock(JsonArchive* archive, CloudScanSessionBlock* block,
                                       bool write);
HRESULT SerializeScanSessionOption(JsonArchive* archive, ScanSessionOption* option, bool write);
HRESULT SerializeFileEngineType(JsonArchive* archive, FileEngineType* engine, bool write);
HRESULT SerializeProgressOption(JsonArchive* archive, ProgressOption* option, bool write);
HRESULT SerializeScanLaunchWay(JsonArchive* archive, ScanLaunchWay* launch, bool write);
HRESULT SerializeThreatQueryRange(JsonArchive* archive, ThreatQueryRange* range, bool write);
HRESULT SerializeEventValue(JsonArchive* archive, EventValue* event, bool write);

// These lines name the same eleven record types as the declarations above, in the same order.
ZEL_RECORD_BINDER(ScanSessionBlock);
ZEL_RECORD_BINDER(ScanSessionHandle);
ZEL_RECORD_BINDER(ScanTarget);
ZEL_RECORD_BINDER(ScanSignLib);
ZEL_RECORD_BINDER(CloudScanSessionBlock);
ZEL_RECORD_BINDER(ScanSessionOption);
ZEL_RECORD_BINDER(FileEngineType);
ZEL_RECORD_BINDER(ProgressOption);
ZEL_RECORD_BINDER(ScanLaunchWay);
ZEL_RECORD_BINDER(ThreatQueryRange);
ZEL_RECORD_BINDER(EventValue);

}  // namespace zel
