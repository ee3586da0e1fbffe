// JSON form of the threat-processing records and the integer sequences. Integer
// elements are unsigned decimal texts; ULongArray reads them as unsigned long,
// UIntArray and CodeArray as unsigned int.
#pragma once

#include <windows.h>

#include "service/processing_records.h"
#include "wire/record_binding.h"

namespace zel {

// A process status code is written as an unsigned long and read as an unsigned int.
template <>
struct JsonBinder<ProcessStatusCode> {
    static HRESULT Bind(JsonArchive* archive, ProcessStatusCode* code, bool write) {
        if (write) return archive->WriteULong(*code);
        unsigned int value = 0;
        const HRESULT hr = archive->ReadUInt(&value);
        if (hr == 0) *code = static_cast<ProcessStatusCode>(value);
        return hr;
    }
};

HRESULT SerializeThreatProcessRequest(JsonArchive* archive, ThreatProcessRequest* request,
                                      bool write);
HRESULT SerializeThreatProcessQuery(JsonArchive* archive, ThreatProcessQuery* query, bool write);
HRESULT SerializeThreatProcessResult(JsonArchive* archive, ThreatProcessResult* result,
                                     bool write);
HRESULT SerializeRestoreFileList(JsonArchive* archive, RestoreFileList* list, bool write);

ZEL_RECORD_BINDER(ThreatProcessRequest);
ZEL_RECORD_BINDER(ThreatProcessQuery);
ZEL_RECORD_BINDER(ThreatProcessResult);
ZEL_RECORD_BINDER(RestoreFileList);

// The sequences bind as every std::vector does (json_binders.h); named here as the
// service calls them.
inline HRESULT SerializeULongArray(JsonArchive* archive, ULongArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeUIntArray(JsonArchive* archive, UIntArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeCodeArray(JsonArchive* archive, CodeArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeThreatProcessResultArray(JsonArchive* archive,
                                                 ThreatProcessResultArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}

}  // namespace zel
