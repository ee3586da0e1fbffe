/*
 * Binds the threat records to JSON, one Member call per key. The two file-threat forms share eight
 * keys, ending with their VirtualFiles list, through BindThreatHead, which adds them to a caller's
 * binding and returns it. The plain form's chain stops there, and the Ex form goes on to add
 * ThreatType and ThreatCheckingType. Every other record builds its own RecordBinding and ends its
 * chain with Code().
 */
#include "wire/threat_binders.h"

namespace zel {

namespace {

// The members both file-threat forms share, up to their list of files.
template <class Threat>
RecordBinding& BindThreatHead(RecordBinding& binding, Threat* threat) {
    // Keys are added in call order, so the Ex form's extra keys always come after VirtualFiles.
    return binding.Member("FoundThreatIndex", &threat->FoundThreatIndex)
        .Member("ThreatId", &threat->ThreatId)
        .Member("FileInWrapper", &threat->FileInWrapper)
        .Member("FileFullPath", &threat->FileFullPath)
        .Member("VirusDesciption", &threat->VirusDesciption)
        .Member("Result", &threat->Result)
        .Member("ErrCode", &threat->ErrCode)
        .Member("VirtualFiles", &threat->VirtualFiles);
}

}  // namespace

HRESULT SerializeVirtualFileResult(JsonArchive* archive, VirtualFileResult* file, bool write) {
    return RecordBinding(archive, write)
        .Member("FileName", &file->FileName)
        .Member("ThreatName", &file->ThreatName)
        .Member("Result", &file->Result)
        .Code();
}

// The Ex file result adds FullPath, ThreatType and ThreatCheckingType to the plain form's three
// keys.
HRESULT SerializeVirtualFileResultEx(JsonArchive* archive, VirtualFileResultEx* file,
                                     bool write) {
    return RecordBinding(archive, write)
        .Member("FileName", &file->FileName)
        .Member("FullPath", &file->FullPath)
        .Member("ThreatName", &file->ThreatName)
        .Member("Result", &file->Result)
        .Member("ThreatType", &file->ThreatType)
        .Member("ThreatCheckingType", &file->ThreatCheckingType)
        .Code();
}

HRESULT SerializeFileVirusThreatInfo(JsonArchive* archive, FileVirusThreatInfo* threat,
                                     bool write) {
    // Named local, as BindThreatHead takes the binding by non-const reference.
    RecordBinding binding(archive, write);
    return BindThreatHead(binding, threat).Code();
}

HRESULT SerializeFileVirusThreatInfoEx(JsonArchive* archive, FileVirusThreatInfoEx* threat,
                                       bool write) {
    RecordBinding binding(archive, write);
    return BindThreatHead(binding, threat)
        .Member("ThreatType", &threat->ThreatType)
        .Member("ThreatCheckingType", &threat->ThreatCheckingType)
        .Code();
}

HRESULT SerializeAffectedRegEntry(JsonArchive* archive, AffectedRegEntry* entry, bool write) {
    return RecordBinding(archive, write)
        .Member("key", &entry->key)
        .Member("value", &entry->value)
        .Code();
}

HRESULT SerializeAffectedProcess(JsonArchive* archive, AffectedProcess* process, bool write) {
    return RecordBinding(archive, write)
        .Member("ProcessId", &process->ProcessId)
        .Member("ImagePath", &process->ImagePath)
        .Code();
}

// This record names its error "ErrorCode", while the file-threat forms use "ErrCode"; the two keys
// are not interchangeable.
HRESULT SerializeMalwareThreatInfo(JsonArchive* archive, MalwareThreatInfo* threat, bool write) {
    return RecordBinding(archive, write)
        .Member("FoundThreatIndex", &threat->FoundThreatIndex)
        .Member("ThreatId", &threat->ThreatId)
        .Member("AffectedRegList", &threat->AffectedRegList)
        .Member("FilesToBeFixed", &threat->FilesToBeFixed)
        .Member("FilesToBeDeleted", &threat->FilesToBeDeleted)
        .Member("AffectedProcessList", &threat->AffectedProcessList)
        .Member("Result", &threat->Result)
        .Member("ErrorCode", &threat->ErrorCode)
        .Code();
}

HRESULT SerializeSysrepThreat(JsonArchive* archive, SysrepThreat* threat, bool write) {
    return RecordBinding(archive, write).Member("ThreatId", &threat->ThreatId).Code();
}

}  // namespace zel
