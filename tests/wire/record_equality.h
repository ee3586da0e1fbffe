// Field-by-field equality of the wire records, for round-trip checks.
#pragma once

#include "service/engine_records.h"
#include "service/processing_records.h"
#include "service/session_records.h"
#include "service/status_records.h"
#include "service/threat_records.h"

#include <tuple>

namespace zel {

// For each record, the macro defines two things. Fields returns std::tie of the listed members,
// which is a tuple of const references. operator== compares two such tuples element by element, in
// the order listed. A member that is not listed takes no part in equality. The variadic arguments
// must be written in terms of the parameter name r, because that is the name Fields gives its
// argument. Nested records such as ScanTarget inside ScanSessionStatus compare through the
// operator== defined here for them, and lists compare through their container's ==, so both length
// and order count.
#define ZEL_RECORD_EQUALITY(Record, ...)                                  \
    inline auto Fields(const Record& r) { return std::tie(__VA_ARGS__); } \
    inline bool operator==(const Record& a, const Record& b) { return Fields(a) == Fields(b); }

// Each line names the members a record is compared on, spelled exactly as the record declares them
// (ScanArchieve, LauchWay, VirusDesciption), or the line will not compile.
// VirtualFileResult.FullPath and SysrepThreat.Reserved are compared too, so
// ReadingReplacesEarlierContent in the round-trip test has to copy them into its expected value.
// The macro is undefined at the end so it does not leak into the files that include this header.
ZEL_RECORD_EQUALITY(ThreatProcessRequest, r.ClearAllThread, r.ProcessRequest, r.ThreatIndexList)
ZEL_RECORD_EQUALITY(ThreatProcessQuery, r.QueryProcess, r.ThreatList)
ZEL_RECORD_EQUALITY(ThreatProcessResult, r.ThreatIndex, r.Result, r.ResultExt)
ZEL_RECORD_EQUALITY(RestoreFileList, r.FileIndexList)

ZEL_RECORD_EQUALITY(ScanSessionBlock, r.Name, r.DesiredAccess, r.Attributes)
ZEL_RECORD_EQUALITY(ScanSessionHandle, r.name, r.key)
ZEL_RECORD_EQUALITY(ScanTarget, r.TargetType, r.TargetName, r.TargetId)
ZEL_RECORD_EQUALITY(ScanSignLib, r.SignLibKey, r.SignLibType, r.SignPolicyType)
ZEL_RECORD_EQUALITY(CloudScanSessionBlock, r.SessionBlock, r.TargetID)
ZEL_RECORD_EQUALITY(ScanSessionOption, r.ScanArchieve, r.BackupFile, r.AutoFixFile,
                    r.DeleteOnCleanFail, r.EnableAllDocument)
ZEL_RECORD_EQUALITY(FileEngineType, r.EngineType)
ZEL_RECORD_EQUALITY(ProgressOption, r.UpdateDays, r.SampleSize)
ZEL_RECORD_EQUALITY(ScanLaunchWay, r.LauchWay, r.Extra)
ZEL_RECORD_EQUALITY(ThreatQueryRange, r.StartIndex, r.TotalCount)
ZEL_RECORD_EQUALITY(EventValue, r.value)

ZEL_RECORD_EQUALITY(ScanSessionStatus, r.CurrentTarget, r.SessionStatus, r.TotalQuantity,
                    r.FinishedQuantity, r.FindThread, r.ProcessSucced, r.FoundedThreatsQuantity,
                    r.SessionStartTime, r.SessionCurrentTime, r.SessionEndTime, r.ErrCode)
ZEL_RECORD_EQUALITY(ScanSessionStatusEx, r.CurrentTarget, r.SessionStatus, r.TotalQuantity,
                    r.FinishedQuantity, r.FindThread, r.ProcessSucced, r.FoundedThreatsQuantity,
                    r.SessionStartTimeLow, r.SessionStartTimeHigh, r.SessionCurrentTimeLow,
                    r.SessionCurrentTimeHigh, r.ErrCode)
ZEL_RECORD_EQUALITY(ScanProgressInfo, r.RestTime, r.DataProgress, r.FileProgress, r.TotalCount)
ZEL_RECORD_EQUALITY(ProcessResultInfo, r.Undisposed, r.Processed, r.Unsuccessed, r.RebootClean,
                    r.RebootDelete)
ZEL_RECORD_EQUALITY(ScanPathsInfo, r.ScanPaths)
ZEL_RECORD_EQUALITY(ScannedObjectItem, r.DriverName, r.ScanItems, r.FindThreats, r.Status)
ZEL_RECORD_EQUALITY(FullDiskScanInfo, r.ScanStatus, r.Progress, r.DiskInfo)
ZEL_RECORD_EQUALITY(FullDiskScanInfoEx, r.ScanStatus, r.Progress, r.DiskInfo)

ZEL_RECORD_EQUALITY(VirtualFileResultEx, r.FileName, r.FullPath, r.ThreatName, r.Result,
                    r.ThreatType, r.ThreatCheckingType)
ZEL_RECORD_EQUALITY(VirtualFileResult, r.FileName, r.FullPath, r.ThreatName, r.Result)
ZEL_RECORD_EQUALITY(FileVirusThreatInfo, r.FoundThreatIndex, r.ThreatId, r.FileInWrapper,
                    r.FileFullPath, r.VirusDesciption, r.Result, r.ErrCode, r.VirtualFiles)
ZEL_RECORD_EQUALITY(FileVirusThreatInfoEx, r.FoundThreatIndex, r.ThreatId, r.FileInWrapper,
                    r.FileFullPath, r.VirusDesciption, r.Result, r.ErrCode, r.VirtualFiles,
                    r.ThreatType, r.ThreatCheckingType)
ZEL_RECORD_EQUALITY(AffectedRegEntry, r.key, r.value)
ZEL_RECORD_EQUALITY(AffectedProcess, r.ProcessId, r.ImagePath)
ZEL_RECORD_EQUALITY(MalwareThreatInfo, r.FoundThreatIndex, r.ThreatId, r.AffectedRegList,
                    r.FilesToBeFixed, r.FilesToBeDeleted, r.AffectedProcessList, r.Result,
                    r.ErrorCode)
ZEL_RECORD_EQUALITY(SysrepThreat, r.Reserved, r.ThreatId)

ZEL_RECORD_EQUALITY(EngineVersionInfo, r.EngineType, r.HighVersion, r.LowVersion)
ZEL_RECORD_EQUALITY(SignVersionInfo, r.SignType, r.HighVersion, r.LowVersion)
ZEL_RECORD_EQUALITY(GlobalFilter, r.EnabledFilterFileSize, r.EnabledFilterFileExt,
                    r.EnabledFilterFilePath, r.FilterFileSize, r.FilterFileExtList,
                    r.FilterFilePathList)

#undef ZEL_RECORD_EQUALITY

}  // namespace zel
