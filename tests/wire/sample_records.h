// One filled value of every wire record and list, with values that show signedness,
// 64-bit range and non-ASCII text on the wire.
#pragma once

#include "service/engine_records.h"
#include "service/processing_records.h"
#include "service/session_records.h"
#include "service/status_records.h"
#include "service/threat_records.h"

namespace zel {

// Every byte of this GUID is nonzero and distinct, so a round trip that swapped, dropped or
// reordered any part of it would compare unequal.
constexpr GUID kSampleGuid = {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
// Data1 is all ones, the largest 32-bit value, so it must travel as unsigned; Data2 and the
// trailing bytes begin with zero, so leading zero bytes must survive too.
constexpr GUID kOtherGuid = {0xFFFFFFFF, 0x0001, 0xA000, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

// This is declared but never defined, so a type with no specialization below fails at link time
// instead of giving a default-built value.
template <class T>
T Sample();

// The -1 shows a negative signed field. 0x80000000u is 2147483648, with only the high bit set. The
// list holds 0, the 32-bit maximum 4294967295 and a repeated 7, so sign handling, full unsigned
// range and duplicate entries all show on the wire.
template <> inline ThreatProcessRequest Sample() { return {-1, 0x80000000u, {0, 4294967295ul, 7, 7}}; }
template <> inline ThreatProcessQuery Sample() { return {1, {3, 1, 2}}; }
template <> inline ThreatProcessResult Sample() {
    return {2, kStatusCleanFailed, {kStatusEngineRefused, kStatusRestored}};
}
// The second element carries an empty inner list, so an array whose members differ in list length
// is covered.
template <> inline ThreatProcessResultArray Sample() {
    return {Sample<ThreatProcessResult>(), {5, kStatusNotProcessed, {}}};
}
template <> inline RestoreFileList Sample() { return {{9, 0, 4294967295u}}; }
template <> inline ULongArray Sample() { return {1, 4294967295ul}; }
template <> inline UIntArray Sample() { return {0, 2147483648u}; }
template <> inline CodeArray Sample() { return {kStatusUnknownFailure, kStatusTrusted}; }

template <> inline ScanSessionBlock Sample() { return {kSampleGuid, 0xFFFFFFFFul, 0x80000001u}; }
template <> inline ScanSessionHandle Sample() { return {kSampleGuid, kOtherGuid}; }
// The path mixes Cyrillic, CJK and U+1F600, which lies outside the Basic Multilingual Plane and so
// needs a surrogate pair where wchar_t is 16 bits; the last field is the 32-bit maximum.
template <> inline ScanTarget Sample() { return {0x10204, L"C:\\Dir\\файл 文件 \U0001F600.exe", 4294967295ul}; }
template <> inline ScanSignLib Sample() { return {kOtherGuid, 3, 4294967295u}; }
template <> inline CloudScanSessionBlock Sample() { return {Sample<ScanSessionBlock>(), 0xFFFFFFFFul}; }
template <> inline ScanSessionOption Sample() { return {true, false, true, false, true}; }
template <> inline FileEngineType Sample() { return {2}; }
template <> inline ProgressOption Sample() { return {7, 4000000000ul}; }
template <> inline ScanLaunchWay Sample() { return {2, 3}; }
template <> inline ThreatQueryRange Sample() { return {10, 4294967295ul}; }
// This is written as -2147483647L - 1 because the literal 2147483648 does not fit a 32-bit long,
// so negating it would give a wider type; the result is the smallest 32-bit value.
template <> inline EventValue Sample() { return {-2147483647L - 1}; }

// The status pairs include {-5, 4294967295u} for sign and range. The 64-bit field holds
// 9223372036854775807, the largest signed 64-bit value, and casting 0xE0E70004 to int yields a
// negative code.
template <> inline ScanSessionStatus Sample() {
    return {Sample<ScanTarget>(), 4, 0, 123456, 3, 2, {{0, 0}, {1, 3}, {2, 0}, {-5, 4294967295u}},
            1700000000, -1, 9223372036854775807LL, static_cast<int>(0xE0E70004)};
}
template <> inline ScanSessionStatusEx Sample() {
    return {Sample<ScanTarget>(), 5, 1, 2, 3, 4, {{1, 1}}, 1700000000ul, 0, 4294967295ul, 1,
            static_cast<int>(0x80000000u)};
}
template <> inline ScanProgressInfo Sample() { return {60059, 0xFFFFFFFFul, 99, 20000}; }
template <> inline ProcessResultInfo Sample() { return {1, 2, 3, 4, 4294967295ul}; }
// The line feed, the double quotes and the backslashes all need escaping in JSON text, so this one
// value checks the writer's and the reader's escapes together.
template <> inline ScanPathsInfo Sample() { return {L"C:\\a.exe\nD:\\b \"quoted\"\\c.dll"}; }
template <> inline ScannedObjectItem Sample() { return {L"C", 100, 2, kDriveScanning}; }
template <> inline ScannedObjectItemArray Sample() {
    return {Sample<ScannedObjectItem>(), {L"D", 0, 0, kDriveDone}};
}
template <> inline FullDiskScanInfo Sample() {
    return {Sample<ScanSessionStatus>(), Sample<ScanProgressInfo>(), Sample<ScannedObjectItemArray>()};
}
template <> inline FullDiskScanInfoEx Sample() {
    return {Sample<ScanSessionStatusEx>(), Sample<ScanProgressInfo>(), Sample<ScannedObjectItemArray>()};
}

template <> inline VirtualFileResultEx Sample() {
    return {L"inner.exe", L"C:\\a.zip>>inner.exe", L"Trojan.Test", kStatusQuarantineFailed, 0x80000000ul, 1};
}
// The plain file record carries no FullPath, so a round trip keeps it empty.
template <> inline VirtualFileResult Sample() { return {L"inner.exe", L"", L"Worm.\u00C9", kStatusDeleted}; }
template <> inline VirtualFileResultArray Sample() { return {Sample<VirtualFileResult>(), {}}; }
template <> inline VirtualFileResultExArray Sample() { return {Sample<VirtualFileResultEx>(), {}}; }
template <> inline FileVirusThreatInfo Sample() {
    return {0, 77, true, L"C:\\a.zip", L"Trojan.Test", kStatusUnknownFailure,
            static_cast<int>(0xE0E60001), Sample<VirtualFileResultArray>()};
}
template <> inline FileVirusThreatInfoEx Sample() {
    return {4294967295ul, 0, false, L"C:\\b.exe", L"", kStatusRestored, -1,
            Sample<VirtualFileResultExArray>(), 12, 1};
}
template <> inline AffectedRegEntry Sample() { return {L"HKLM\\Software\\X", L"Run"}; }
template <> inline AffectedProcess Sample() { return {4294967295ul, L"C:\\p.exe"}; }
template <> inline AffectedRegEntryArray Sample() { return {Sample<AffectedRegEntry>()}; }
template <> inline AffectedProcessArray Sample() { return {Sample<AffectedProcess>(), {}}; }
// The first file list holds two entries and the next one is empty; 0x80004005 cast to int gives
// the negative value -2147467259.
template <> inline MalwareThreatInfo Sample() {
    return {1, 2, Sample<AffectedRegEntryArray>(), {L"f1", L"f2"}, {}, Sample<AffectedProcessArray>(),
            kStatusQuarantined, static_cast<int>(0x80004005)};
}
template <> inline SysrepThreat Sample() { return {0, 4294967295ul}; }
template <> inline FileVirusThreatInfoArray Sample() { return {Sample<FileVirusThreatInfo>(), {}}; }
template <> inline FileVirusThreatInfoExArray Sample() { return {Sample<FileVirusThreatInfoEx>()}; }
template <> inline MalwareThreatInfoArray Sample() { return {Sample<MalwareThreatInfo>()}; }
template <> inline SysrepThreatArray Sample() { return {Sample<SysrepThreat>(), {0, 1}}; }

template <> inline EngineVersionInfo Sample() { return {0, 20231215, 20231215}; }
template <> inline SignVersionInfo Sample() { return {4294967295u, 1, 0}; }
template <> inline EngineVersionInfoArray Sample() { return {Sample<EngineVersionInfo>()}; }
template <> inline SignVersionInfoArray Sample() { return {Sample<SignVersionInfo>(), {}}; }
// The first list pairs an ASCII string with a non-ASCII one, and the booleans alternate, so a
// swapped field would show.
template <> inline GlobalFilter Sample() { return {true, false, true, 1024, {L".txt", L".日志"}, {L"C:\\Trusted"}}; }

}  // namespace zel
