// JSON form of the engine and signature versions and of the global filter. Scalars are
// required on reading; the filter's two lists may be absent or null.
#pragma once

#include <windows.h>

#include "service/engine_records.h"
#include "wire/record_binding.h"

namespace zel {

HRESULT SerializeEngineVersionInfo(JsonArchive* archive, EngineVersionInfo* version, bool write);
HRESULT SerializeSignVersionInfo(JsonArchive* archive, SignVersionInfo* version, bool write);
HRESULT SerializeGlobalFilter(JsonArchive* archive, GlobalFilter* filter, bool write);

ZEL_RECORD_BINDER(EngineVersionInfo);
ZEL_RECORD_BINDER(SignVersionInfo);
ZEL_RECORD_BINDER(GlobalFilter);

inline HRESULT SerializeEngineVersionInfoArray(JsonArchive* archive,
                                               EngineVersionInfoArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeSignVersionInfoArray(JsonArchive* archive, SignVersionInfoArray* items,
                                             bool write) {
    return SerializeSequence(archive, items, write);
}

}  // namespace zel
