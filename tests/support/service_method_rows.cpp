/*
 * Holds the dispatch tests' table of service methods, one row per method, built from shared JSON
 * fragments defined as string-literal macros that the compiler joins by adjacency. A row gives the
 * method name, its service and slot, and the smallest request parameters. It can also give the
 * arguments as decoded back, a typical result, and, for methods taking a list, the path of that
 * list and one element. Rows that reuse a fragment, such as the handle parameter or the status
 * object, change together when that fragment changes. The table is built on the first call and
 * returned by reference.
 */
#include "support/service_method_rows.h"

namespace zel::test {

namespace {

// Three distinct GUID texts, each already in JSON quotes, so an exchange between a handle's key,
// its name or a sign library key would show.
#define GUID_A "\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\""
#define GUID_B "\"FFEEDDCC-BBAA-9988-7766-554433221100\""
#define GUID_C "\"12345678-9ABC-DEF0-1234-56789ABCDEF0\""

// A handle object whose key uses GUID_B and whose name uses GUID_A. The same object is the result
// of both session creators.
#define HANDLE "{\"key\":" GUID_B ",\"name\":" GUID_A "}"
#define HANDLE_PARAM "\"param_1\":" HANDLE
// The handle plus a range asking for 10 items from index 2. All four threat-list queries use it,
// the Ex file-virus query included.
#define RANGE_PARAMS "{" HANDLE_PARAM ",\"param_2\":{\"StartIndex\":\"2\",\"TotalCount\":\"10\"}}"
#define NO_PARAMS "{}"
// The decoded form for methods sent with no parameters: param_1 reads back as a NullValue object
// rather than being absent.
#define NULL_DECODED "{\"param_1\":{\"NullValue\":\"0\"}}"

// Used directly by CreateScanSession and under SessionBlock by CreateCloudScanSession.
#define SESSION_BLOCK "{\"Attributes\":\"4\",\"DesiredAccess\":\"3\",\"Name\":" GUID_A "}"
// Five flags, each set differently, so a swapped member shows.
#define OPTIONS                                                                                            \
    "{\"AutoFixFile\":\"1\",\"BackupFile\":\"0\",\"DeleteOnCleanFail\":\"0\",\"EnableAllDocument\":\"1\"," \
    "\"ScanArchieve\":\"1\"}"
#define TARGET "{\"TargetId\":\"7\",\"TargetName\":\"C:\\\\Data\\\\\xe6\x95\xb0\xe6\x8d\xae\",\"TargetType\":\"2\"}"
// A thread map keyed by text, with one negative key.
#define THREAT_MAP "{\"1\":\"2\",\"-3\":\"4\"}"
// Members common to STATUS and STATUS_EX, which differ only in how their times are written.
#define STATUS_HEAD                                                                  \
    "\"CurrentTarget\":" TARGET                                                      \
    ",\"ErrCode\":\"-521732092\",\"FindThread\":\"6\",\"FinishedQuantity\":\"120\"," \
    "\"FoundedThreatsQuantity\":" THREAT_MAP                                         \
    ",\"ProcessSucced\":\"1\",\"SessionStatus\":\"2\",\"TotalQuantity\":\"500\""
// Times as single values, among them -1 and 8589934592, which is 2^33 and so needs more than 32
// bits.
#define STATUS                                                                               \
    "{" STATUS_HEAD                                                                          \
    ",\"SessionCurrentTime\":\"1700000100\",\"SessionEndTime\":\"-1\",\"SessionStartTime\":" \
    "\"8589934592\"}"
// Times as separate High and Low members; 4294967295 is the largest unsigned 32-bit value.
#define STATUS_EX                                                                 \
    "{" STATUS_HEAD                                                               \
    ",\"SessionCurrentTimeHigh\":\"1\",\"SessionCurrentTimeLow\":\"4294967295\"," \
    "\"SessionStartTimeHigh\":\"2\",\"SessionStartTimeLow\":\"17\"}"
// DataProgress is also 4294967295, the top of the unsigned 32-bit range.
#define PROGRESS \
    "{\"DataProgress\":\"4294967295\",\"FileProgress\":\"40\",\"RestTime\":\"120\",\"TotalCount\":\"1000\"}"
// Two drive entries, one with nonzero counts and one with all counts zero. This is
// QueryScannedOjectItems' result and also DiskInfo in QueryFullDiskScanInfo.
#define DRIVES                                                                              \
    "[{\"DriverName\":\"C\",\"FindThreats\":\"1\",\"ScanItems\":\"300\",\"Status\":\"1\"}," \
    "{\"DriverName\":\"D\",\"FindThreats\":\"0\",\"ScanItems\":\"0\",\"Status\":\"0\"}]"
// File-threat members shared by the plain and Ex file-virus queries; Result 2147483649 is above
// the signed 32-bit maximum.
#define FILE_THREAT_HEAD                                                                                     \
    "\"ErrCode\":\"0\",\"FileFullPath\":\"C:\\\\v.zip\",\"FileInWrapper\":\"1\",\"FoundThreatIndex\":\"3\"," \
    "\"Result\":\"2147483649\",\"ThreatId\":\"8\",\"VirusDesciption\":\"Trojan.X\""
// Filter flags shared by SetGlobalFilter's request and QueryGlobalFilter's result, with the two
// list members added separately in each.
#define GLOBAL_FILTER_FLAGS                                                                           \
    "\"EnabledFilterFileExt\":\"0\",\"EnabledFilterFilePath\":\"1\",\"EnabledFilterFileSize\":\"1\"," \
    "\"FilterFileSize\":\"2048\""

}  // namespace

// A function-local static, so the table is built once, on the first call, and every caller gets
// the same vector.
const std::vector<ServiceMethodRow>& ServiceMethodRows() {
    // Rows follow registration order, not slot order: QueryScanSessionStatusEx (slot 27) follows
    // slot 12, and the control service's slots 0 to 10 come between scan slots 26 and 19. A row
    // with a sequence has the request without the list in params, the same request with an empty
    // list in decoded, and one valid entry for that path in element.
    static const std::vector<ServiceMethodRow> rows = {
        {"CreateScanSession", Service::kScan, 0, "{\"param_1\":" SESSION_BLOCK "}", nullptr, HANDLE},
        {"CloseScanSession", Service::kScan, 1, "{" HANDLE_PARAM "}"},
        {"StartScanSession", Service::kScan, 2, "{" HANDLE_PARAM "}"},
        {"StopScanSession", Service::kScan, 3, "{" HANDLE_PARAM "}"},
        {"PauseScanSession", Service::kScan, 4, "{" HANDLE_PARAM "}"},
        {"ResumeScanSession", Service::kScan, 5, "{" HANDLE_PARAM "}"},
        {"AppendScanSessionTarget", Service::kScan, 6, "{" HANDLE_PARAM ",\"param_2\":" TARGET "}"},
        {"SetScanSessionOption", Service::kScan, 7, "{" HANDLE_PARAM ",\"param_2\":" OPTIONS "}"},
        {"SetScanSessionSignLib", Service::kScan, 8,
         "{" HANDLE_PARAM ",\"param_2\":{\"SignLibKey\":" GUID_C ",\"SignLibType\":\"5\",\"SignPolicyType\":\"6\"}}"},
        {"SetScanSessionTrustFilePathList", Service::kScan, 9, "{" HANDLE_PARAM "}",
         "{" HANDLE_PARAM ",\"param_2\":[]}", nullptr, "param_2", "\"C:\\\\Trusted\\\\\xe4\xbf\xa1\""},
        {"SetScanSessionTrustFileExtList", Service::kScan, 10, "{" HANDLE_PARAM "}",
         "{" HANDLE_PARAM ",\"param_2\":[]}", nullptr, "param_2", "\"exe\""},
        {"SetScanSessionTrustFileTypeList", Service::kScan, 11, "{" HANDLE_PARAM "}",
         "{" HANDLE_PARAM ",\"param_2\":[]}", nullptr, "param_2", "\"2147483649\""},
        {"QueryScanSessionStatus", Service::kScan, 12, "{" HANDLE_PARAM "}", nullptr, STATUS},
        {"QueryScanSessionStatusEx", Service::kScan, 27, "{" HANDLE_PARAM "}", nullptr, STATUS_EX},
        {"QueryScanSessionMalwareThreats", Service::kScan, 13, RANGE_PARAMS, nullptr,
         "[{\"AffectedProcessList\":[{\"ImagePath\":\"C:\\\\m.exe\",\"ProcessId\":\"44\"}],"
         "\"AffectedRegList\":[{\"key\":\"HKLM\\\\Run\",\"value\":\"m\"}],\"ErrorCode\":\"-1\","
         "\"FilesToBeDeleted\":[\"C:\\\\m.exe\"],\"FilesToBeFixed\":[],\"FoundThreatIndex\":\"0\",\"Result\":\"1\","
         "\"ThreatId\":\"5\"}]"},
        {"QueryScanSessionFilevirusThreats", Service::kScan, 14, RANGE_PARAMS, nullptr,
         "[{" FILE_THREAT_HEAD
         ",\"VirtualFiles\":[{\"FileName\":\"v.exe\",\"Result\":\"4\",\"ThreatName\":\"Trojan.X\"}]}]"},
        {"QueryScanSessionSysrepThreats", Service::kScan, 15, RANGE_PARAMS, nullptr,
         "[{\"ThreatId\":\"12\"},{\"ThreatId\":\"13\"}]"},
        {"ProcessScanSessionResult", Service::kScan, 16,
         "{" HANDLE_PARAM ",\"param_2\":{\"ClearAllThread\":\"0\",\"ProcessRequest\":\"9\"}}",
         "{" HANDLE_PARAM ",\"param_2\":{\"ClearAllThread\":\"0\",\"ProcessRequest\":\"9\",\"ThreatIndexList\":[]}}",
         nullptr, "param_2/ThreatIndexList", "\"3\""},
        {"QueryScanSessionThreatProcessResult", Service::kScan, 17,
         "{" HANDLE_PARAM ",\"param_2\":{\"QueryProcess\":\"1\"}}",
         "{" HANDLE_PARAM ",\"param_2\":{\"QueryProcess\":\"1\",\"ThreatList\":[]}}",
         "[{\"Result\":\"4\",\"ResultExt\":[\"4\",\"2147483652\"],\"ThreatIndex\":\"2\"}]", "param_2/ThreatList",
         "\"2\""},
        {"QueryNeedReboot", Service::kScan, 18, "{" HANDLE_PARAM "}", nullptr, "\"1\""},
        {"QueryScanSessionPaths", Service::kScan, 26, "{" HANDLE_PARAM "}", nullptr,
         "{\"ScanPaths\":\"C:\\\\;D:\\\\\"}"},
        {"QueryDovEngineInfo", Service::kControl, 0, NO_PARAMS, NULL_DECODED,
         "[{\"EngineType\":\"1\",\"HighVersion\":\"3\",\"LowVersion\":\"20231101\"}]"},
        {"QueryDovSignInfo", Service::kControl, 1, NO_PARAMS, NULL_DECODED,
         "[{\"HighVersion\":\"2\",\"LowVersion\":\"7\",\"SignType\":\"1\"}]"},
        {"SetFileEngineOption", Service::kControl, 2, "{\"param_1\":{\"EngineType\":\"1\"},\"param_2\":" OPTIONS "}"},
        {"QueryFileEngineOption", Service::kControl, 3, "{\"param_1\":{\"EngineType\":\"2\"}}", nullptr, OPTIONS},
        {"SetGlobalFilter", Service::kControl, 4, "{\"param_1\":{" GLOBAL_FILTER_FLAGS "}}",
         "{\"param_1\":{" GLOBAL_FILTER_FLAGS ",\"FilterFileExtList\":[],\"FilterFilePathList\":[]}}", nullptr,
         "param_1/FilterFilePathList", "\"D:\\\\Safe\""},
        {"QueryGlobalFilter", Service::kControl, 5, NO_PARAMS, NULL_DECODED,
         "{" GLOBAL_FILTER_FLAGS ",\"FilterFileExtList\":[\"tmp\",\"log\"],\"FilterFilePathList\":[]}"},
        {"QueryLastScanTime", Service::kControl, 6, NO_PARAMS, NULL_DECODED, "\"8589934592\""},
        {"QueryContextMenu", Service::kControl, 7, NO_PARAMS, NULL_DECODED, "\"1\""},
        {"SetContextMenu", Service::kControl, 8, "{\"param_1\":\"1\"}"},
        {"QueryDisableDiskAutoRun", Service::kControl, 9, NO_PARAMS, NULL_DECODED, "\"-1\""},
        {"SetDisableDiskAutoRun", Service::kControl, 10, "{\"param_1\":\"-7\"}"},
        {"StartUpdateEngine", Service::kScan, 19, NO_PARAMS, NULL_DECODED},
        {"EndUpdateEngine", Service::kScan, 20, NO_PARAMS, NULL_DECODED},
        {"SetProgressOption", Service::kScan, 21, "{\"param_1\":{\"SampleSize\":\"300\",\"UpdateDays\":\"7\"}}"},
        {"QueryProgressInfo", Service::kScan, 22, "{" HANDLE_PARAM "}", nullptr, PROGRESS},
        {"QueryScannedOjectItems", Service::kScan, 23, "{" HANDLE_PARAM "}", nullptr, DRIVES},
        {"QueryProcessResultInfo", Service::kScan, 24, "{" HANDLE_PARAM "}", nullptr,
         "{\"Processed\":\"2\",\"RebootClean\":\"0\",\"RebootDelete\":\"1\",\"Undisposed\":\"3\",\"Unsuccessed\":"
         "\"1\"}"},
        {"QueryFullDiskScanInfo", Service::kScan, 25, "{" HANDLE_PARAM "}", nullptr,
         "{\"DiskInfo\":" DRIVES ",\"Progress\":" PROGRESS ",\"ScanStatus\":" STATUS "}"},
        {"QueryFullDiskScanInfoEx", Service::kScan, 28, "{" HANDLE_PARAM "}", nullptr,
         "{\"DiskInfo\":[],\"Progress\":" PROGRESS ",\"ScanStatus\":" STATUS_EX "}"},
        {"QueryScanSessionFilevirusThreatsEx", Service::kScan, 29, RANGE_PARAMS, nullptr,
         "[{" FILE_THREAT_HEAD
         ",\"ThreatCheckingType\":\"1\",\"ThreatType\":\"3\",\"VirtualFiles\":[{\"FileName\":\"v.exe\","
         "\"FullPath\":\"C:\\\\v.zip>v.exe\",\"Result\":\"4\",\"ThreatCheckingType\":\"0\",\"ThreatName\":\"Trojan.X\","
         "\"ThreatType\":\"2\"}]}]"},
        {"RestoreFilesList", Service::kScan, 30, "{" HANDLE_PARAM "}",
         "{" HANDLE_PARAM ",\"param_2\":{\"FileIndexList\":[]}}", nullptr, "param_2/FileIndexList", "\"1\""},
        {"CreateCloudScanSession", Service::kScan, 31,
         "{\"param_1\":{\"SessionBlock\":" SESSION_BLOCK ",\"TargetID\":\"66052\"}}", nullptr, HANDLE},
        {"SetScanLauchWay", Service::kScan, 32, "{" HANDLE_PARAM ",\"param_2\":{\"Extra\":\"9\",\"LauchWay\":\"2\"}}"},
    };
    return rows;
}

}  // namespace zel::test
