/*
 * Binds each session, target and option record to its JSON form by chaining one Member call per
 * field onto a RecordBinding built from the archive and the write flag, then returning the chain's
 * Code(). One function serves both directions, so a record's key list here is its whole wire
 * shape: a field no Member line names never reaches the JSON.
 */
#include "wire/session_binders.h"

namespace zel {

// block is dereferenced to take each member's address, so it must not be null whichever way the
// flag points.
HRESULT SerializeScanSessionBlock(JsonArchive* archive, ScanSessionBlock* block, bool write) {
    return RecordBinding(archive, write)
        .Member("Name", &block->Name)
        .Member("DesiredAccess", &block->DesiredAccess)
        .Member("Attributes", &block->Attributes)
        .Code();
}

HRESULT SerializeScanSessionHandle(JsonArchive* archive, ScanSessionHandle* handle, bool write) {
    return RecordBinding(archive, write)
        .Member("name", &handle->name)
        .Member("key", &handle->key)
        .Code();
}

HRESULT SerializeScanTarget(JsonArchive* archive, ScanTarget* target, bool write) {
    return RecordBinding(archive, write)
        .Member("TargetType", &target->TargetType)
        .Member("TargetName", &target->TargetName)
        .Member("TargetId", &target->TargetId)
        .Code();
}

HRESULT SerializeScanSignLib(JsonArchive* archive, ScanSignLib* signLib, bool write) {
    return RecordBinding(archive, write)
        .Member("SignLibKey", &signLib->SignLibKey)
        .Member("SignLibType", &signLib->SignLibType)
        .Member("SignPolicyType", &signLib->SignPolicyType)
        .Code();
}

// Keys are fixed strings, so "TargetID" here and "TargetId" in ScanTarget are two separate names.
HRESULT SerializeCloudScanSessionBlock(JsonArchive* archive, CloudScanSessionBlock* block,
                                       bool write) {
    return RecordBinding(archive, write)
        .Member("SessionBlock", &block->SessionBlock)
        .Member("TargetID", &block->TargetID)
        .Code();
}

// Keys such as "ScanArchieve" and "LauchWay" are the wire names as written; since every member is
// required on reading, renaming one makes JSON that carries the old key unreadable.
HRESULT SerializeScanSessionOption(JsonArchive* archive, ScanSessionOption* option, bool write) {
    return RecordBinding(archive, write)
        .Member("ScanArchieve", &option->ScanArchieve)
        .Member("BackupFile", &option->BackupFile)
        .Member("AutoFixFile", &option->AutoFixFile)
        .Member("DeleteOnCleanFail", &option->DeleteOnCleanFail)
        .Member("EnableAllDocument", &option->EnableAllDocument)
        .Code();
}

HRESULT SerializeFileEngineType(JsonArchive* archive, FileEngineType* engine, bool write) {
    // A one-member record still goes through RecordBinding, so it has a single named key.
    return RecordBinding(archive, write).Member("EngineType", &engine->EngineType).Code();
}

HRESULT SerializeProgressOption(JsonArchive* archive, ProgressOption* option, bool write) {
    return RecordBinding(archive, write)
        .Member("UpdateDays", &option->UpdateDays)
        .Member("SampleSize", &option->SampleSize)
        .Code();
}

HRESULT SerializeScanLaunchWay(JsonArchive* archive, ScanLaunchWay* launch, bool write) {
    return RecordBinding(archive, write)
        .Member("LauchWay", &launch->LauchWay)
        .Member("Extra", &launch->Extra)
        .Code();
}

HRESULT SerializeThreatQueryRange(JsonArchive* archive, ThreatQueryRange* range, bool write) {
    return RecordBinding(archive, write)
        .Member("StartIndex", &range->StartIndex)
        .Member("TotalCount", &range->TotalCount)
        .Code();
}

HRESULT SerializeEventValue(JsonArchive* archive, EventValue* event, bool write) {
    return RecordBinding(archive, write).Member("value", &event->value).Code();
}

}  // namespace zel
