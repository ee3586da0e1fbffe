// The parameter packs of the 44 service methods: one RequestParams per parameter
// signature (the no-parameter pack RequestParams<NullResult> is the JSON layer's).
// A pack reads "param_count" first, then "param_1" and "param_2"; scalars, flags, GUIDs
// and strings are required, sequences read as empty when absent.
#pragma once

#include <windows.h>

#include "json/envelope_records.h"
#include "wire/engine_binders.h"
#include "wire/processing_binders.h"
#include "wire/session_binders.h"

// Each pack's binder is compiled once, in request_packs.cpp.
#define ZEL_REQUEST_PACKS(PACK)                    \
    PACK(int)                                      \
    PACK(ScanSessionBlock)                         \
    PACK(CloudScanSessionBlock)                    \
    PACK(ScanSessionHandle)                        \
    PACK(FileEngineType)                           \
    PACK(ProgressOption)                           \
    PACK(GlobalFilter)                             \
    PACK(ScanSessionHandle, ScanTarget)            \
    PACK(ScanSessionHandle, ScanSessionOption)     \
    PACK(ScanSessionHandle, ScanSignLib)           \
    PACK(ScanSessionHandle, WStringArray)          \
    PACK(ScanSessionHandle, CodeArray)             \
    PACK(ScanSessionHandle, ThreatQueryRange)      \
    PACK(ScanSessionHandle, ScanLaunchWay)         \
    PACK(ScanSessionHandle, ThreatProcessRequest)  \
    PACK(ScanSessionHandle, ThreatProcessQuery)    \
    PACK(ScanSessionHandle, RestoreFileList)       \
    PACK(FileEngineType, ScanSessionOption)

#define ZEL_DECLARE_REQUEST_PACK(...) \
    extern template HRESULT SerializeRequestParams(JsonArchive*, RequestParams<__VA_ARGS__>*, bool);

namespace zel {

ZEL_REQUEST_PACKS(ZEL_DECLARE_REQUEST_PACK)

}  // namespace zel

#undef ZEL_DECLARE_REQUEST_PACK
