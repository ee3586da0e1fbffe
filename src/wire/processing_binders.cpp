/*
 * Binds the four threat-processing records as member chains. Each function serves both directions,
 * chosen by `write`, and returns the code of the first member whose binding fails.
 */
#include "wire/processing_binders.h"

namespace zel {

HRESULT SerializeThreatProcessRequest(JsonArchive* archive, ThreatProcessRequest* request,
                                      bool write) {
    // The flag binds before the request and the index list. If the flag fails to read, neither
    // later member is read.
    return RecordBinding(archive, write)
        .Member("ClearAllThread", &request->ClearAllThread)
        .Member("ProcessRequest", &request->ProcessRequest)
        .Member("ThreatIndexList", &request->ThreatIndexList)
        .Code();
}

HRESULT SerializeThreatProcessQuery(JsonArchive* archive, ThreatProcessQuery* query, bool write) {
    return RecordBinding(archive, write)
        .Member("QueryProcess", &query->QueryProcess)
        .Member("ThreatList", &query->ThreatList)
        .Code();
}

// The result is bound ahead of ResultExt, so a failed Result leaves ResultExt unread or unwritten.
HRESULT SerializeThreatProcessResult(JsonArchive* archive, ThreatProcessResult* result,
                                     bool write) {
    return RecordBinding(archive, write)
        .Member("ThreatIndex", &result->ThreatIndex)
        .Member("Result", &result->Result)
        .Member("ResultExt", &result->ResultExt)
        .Code();
}

HRESULT SerializeRestoreFileList(JsonArchive* archive, RestoreFileList* list, bool write) {
    // A one-member chain: its code is exactly the code of the FileIndexList binding.
    return RecordBinding(archive, write).Member("FileIndexList", &list->FileIndexList).Code();
}

}  // namespace zel
