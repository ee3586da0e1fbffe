/*
 * Binds the engine version, signature version and global filter records to JSON through the member
 * chain. Each function both reads and writes, chosen by `write`, and binds its members in the
 * order listed.
 */
#include "wire/engine_binders.h"

namespace zel {

HRESULT SerializeEngineVersionInfo(JsonArchive* archive, EngineVersionInfo* version,
                                   bool write) {
    return RecordBinding(archive, write)
        .Member("EngineType", &version->EngineType)
        .Member("HighVersion", &version->HighVersion)
        .Member("LowVersion", &version->LowVersion)
        .Code();
}

HRESULT SerializeSignVersionInfo(JsonArchive* archive, SignVersionInfo* version, bool write) {
    return RecordBinding(archive, write)
        .Member("SignType", &version->SignType)
        .Member("HighVersion", &version->HighVersion)
        .Member("LowVersion", &version->LowVersion)
        .Code();
}

// Members bind in turn and stop at the first failure. If FilterFileSize fails to read, neither
// list is read, so both keep whatever they held before the call.
HRESULT SerializeGlobalFilter(JsonArchive* archive, GlobalFilter* filter, bool write) {
    return RecordBinding(archive, write)
        .Member("EnabledFilterFileSize", &filter->EnabledFilterFileSize)
        .Member("EnabledFilterFileExt", &filter->EnabledFilterFileExt)
        .Member("EnabledFilterFilePath", &filter->EnabledFilterFilePath)
        .Member("FilterFileSize", &filter->FilterFileSize)
        .Member("FilterFileExtList", &filter->FilterFileExtList)
        .Member("FilterFilePathList", &filter->FilterFilePathList)
        .Code();
}

}  // namespace zel
