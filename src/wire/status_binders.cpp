/*
 * Binds the status, progress, path and disk records to JSON, one Member call per key, as the
 * session records are bound. The two session status forms share their first seven keys through
 * BindStatusHead. It takes a caller's binding, adds those keys and hands the same binding back, so
 * each caller continues the chain with its own tail. The two full-disk forms share all three keys
 * through the BindFullDisk template.
 */
#include "wire/status_binders.h"

namespace zel {

namespace {

// The seven members both status forms begin with.
template <class Status>
RecordBinding& BindStatusHead(RecordBinding& binding, Status* status) {
    // Returns the binding it was given, by reference, so the chain goes on at the caller; it
    // creates no binding of its own.
    return binding.Member("CurrentTarget", &status->CurrentTarget)
        .Member("SessionStatus", &status->SessionStatus)
        .Member("TotalQuantity", &status->TotalQuantity)
        .Member("FinishedQuantity", &status->FinishedQuantity)
        .Member("FindThread", &status->FindThread)
        .Member("ProcessSucced", &status->ProcessSucced)
        .Member("FoundedThreatsQuantity", &status->FoundedThreatsQuantity);
}

// Instantiated once per full-disk form; each Member call resolves against that form's own member
// types, so the forms can differ in types while sharing keys.
template <class FullDisk>
HRESULT BindFullDisk(JsonArchive* archive, FullDisk* info, bool write) {
    return RecordBinding(archive, write)
        .Member("ScanStatus", &info->ScanStatus)
        .Member("Progress", &info->Progress)
        .Member("DiskInfo", &info->DiskInfo)
        .Code();
}

}  // namespace

HRESULT SerializeScanSessionStatus(JsonArchive* archive, ScanSessionStatus* status, bool write) {
    // binding is a named local because BindStatusHead takes a non-const reference, which a
    // temporary cannot bind to.
    RecordBinding binding(archive, write);
    // Times are single keys here; the Ex form splits start and current time into Low and High keys
    // and has no end time.
    return BindStatusHead(binding, status)
        .Member("SessionStartTime", &status->SessionStartTime)
        .Member("SessionCurrentTime", &status->SessionCurrentTime)
        .Member("SessionEndTime", &status->SessionEndTime)
        .Member("ErrCode", &status->ErrCode)
        .Code();
}

HRESULT SerializeScanSessionStatusEx(JsonArchive* archive, ScanSessionStatusEx* status,
                                     bool write) {
    RecordBinding binding(archive, write);
    return BindStatusHead(binding, status)
        .Member("SessionStartTimeLow", &status->SessionStartTimeLow)
        .Member("SessionStartTimeHigh", &status->SessionStartTimeHigh)
        .Member("SessionCurrentTimeLow", &status->SessionCurrentTimeLow)
        .Member("SessionCurrentTimeHigh", &status->SessionCurrentTimeHigh)
        .Member("ErrCode", &status->ErrCode)
        .Code();
}

HRESULT SerializeScanProgressInfo(JsonArchive* archive, ScanProgressInfo* progress, bool write) {
    return RecordBinding(archive, write)
        .Member("RestTime", &progress->RestTime)
        .Member("DataProgress", &progress->DataProgress)
        .Member("FileProgress", &progress->FileProgress)
        .Member("TotalCount", &progress->TotalCount)
        .Code();
}

HRESULT SerializeProcessResultInfo(JsonArchive* archive, ProcessResultInfo* info, bool write) {
    return RecordBinding(archive, write)
        .Member("Undisposed", &info->Undisposed)
        .Member("Processed", &info->Processed)
        .Member("Unsuccessed", &info->Unsuccessed)
        .Member("RebootClean", &info->RebootClean)
        .Member("RebootDelete", &info->RebootDelete)
        .Code();
}

HRESULT SerializeScanPathsInfo(JsonArchive* archive, ScanPathsInfo* paths, bool write) {
    return RecordBinding(archive, write).Member("ScanPaths", &paths->ScanPaths).Code();
}

HRESULT SerializeScannedObjectItem(JsonArchive* archive, ScannedObjectItem* item, bool write) {
    return RecordBinding(archive, write)
        .Member("DriverName", &item->DriverName)
        .Member("ScanItems", &item->ScanItems)
        .Member("FindThreats", &item->FindThreats)
        .Member("Status", &item->Status)
        .Code();
}

// Both full-disk functions forward to the template, so each form keeps a plain named function of
// its own.
HRESULT SerializeFullDiskScanInfo(JsonArchive* archive, FullDiskScanInfo* info, bool write) {
    return BindFullDisk(archive, info, write);
}

HRESULT SerializeFullDiskScanInfoEx(JsonArchive* archive, FullDiskScanInfoEx* info, bool write) {
    return BindFullDisk(archive, info, write);
}

}  // namespace zel
