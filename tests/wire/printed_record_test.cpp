// The printed JSON of records as the service writes them: member names and spellings,
// signed and unsigned decimal text, and the byte order of names that jsoncpp prints.
#include <gtest/gtest.h>

#include "sample_records.h"
#include "wire/engine_binders.h"
#include "wire/processing_binders.h"
#include "wire/status_binders.h"
#include "wire/threat_binders.h"
#include "wire_documents.h"

namespace zel {
namespace {

// Member names print in byte order, spelled as shown, including "LauchWay" and "ScanArchieve".
// Every number prints as decimal text. ScanLaunchWay{2, 0} puts 2 in LauchWay and 0 in Extra.
TEST(PrintedRecord, SessionAndOptionRecords) {
    EXPECT_EQ(WriteResultCompact(ScanLaunchWay{2, 0}),
              ResultDocument(R"({"Extra":"0","LauchWay":"2"})"));
    EXPECT_EQ(WriteResultCompact(ScanSessionOption{}),
              ResultDocument(R"({"AutoFixFile":"0","BackupFile":"0","DeleteOnCleanFail":"0",)"
                             R"("EnableAllDocument":"0","ScanArchieve":"0"})"));
    // The handle record prints its members as lower-case "key" and "name".
    EXPECT_EQ(WriteResultCompact(Sample<ScanSessionHandle>()),
              ResultDocument(R"({"key":"FFFFFFFF-0001-A000-0001-020304050607",)"
                             R"("name":"0123ABCD-4567-89EF-FEDC-BA9876543210"})"));
    EXPECT_EQ(WriteResultCompact(Sample<CloudScanSessionBlock>()),
              ResultDocument(R"({"SessionBlock":{"Attributes":"2147483649","DesiredAccess":"4294967295",)"
                             R"("Name":"0123ABCD-4567-89EF-FEDC-BA9876543210"},"TargetID":"4294967295"})"));
    EXPECT_EQ(WriteResultCompact(ScanTarget{0x10204, L"C:\\\u6587", 1}),
              ResultDocument("{\"TargetId\":\"1\",\"TargetName\":\"C:\\\\\xE6\x96\x87\",\"TargetType\":\"66052\"}"));
    // EventValue's value is signed, so -1 stays "-1".
    EXPECT_EQ(WriteResultCompact(EventValue{-1}), ResultDocument(R"({"value":"-1"})"));
}

TEST(PrintedRecord, ProcessingRecordsUseUnsignedStatusText) {
    // Status codes print as unsigned text, so kStatusCleanFailed reads "2147483652". An empty
    // ResultExt prints [].
    EXPECT_EQ(WriteResultCompact(ThreatProcessResultArray{
                  {2, kStatusCleanFailed, {kStatusEngineRefused}}, {0, kStatusNotProcessed, {}}}),
              ResultDocument(R"([{"Result":"2147483652","ResultExt":["2164260865"],"ThreatIndex":"2"},)"
                             R"({"Result":"1","ResultExt":[],"ThreatIndex":"0"}])"));
    // ClearAllThread is signed and prints "-1".
    EXPECT_EQ(WriteResultCompact(ThreatProcessRequest{-1, 0, {}}),
              ResultDocument(R"({"ClearAllThread":"-1","ProcessRequest":"0","ThreatIndexList":[]})"));
    EXPECT_EQ(WriteResultCompact(RestoreFileList{}), ResultDocument(R"({"FileIndexList":[]})"));
}

TEST(PrintedRecord, EmptyListsAreEmptyArraysNeverNull) {
    // Every list kind prints [] when empty.
    EXPECT_EQ(WriteResultCompact(ThreatProcessResultArray{}), ResultDocument("[]"));
    EXPECT_EQ(WriteResultCompact(ULongArray{}), ResultDocument("[]"));
    EXPECT_EQ(WriteResultCompact(UIntArray{}), ResultDocument("[]"));
    EXPECT_EQ(WriteResultCompact(CodeArray{}), ResultDocument("[]"));
    EXPECT_EQ(WriteResultCompact(FileVirusThreatInfoArray{}), ResultDocument("[]"));
    EXPECT_EQ(WriteResultCompact(FileVirusThreatInfoExArray{}), ResultDocument("[]"));
    EXPECT_EQ(WriteResultCompact(MalwareThreatInfoArray{}), ResultDocument("[]"));
    EXPECT_EQ(WriteResultCompact(SysrepThreatArray{}), ResultDocument("[]"));
    EXPECT_EQ(WriteResultCompact(ScannedObjectItemArray{}), ResultDocument("[]"));
    EXPECT_EQ(WriteResultCompact(EngineVersionInfoArray{}), ResultDocument("[]"));
    EXPECT_EQ(WriteResultCompact(SignVersionInfoArray{}), ResultDocument("[]"));
}

TEST(PrintedRecord, StatusRecords) {
    ScanSessionStatus status;
    status.SessionStatus = 4;
    // A count map prints as an object with decimal-text keys. The default CurrentTarget prints as
    // a full nested record.
    status.FoundedThreatsQuantity = {{0, 0}, {1, 3}, {2, 0}};
    status.SessionStartTime = 1700000000;
    status.SessionCurrentTime = -1;
    // ErrCode is signed: 0xE0E70004 is 3773235204, which as a 32-bit int is 3773235204 -
    // 4294967296 = -521732092.
    status.ErrCode = static_cast<int>(0xE0E70004);
    EXPECT_EQ(WriteResultCompact(status),
              ResultDocument(R"({"CurrentTarget":{"TargetId":"0","TargetName":"","TargetType":"0"},)"
                             R"("ErrCode":"-521732092","FindThread":"0","FinishedQuantity":"0",)"
                             R"("FoundedThreatsQuantity":{"0":"0","1":"3","2":"0"},"ProcessSucced":"0",)"
                             R"("SessionCurrentTime":"-1","SessionEndTime":"0","SessionStartTime":"1700000000",)"
                             R"("SessionStatus":"4","TotalQuantity":"0"})"));

    ScanSessionStatusEx statusEx;
    // Map keys sort as text, so "10" comes before "2".
    statusEx.FoundedThreatsQuantity = {{2, 7}, {10, 1}};
    statusEx.SessionStartTimeLow = 1700000000;
    statusEx.SessionCurrentTimeHigh = 1;
    // The Ex record splits each time into High and Low members and has no SessionEndTime.
    EXPECT_EQ(WriteResultCompact(statusEx),
              ResultDocument(R"({"CurrentTarget":{"TargetId":"0","TargetName":"","TargetType":"0"},)"
                             R"("ErrCode":"0","FindThread":"0","FinishedQuantity":"0",)"
                             R"("FoundedThreatsQuantity":{"10":"1","2":"7"},"ProcessSucced":"0",)"
                             R"("SessionCurrentTimeHigh":"1","SessionCurrentTimeLow":"0",)"
                             R"("SessionStartTimeHigh":"0","SessionStartTimeLow":"1700000000",)"
                             R"("SessionStatus":"0","TotalQuantity":"0"})"));
}

TEST(PrintedRecord, EmptyCountMapIsNull) {
    // Unlike an empty list, an empty count map prints null, and the name qdom_TmpForMap must not
    // appear anywhere in the text.
    const std::string text = WriteResultCompact(ScanSessionStatus{});
    EXPECT_NE(text.find(R"("FoundedThreatsQuantity":null)"), std::string::npos) << text;
    EXPECT_EQ(text.find("qdom_TmpForMap"), std::string::npos) << text;
}

TEST(PrintedRecord, ProgressDiskAndFullDiskRecords) {
    // The four values fill RestTime, DataProgress, FileProgress and TotalCount, in that order.
    // 0xFFFFFFFF stays unsigned as "4294967295".
    EXPECT_EQ(WriteResultCompact(ScanProgressInfo{2, 0xFFFFFFFFul, 0, 0}),
              ResultDocument(R"({"DataProgress":"4294967295","FileProgress":"0","RestTime":"2","TotalCount":"0"})"));
    EXPECT_EQ(WriteResultCompact(ProcessResultInfo{}),
              ResultDocument(R"({"Processed":"0","RebootClean":"0","RebootDelete":"0","Undisposed":"0","Unsuccessed":"0"})"));
    // The newline inside ScanPaths is escaped as \n.
    EXPECT_EQ(WriteResultCompact(ScanPathsInfo{L"a\nb"}), ResultDocument(R"({"ScanPaths":"a\nb"})"));
    // kDriveDone prints as "2", and the drive name goes under "DriverName".
    EXPECT_EQ(WriteResultCompact(ScannedObjectItemArray{{L"C", 5, 1, kDriveDone}}),
              ResultDocument(R"([{"DriverName":"C","FindThreats":"1","ScanItems":"5","Status":"2"}])"));

    // The full-disk records are checked in pieces: an empty disk list, then the nested progress
    // and status records. The Ex form has the split time members and no SessionEndTime.
    const std::string fullDisk = WriteResultCompact(FullDiskScanInfo{});
    EXPECT_NE(fullDisk.find(R"("DiskInfo":[])"), std::string::npos) << fullDisk;
    EXPECT_NE(fullDisk.find(R"("Progress":{"DataProgress":"0")"), std::string::npos) << fullDisk;
    EXPECT_NE(fullDisk.find(R"("ScanStatus":{"CurrentTarget")"), std::string::npos) << fullDisk;
    const std::string fullDiskEx = WriteResultCompact(FullDiskScanInfoEx{});
    EXPECT_NE(fullDiskEx.find(R"("SessionStartTimeLow":"0")"), std::string::npos) << fullDiskEx;
    EXPECT_EQ(fullDiskEx.find("SessionEndTime"), std::string::npos) << fullDiskEx;
}

TEST(PrintedRecord, FileThreatRecords) {
    FileVirusThreatInfo threat = Sample<FileVirusThreatInfo>();
    // The plain record's virtual files print no FullPath, even when one is set.
    threat.VirtualFiles = {{L"inner.exe", L"C:\\a.zip>>inner.exe", L"Trojan.Test", kStatusCleaned}};
    EXPECT_EQ(WriteResultCompact(threat),
              ResultDocument(R"({"ErrCode":"-521797631","FileFullPath":"C:\\a.zip","FileInWrapper":"1",)"
                             R"("FoundThreatIndex":"0","Result":"2147483649","ThreatId":"77",)"
                             R"("VirtualFiles":[{"FileName":"inner.exe","Result":"4","ThreatName":"Trojan.Test"}],)"
                             R"("VirusDesciption":"Trojan.Test"})"));

    FileVirusThreatInfoEx threatEx;
    // The Ex virtual-file record adds FullPath, ThreatType and ThreatCheckingType.
    // kStatusUnknownFailure prints "2147483649".
    threatEx.VirtualFiles = {{L"f", L"C:\\f", L"T", kStatusUnknownFailure, 9, 1}};
    threatEx.ThreatType = 9;
    EXPECT_EQ(WriteResultCompact(threatEx),
              ResultDocument(R"({"ErrCode":"0","FileFullPath":"","FileInWrapper":"0","FoundThreatIndex":"0",)"
                             R"("Result":"0","ThreatCheckingType":"0","ThreatId":"0","ThreatType":"9",)"
                             R"("VirtualFiles":[{"FileName":"f","FullPath":"C:\\f","Result":"2147483649",)"
                             R"("ThreatCheckingType":"1","ThreatName":"T","ThreatType":"9"}],"VirusDesciption":""})"));
}

TEST(PrintedRecord, MalwareAndSysrepRecords) {
    // Empty lists inside the malware record print [].
    EXPECT_EQ(WriteResultCompact(MalwareThreatInfo{}),
              ResultDocument(R"({"AffectedProcessList":[],"AffectedRegList":[],"ErrorCode":"0",)"
                             R"("FilesToBeDeleted":[],"FilesToBeFixed":[],"FoundThreatIndex":"0","Result":"0","ThreatId":"0"})"));
    EXPECT_EQ(WriteResultCompact(AffectedRegEntryArray{{L"k", L"v"}}),
              ResultDocument(R"([{"key":"k","value":"v"}])"));
    EXPECT_EQ(WriteResultCompact(AffectedProcess{8, L"p"}),
              ResultDocument(R"({"ImagePath":"p","ProcessId":"8"})"));
    // Only ThreatId, the second value, is printed. The first is Reserved.
    EXPECT_EQ(WriteResultCompact(SysrepThreat{5, 6}), ResultDocument(R"({"ThreatId":"6"})"));
}

// Members print in byte order of their names: "FilterFilePathList" before
// "FilterFileSize".
TEST(PrintedRecord, EngineAndFilterRecords) {
    // Version numbers print as decimal text, like every other number.
    EXPECT_EQ(WriteResultCompact(EngineVersionInfoArray{{0, 20231215, 20231215}}),
              ResultDocument(R"([{"EngineType":"0","HighVersion":"20231215","LowVersion":"20231215"}])"));
    EXPECT_EQ(WriteResultCompact(SignVersionInfo{1, 2, 3}),
              ResultDocument(R"({"HighVersion":"2","LowVersion":"3","SignType":"1"})"));
    EXPECT_EQ(WriteResultCompact(GlobalFilter{}),
              ResultDocument(R"({"EnabledFilterFileExt":"0","EnabledFilterFilePath":"0","EnabledFilterFileSize":"0",)"
                             R"("FilterFileExtList":[],"FilterFilePathList":[],"FilterFileSize":"0"})"));
}

// Reading ignores members a record does not name, and the plain file record leaves
// FullPath as it was.
TEST(PrintedRecord, ReadingIgnoresUnnamedMembers) {
    VirtualFileResult file;
    // The array under Extra is skipped without error. FullPath stays empty even though the text
    // has it, and Result "5" is read as the number 5.
    ASSERT_EQ(ReadResult(R"({"FileName":"a","FullPath":"C:\\a","ThreatName":"t","Result":"5","Extra":[1]})", &file), 0);
    EXPECT_EQ(file.FileName, L"a");
    EXPECT_EQ(file.FullPath, L"");
    EXPECT_EQ(file.ThreatName, L"t");
    EXPECT_EQ(file.Result, 5u);

    SysrepThreat sysrep;
    // Reserved, absent from the text, must read as 0.
    ASSERT_EQ(ReadResult(R"({"ThreatId":"3"})", &sysrep), 0);
    EXPECT_EQ(sysrep.Reserved, 0ul);
    EXPECT_EQ(sysrep.ThreatId, 3ul);
}

}  // namespace
}  // namespace zel
