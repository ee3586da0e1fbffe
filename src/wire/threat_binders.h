// JSON form of the threat records and their lists. The plain file record leaves
// FullPath off the wire; SysrepThreat carries only its ThreatId.
#pragma once

#include <windows.h>

#include "service/threat_records.h"
#include "wire/record_binding.h"

namespace zel {

// Each function dereferences its record to reach member addresses, so the pointer must not be
// null; the bool is handed to RecordBinding unchanged, and the HRESULT is that binding's Code().
HRESULT SerializeVirtualFileResult(JsonArchive* archive, VirtualFileResult* file, bool write);
// The Ex form binds FullPath, ThreatType and ThreatCheckingType beyond the plain form's FileName,
// ThreatName and Result.
HRESULT SerializeVirtualFileResultEx(JsonArchive* archive, VirtualFileResultEx* file, bool write);
HRESULT SerializeFileVirusThreatInfo(JsonArchive* archive, FileVirusThreatInfo* threat,
                                     bool write);
// Binds the plain form's eight keys, then ThreatType and ThreatCheckingType.
HRESULT SerializeFileVirusThreatInfoEx(JsonArchive* archive, FileVirusThreatInfoEx* threat,
                                       bool write);
HRESULT SerializeAffectedRegEntry(JsonArchive* archive, AffectedRegEntry* entry, bool write);
HRESULT SerializeAffectedProcess(JsonArchive* archive, AffectedProcess* process, bool write);
// Binds four lists, AffectedRegList, FilesToBeFixed, FilesToBeDeleted and AffectedProcessList,
// beside its index, id, result and ErrorCode.
HRESULT SerializeMalwareThreatInfo(JsonArchive* archive, MalwareThreatInfo* threat, bool write);
HRESULT SerializeSysrepThreat(JsonArchive* archive, SysrepThreat* threat, bool write);

// These lines name the same eight records as the declarations above, in the same order.
ZEL_RECORD_BINDER(VirtualFileResult);
ZEL_RECORD_BINDER(VirtualFileResultEx);
ZEL_RECORD_BINDER(FileVirusThreatInfo);
ZEL_RECORD_BINDER(FileVirusThreatInfoEx);
ZEL_RECORD_BINDER(AffectedRegEntry);
ZEL_RECORD_BINDER(AffectedProcess);
ZEL_RECORD_BINDER(MalwareThreatInfo);
ZEL_RECORD_BINDER(SysrepThreat);

// The lists bind as every std::vector does (json_binders.h); named here as the service
// calls them.
inline HRESULT SerializeVirtualFileResultArray(JsonArchive* archive,
                                               VirtualFileResultArray* items, bool write) {
    // Each wrapper hands its vector to SerializeSequence untouched, so the list's JSON form is
    // decided there, not here.
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeVirtualFileResultExArray(JsonArchive* archive,
                                                 VirtualFileResultExArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeAffectedRegEntryArray(JsonArchive* archive, AffectedRegEntryArray* items,
                                              bool write) {
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeAffectedProcessArray(JsonArchive* archive, AffectedProcessArray* items,
                                             bool write) {
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeFileVirusThreatInfoArray(JsonArchive* archive,
                                                 FileVirusThreatInfoArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeFileVirusThreatInfoExArray(JsonArchive* archive,
                                                   FileVirusThreatInfoExArray* items,
                                                   bool write) {
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeMalwareThreatInfoArray(JsonArchive* archive,
                                               MalwareThreatInfoArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}
inline HRESULT SerializeSysrepThreatArray(JsonArchive* archive, SysrepThreatArray* items,
                                          bool write) {
    return SerializeSequence(archive, items, write);
}

}  // namespace zel
