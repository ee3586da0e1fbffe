// Reading records from documents a client sent: required members, wrong JSON kinds,
// texts that do not convert, and the lenient reading of sequences and maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/result_codes.h"
#include "wire/engine_binders.h"
#include "wire/processing_binders.h"
#include "wire/status_binders.h"
#include "wire/threat_binders.h"
#include "wire_documents.h"

namespace zel {
namespace {

// The constant carries its own JSON quotes, so it is spliced in directly as a string value
// wherever a GUID member is wanted. Its hex is upper case, which the case test below compares
// against a lower-case spelling.
constexpr const char* kGuid = "\"0123ABCD-4567-89EF-FEDC-BA9876543210\"";

// A whole status object whose FoundedThreatsQuantity member is `map` (left out when empty).
std::string StatusWithMap(const std::string& map) {
    // Every value is a JSON string, numbers included (ErrCode is "-5"), because the reader rejects
    // JSON numbers with kJsonNotString. All required members are present, so only the counts map
    // varies between cases.
    std::string text =
        R"({"CurrentTarget":{"TargetType":"1","TargetName":"n","TargetId":"2"},"SessionStatus":"4",)"
        R"("TotalQuantity":"0","FinishedQuantity":"1","FindThread":"2","ProcessSucced":"3",)";
    // An empty argument leaves the member out entirely, while "null" is spliced in as JSON null.
    // The trailing comma is needed because more members follow.
    if (!map.empty()) text += R"("FoundedThreatsQuantity":)" + map + ",";
    return text + R"("SessionStartTime":"1","SessionCurrentTime":"2","SessionEndTime":"0","ErrCode":"-5"})";
}

// A complete ScannedObjectItem, used as the good first element before a null in the drive-list
// case.
const std::string kItem = R"({"DriverName":"C","ScanItems":"1","FindThreats":"0","Status":"1"})";
// A complete FileVirusThreatInfo without VirtualFiles. The extended-threat case drops its last
// character with substr and appends more members, so this text must end with the closing brace.
const std::string kFileThreat =
    R"({"FoundThreatIndex":"0","ThreatId":"1","FileInWrapper":"0","FileFullPath":"p",)"
    R"("VirusDesciption":"v","Result":"1","ErrCode":"0"})";

// One table row holds a label for the failure message, a reader, the document and the code
// expected, where 0 means success.
struct ReadCase {
    const char* what;
    // A plain function pointer lets rows of different record types share one array, with each
    // ReadAs<T> instantiation converting to it.
    HRESULT (*read)(const std::string& json);
    std::string json;
    HRESULT expected;
};

// Reads the whole document as a T into a value-initialized object. Only the code is returned; the
// value read is thrown away.
template <class T>
HRESULT ReadAs(const std::string& json) {
    T value{};
    return ReadResult(json, &value);
}

// Across these rows, kJsonMissingNode means a required member is absent, or an object was expected
// and something else came. That covers a record sent as a string and a null element in a record
// list. kJsonNotString means a member exists but is a JSON number, boolean, null or array.
// kJsonConversionFailed means the string does not convert: "4294967296" is 2^32 and overflows a
// 32-bit code, and a flag accepts neither "true", "2" nor "". Lists are lenient: absent, null, an
// object or a string gives an empty list, but a non-string element fails.
const ReadCase kCases[] = {
    // Threat processing
    {"request without ClearAllThread", ReadAs<ThreatProcessRequest>, R"({"ProcessRequest":"0"})", kJsonMissingNode},
    {"request without ProcessRequest", ReadAs<ThreatProcessRequest>, R"({"ClearAllThread":"1"})", kJsonMissingNode},
    {"ClearAllThread a JSON number", ReadAs<ThreatProcessRequest>, R"({"ClearAllThread":1,"ProcessRequest":"0"})", kJsonNotString},
    {"ClearAllThread not a number", ReadAs<ThreatProcessRequest>, R"({"ClearAllThread":"x","ProcessRequest":"0"})", kJsonConversionFailed},
    {"request without its list", ReadAs<ThreatProcessRequest>, R"({"ClearAllThread":"0","ProcessRequest":"0"})", 0},
    {"index list null", ReadAs<ThreatProcessRequest>, R"({"ClearAllThread":"0","ProcessRequest":"0","ThreatIndexList":null})", 0},
    {"index list an object", ReadAs<ThreatProcessRequest>, R"({"ClearAllThread":"0","ProcessRequest":"0","ThreatIndexList":{"a":"1"}})", 0},
    {"index list with a JSON number", ReadAs<ThreatProcessRequest>, R"({"ClearAllThread":"0","ProcessRequest":"0","ThreatIndexList":["1",2]})", kJsonNotString},
    {"index list with a null", ReadAs<ThreatProcessRequest>, R"({"ClearAllThread":"0","ProcessRequest":"0","ThreatIndexList":["1",null]})", kJsonNotString},
    {"index list with text", ReadAs<ThreatProcessRequest>, R"({"ClearAllThread":"0","ProcessRequest":"0","ThreatIndexList":["x"]})", kJsonConversionFailed},
    {"request sent as a string", ReadAs<ThreatProcessRequest>, R"("ClearAllThread")", kJsonMissingNode},
    {"query without QueryProcess", ReadAs<ThreatProcessQuery>, R"({"ThreatList":["1"]})", kJsonMissingNode},
    {"QueryProcess a boolean", ReadAs<ThreatProcessQuery>, R"({"QueryProcess":true})", kJsonNotString},
    {"result without Result", ReadAs<ThreatProcessResult>, R"({"ThreatIndex":"1","ResultExt":["1"]})", kJsonMissingNode},
    {"status code past 32 bits", ReadAs<CodeArray>, R"(["1","4294967296"])", kJsonConversionFailed},
    {"result list with a null element", ReadAs<ThreatProcessResultArray>, R"([{"ThreatIndex":"1","Result":"1"},null])", kJsonMissingNode},
    {"restore list empty object", ReadAs<RestoreFileList>, "{}", 0},
    {"restore list sent as a string", ReadAs<RestoreFileList>, R"("1,2")", 0},
    {"UIntArray from a string", ReadAs<UIntArray>, R"("1")", 0},

    // Session, target and option records
    {"handle without name", ReadAs<ScanSessionHandle>, std::string(R"({"key":)") + kGuid + "}", kJsonMissingNode},
    {"handle without key", ReadAs<ScanSessionHandle>, std::string(R"({"name":)") + kGuid + "}", kJsonMissingNode},
    {"handle name a JSON number", ReadAs<ScanSessionHandle>, std::string(R"({"name":5,"key":)") + kGuid + "}", kJsonNotString},
    {"handle sent as a string", ReadAs<ScanSessionHandle>, kGuid, kJsonMissingNode},
    {"block without Attributes", ReadAs<ScanSessionBlock>, std::string(R"({"Name":)") + kGuid + R"(,"DesiredAccess":"0"})", kJsonMissingNode},
    {"cloud block spelling TargetId", ReadAs<CloudScanSessionBlock>,
     std::string(R"({"SessionBlock":{"Name":)") + kGuid + R"(,"DesiredAccess":"0","Attributes":"0"},"TargetId":"1"})", kJsonMissingNode},
    {"cloud block without SessionBlock", ReadAs<CloudScanSessionBlock>, R"({"TargetID":"1"})", kJsonMissingNode},
    {"target type a JSON number", ReadAs<ScanTarget>, R"({"TargetType":66052,"TargetName":"","TargetId":"0"})", kJsonNotString},
    {"target without TargetId", ReadAs<ScanTarget>, R"({"TargetType":"66052","TargetName":"","TargetID":"0"})", kJsonMissingNode},
    {"option spelled ScanArchive", ReadAs<ScanSessionOption>,
     R"({"ScanArchive":"1","BackupFile":"0","AutoFixFile":"0","DeleteOnCleanFail":"0","EnableAllDocument":"0"})", kJsonMissingNode},
    {"flag sent as true text", ReadAs<ScanSessionOption>, R"({"ScanArchieve":"true"})", kJsonConversionFailed},
    {"flag sent as 2", ReadAs<ScanSessionOption>, R"({"ScanArchieve":"2"})", kJsonConversionFailed},
    {"flag sent empty", ReadAs<ScanSessionOption>, R"({"ScanArchieve":""})", kJsonConversionFailed},
    {"flag sent as JSON true", ReadAs<ScanSessionOption>, R"({"ScanArchieve":true})", kJsonNotString},
    {"sign library without SignPolicyType", ReadAs<ScanSignLib>, std::string(R"({"SignLibKey":)") + kGuid + R"(,"SignLibType":"1"})", kJsonMissingNode},
    {"engine type an array", ReadAs<FileEngineType>, R"({"EngineType":["1"]})", kJsonNotString},
    {"progress option without SampleSize", ReadAs<ProgressOption>, R"({"UpdateDays":"0"})", kJsonMissingNode},
    {"launch way without Extra", ReadAs<ScanLaunchWay>, R"({"LauchWay":"2"})", kJsonMissingNode},
    {"range without TotalCount", ReadAs<ThreatQueryRange>, R"({"StartIndex":"0"})", kJsonMissingNode},
    {"event value null", ReadAs<EventValue>, R"({"value":null})", kJsonNotString},

    // Status, progress and disk records
    {"status with counts", ReadAs<ScanSessionStatus>, StatusWithMap(R"({"1":"3"})"), 0},
    {"status without counts", ReadAs<ScanSessionStatus>, StatusWithMap(""), 0},
    {"status with null counts", ReadAs<ScanSessionStatus>, StatusWithMap("null"), 0},
    {"count key not a number", ReadAs<ScanSessionStatus>, StatusWithMap(R"({"abc":"1"})"), kJsonConversionFailed},
    {"count a JSON number", ReadAs<ScanSessionStatus>, StatusWithMap(R"({"1":3})"), kJsonNotString},
    {"status target sent as a string", ReadAs<ScanSessionStatus>, R"({"CurrentTarget":"C:\\"})", kJsonMissingNode},
    {"status without ErrCode", ReadAs<ScanSessionStatusEx>, R"({"CurrentTarget":{"TargetType":"1","TargetName":"n","TargetId":"2"},"SessionStatus":"4",)"
     R"("TotalQuantity":"0","FinishedQuantity":"1","FindThread":"2","ProcessSucced":"3","SessionStartTimeLow":"1",)"
     R"("SessionStartTimeHigh":"0","SessionCurrentTimeLow":"2","SessionCurrentTimeHigh":"0"})", kJsonMissingNode},
    {"progress RestTime a number", ReadAs<ScanProgressInfo>, R"({"RestTime":2})", kJsonNotString},
    {"process result without RebootDelete", ReadAs<ProcessResultInfo>,
     R"({"Undisposed":"0","Processed":"0","Unsuccessed":"0","RebootClean":"0"})", kJsonMissingNode},
    {"paths sent as an array", ReadAs<ScanPathsInfo>, R"({"ScanPaths":["a"]})", kJsonNotString},
    {"drive list with a null element", ReadAs<ScannedObjectItemArray>, "[" + kItem + ",null]", kJsonMissingNode},
    {"drive status not a number", ReadAs<ScannedObjectItem>, R"({"DriverName":"C","ScanItems":"1","FindThreats":"0","Status":"done"})", kJsonConversionFailed},
    {"full disk without DiskInfo", ReadAs<FullDiskScanInfo>,
     R"({"ScanStatus":)" + StatusWithMap("") + R"(,"Progress":{"RestTime":"0","DataProgress":"0","FileProgress":"0","TotalCount":"0"}})", 0},
    {"full disk without Progress", ReadAs<FullDiskScanInfo>, R"({"ScanStatus":)" + StatusWithMap("") + "}", kJsonMissingNode},

    // Threat records
    {"file threat without VirtualFiles", ReadAs<FileVirusThreatInfo>, kFileThreat, 0},
    {"file threat without Result", ReadAs<FileVirusThreatInfo>,
     R"({"FoundThreatIndex":"0","ThreatId":"1","FileInWrapper":"0","FileFullPath":"p","VirusDesciption":"v","ErrCode":"0"})", kJsonMissingNode},
    {"file threat spelling VirusDescription", ReadAs<FileVirusThreatInfoEx>,
     R"({"FoundThreatIndex":"0","ThreatId":"1","FileInWrapper":"0","FileFullPath":"p","VirusDescription":"v"})", kJsonMissingNode},
    {"extended threat without ThreatCheckingType", ReadAs<FileVirusThreatInfoEx>,
     kFileThreat.substr(0, kFileThreat.size() - 1) + R"(,"ThreatType":"1"})", kJsonMissingNode},
    {"virtual file Result a boolean", ReadAs<VirtualFileResultEx>, R"({"FileName":"f","FullPath":"p","ThreatName":"t","Result":false})", kJsonNotString},
    {"malware record carrying ErrCode", ReadAs<MalwareThreatInfo>, R"({"FoundThreatIndex":"0","ThreatId":"0","Result":"0","ErrCode":"0"})", kJsonMissingNode},
    {"malware file list with a number", ReadAs<MalwareThreatInfo>, R"({"FoundThreatIndex":"0","ThreatId":"0","FilesToBeFixed":[1]})", kJsonNotString},
    {"threat list with a null third element", ReadAs<FileVirusThreatInfoArray>, "[" + kFileThreat + "," + kFileThreat + ",null]", kJsonMissingNode},
    {"sysrep threat without ThreatId", ReadAs<SysrepThreatArray>, R"([{"threatId":"1"}])", kJsonMissingNode},
    {"process id not a number", ReadAs<AffectedProcessArray>, R"([{"ProcessId":"pid","ImagePath":"p"}])", kJsonConversionFailed},
    {"registry entry without value", ReadAs<AffectedRegEntryArray>, R"([{"key":"k"}])", kJsonMissingNode},

    // Engine and filter records
    {"filter flag JSON true", ReadAs<GlobalFilter>, R"({"EnabledFilterFileSize":true})", kJsonNotString},
    {"filter without FilterFileSize", ReadAs<GlobalFilter>,
     R"({"EnabledFilterFileSize":"1","EnabledFilterFileExt":"0","EnabledFilterFilePath":"0","FilterFileExtList":["a"]})", kJsonMissingNode},
    {"filter without lists", ReadAs<GlobalFilter>,
     R"({"EnabledFilterFileSize":"1","EnabledFilterFileExt":"0","EnabledFilterFilePath":"0","FilterFileSize":"12"})", 0},
    {"filter path list with a null", ReadAs<GlobalFilter>,
     R"({"EnabledFilterFileSize":"1","EnabledFilterFileExt":"0","EnabledFilterFilePath":"0","FilterFileSize":"1","FilterFilePathList":["a",null,"b"]})", kJsonNotString},
    {"engine versions from an object", ReadAs<EngineVersionInfoArray>, R"({"EngineType":"0"})", 0},
    {"engine version element null", ReadAs<EngineVersionInfoArray>, "[null]", kJsonMissingNode},
    {"sign version without LowVersion", ReadAs<SignVersionInfoArray>, R"([{"SignType":"0","HighVersion":"1"}])", kJsonMissingNode},
};

// EXPECT rather than ASSERT, so every row that fails is reported with its label and document, not
// just the first.
TEST(RecordReadFailure, EachCaseAnswersItsCode) {
    for (const ReadCase& c : kCases) {
        EXPECT_EQ(c.read(c.json), c.expected) << c.what << ": " << c.json;
    }
}

// Load takes the whole document, and ReadAt reads the member "result" of the root object. Here
// "name" is present but "key" is missing, and ErrorPath then lists each member name from the
// document root down to the one that failed.
TEST(RecordReadFailure, ErrorPathNamesTheMissingMember) {
    JsonArchive archive;
    ASSERT_EQ(archive.Load((std::string(R"({"root":{"result":{"name":)") + kGuid + "}}}").c_str()), 0);
    ScanSessionHandle handle;
    ASSERT_EQ(archive.ReadAt("result", &handle), kJsonMissingNode);
    EXPECT_EQ(archive.ErrorPath(), (std::vector<std::string>{"root", "result", "key"}));
}

// Reading stops at the first member that fails without rolling back. TargetType and TargetName
// keep what was read, and the UTF-8 text arrives as a wide string. TargetId was never reached, so
// it keeps its initial value.
TEST(RecordReadFailure, MembersBeforeTheFailureKeepWhatWasRead) {
    ScanTarget target;
    EXPECT_EQ(ReadResult(R"({"TargetType":"66052","TargetName":"C:\\"})", &target), kJsonMissingNode);
    EXPECT_EQ(target.TargetType, 66052u);
    EXPECT_EQ(target.TargetName, L"C:\\");
    EXPECT_EQ(target.TargetId, 0ul);
}

// Numbers convert the way stream extraction does. Leading blanks are skipped and reading stops at
// the first non-digit, so "12abc" gives 12 and still succeeds. A list sent as null or as a plain
// string (" x") becomes empty, and flags "1" and "0" become true and false.
TEST(RecordReadFailure, NumbersReadAsAStreamDoes) {
    GlobalFilter filter;
    ASSERT_EQ(ReadResult(R"({"EnabledFilterFileSize":"1","EnabledFilterFileExt":"0","EnabledFilterFilePath":"1",)"
                         R"("FilterFileSize":"12abc","FilterFileExtList":null,"FilterFilePathList":" x"})", &filter), 0);
    EXPECT_EQ(filter.FilterFileSize, 12ul);
    EXPECT_TRUE(filter.EnabledFilterFileSize);
    EXPECT_FALSE(filter.EnabledFilterFileExt);
    EXPECT_TRUE(filter.FilterFileExtList.empty());
    EXPECT_TRUE(filter.FilterFilePathList.empty());

    ThreatProcessRequest request;
    // " -1" reads as -1 into the signed ClearAllThread. "2147483648" reads into the unsigned
    // ProcessRequest as 0x80000000. "4294967295" is the largest 32-bit value and is accepted,
    // unlike 4294967296 in the CodeArray row. " 3" loses its leading blank.
    ASSERT_EQ(ReadResult(R"({"ClearAllThread":" -1","ProcessRequest":"2147483648","ThreatIndexList":["4294967295"," 3"]})", &request), 0);
    EXPECT_EQ(request.ClearAllThread, -1);
    EXPECT_EQ(request.ProcessRequest, 0x80000000u);
    EXPECT_EQ(request.ThreatIndexList, (ULongArray{4294967295ul, 3}));
}

// The GUID text is read without regard to case, so the lower-case spelling of kGuid gives the same
// GUID. IsEqualGUID compares all of its bytes.
TEST(RecordReadFailure, LowerCaseGuidTextReadsAsTheSameGuid) {
    ScanSessionHandle upper, lower;
    ASSERT_EQ(ReadResult(std::string(R"({"name":)") + kGuid + R"(,"key":)" + kGuid + "}", &upper), 0);
    ASSERT_EQ(ReadResult(R"({"name":"0123abcd-4567-89ef-fedc-ba9876543210","key":"0123abcd-4567-89ef-fedc-ba9876543210"})", &lower), 0);
    EXPECT_TRUE(IsEqualGUID(upper.key, lower.key));
    EXPECT_TRUE(IsEqualGUID(upper.name, lower.name));
}

}  // namespace
}  // namespace zel
