// Every record and list written at "result", printed, parsed and read back is equal to
// what was written.
#include <gtest/gtest.h>

#include "record_equality.h"
#include "sample_records.h"
#include "wire/engine_binders.h"
#include "wire/processing_binders.h"
#include "wire/status_binders.h"
#include "wire/threat_binders.h"
#include "wire_documents.h"

namespace zel {
namespace {

// An empty fixture. TYPED_TEST_SUITE runs each test once for every type in WireTypes, records and
// lists alike.
template <class T>
class RecordRoundTrip : public ::testing::Test {};

using WireTypes = ::testing::Types<
    ThreatProcessRequest, ThreatProcessQuery, ThreatProcessResult, ThreatProcessResultArray,
    RestoreFileList, ULongArray, UIntArray, CodeArray,
    ScanSessionBlock, ScanSessionHandle, ScanTarget, ScanSignLib, CloudScanSessionBlock,
    ScanSessionOption, FileEngineType, ProgressOption, ScanLaunchWay, ThreatQueryRange, EventValue,
    ScanSessionStatus, ScanSessionStatusEx, ScanProgressInfo, ProcessResultInfo, ScanPathsInfo,
    ScannedObjectItem, ScannedObjectItemArray, FullDiskScanInfo, FullDiskScanInfoEx,
    VirtualFileResult, VirtualFileResultEx, VirtualFileResultArray, VirtualFileResultExArray,
    FileVirusThreatInfo, FileVirusThreatInfoEx, AffectedRegEntry, AffectedProcess,
    AffectedRegEntryArray, AffectedProcessArray, MalwareThreatInfo, SysrepThreat,
    FileVirusThreatInfoArray, FileVirusThreatInfoExArray, MalwareThreatInfoArray, SysrepThreatArray,
    EngineVersionInfo, SignVersionInfo, EngineVersionInfoArray, SignVersionInfoArray, GlobalFilter>;
TYPED_TEST_SUITE(RecordRoundTrip, WireTypes);

TYPED_TEST(RecordRoundTrip, ReadsBackWhatWasWritten) {
    const TypeParam written = Sample<TypeParam>();
    const std::string text = WriteResultCompact(written);

    JsonArchive archive;
    ASSERT_EQ(archive.Load(text.c_str()), 0) << text;
    TypeParam read{};
    ASSERT_EQ(archive.ReadAt("result", &read), 0) << text;
    EXPECT_TRUE(read == written) << text;
}

// Reading into a record that already holds values replaces every bound member, lists
// included.
TYPED_TEST(RecordRoundTrip, ReadingReplacesEarlierContent) {
    // An all-default record is written and read into a sample-filled one. Any bound member the
    // reader merges into, rather than replaces, would keep sample content and fail the comparison;
    // for a list, that means elements appended instead of replacing.
    const std::string text = WriteResultCompact(TypeParam{});
    TypeParam read = Sample<TypeParam>();
    JsonArchive archive;
    ASSERT_EQ(archive.Load(text.c_str()), 0);
    ASSERT_EQ(archive.ReadAt("result", &read), 0) << text;
    TypeParam expected{};
    // These members are compared by operator== but never written, so after the read they still
    // hold the sample value. Copying that value into expected takes them out of the comparison. if
    // constexpr is used because other types have no such members.
    if constexpr (std::is_same_v<TypeParam, VirtualFileResult>) {
        expected.FullPath = read.FullPath;  // not on the wire: left as it was
    }
    if constexpr (std::is_same_v<TypeParam, SysrepThreat>) {
        expected.Reserved = read.Reserved;
    }
    EXPECT_TRUE(read == expected) << text;
}

}  // namespace
}  // namespace zel
