// The session manager's engine-settings operations with real sessions: the update pair
// against session creation, the last-scan time of a start, and the full-disk preparation
// of an appended full-disk target.
#include <gtest/gtest.h>

#include "scan/decimal_text.h"
#include "scan/engine_versions.h"
#include "scan/scan_session_manager.h"
#include "settings_fixture.h"
#include "scan_access_for_testing.h"

namespace zel::test {
namespace {

class SessionManagerSettingsTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // The base setup runs first, and only then is the manager bound to the platform of the
        // settings engine. It is not bound through the component runtime.
        ASSERT_EQ(manager_.InitOnPlatform(engine_.Platform()), 0);
    }
    // Only Uninit is called here, and its answer is not checked. A test that leaves a session open
    // therefore still tears down.
    void TearDown() override { manager_.Uninit(); }

    // Passes a pointer to a null token, where the session fixtures pass no pointer at all. The
    // default block, the FALSE flag and the plain session type are fixed for every session of this
    // fixture.
    HRESULT Create(ScanSessionHandle& handle) {
        HANDLE token = nullptr;
        return manager_.CreateScanSession(ScanSessionBlock{}, &token, FALSE, kPlainSessionType, &handle);
    }

    ScanSessionManager manager_{ClientKeyTable{}};
};

// An update and a session exclude each other in both directions. While the update runs, creation
// answers kServiceFailed and no session is counted. Once a session exists, starting an update is
// refused.
TEST_F(SessionManagerSettingsTest, NoSessionIsCreatedWhileAnUpdateRunsAndNoUpdateStartsBesideASession) {
    ASSERT_EQ(manager_.StartUpdateEngine(), 0);
    ScanSessionHandle handle;
    EXPECT_EQ(Create(handle), kServiceFailed);
    EXPECT_EQ(SessionCount(manager_), 0u);
    ASSERT_EQ(manager_.EndUpdateEngine(), 0);
    ASSERT_EQ(Create(handle), 0);
    EXPECT_EQ(manager_.StartUpdateEngine(), kServiceFailed);
    // Ending the update fails for as long as the session is open. Once the session is closed, the
    // same end answers 0.
    EXPECT_EQ(manager_.EndUpdateEngine(), kServiceFailed) << "the refusal";
    EXPECT_EQ(manager_.EndUpdateEngine(), kServiceFailed) << "a session exists";
    ASSERT_EQ(manager_.CloseScanSession(handle), 0);
    EXPECT_EQ(manager_.EndUpdateEngine(), 0);
}

TEST_F(SessionManagerSettingsTest, AStartStoresTheLastScanTimeAndAFullDiskTargetTheFullDiskTime) {
    ScanSessionHandle handle;
    ASSERT_EQ(Create(handle), 0);
    const int64_t before = CurrentUnixTime();
    // Appending this target with an empty name writes the full-disk time into the settings. The
    // test only starts the clock before the append, so the stored time must be at or after before.
    ASSERT_EQ(manager_.AppendScanSessionTarget(handle, {0x10204, L"", 1}), 0);
    const std::wstring stored = Stored(kUnscoped, L"zel.progress.fulldisk.time");
    int64_t fullDisk = 0;
    // The stored value is decimal text. If it does not parse, the failure prints the raw text.
    ASSERT_TRUE(ReadDecimalInt64(stored, fullDisk)) << testing::PrintToString(stored);
    EXPECT_GE(fullDisk, before);
    ASSERT_EQ(manager_.SetProgressOption({1, 0}), 0);

    ASSERT_EQ(manager_.CloseScanSession(handle), 0);

    // A start of a session over a folder of the test (not the whole disk).
    ASSERT_EQ(Create(handle), 0);
    ASSERT_EQ(manager_.AppendScanSessionTarget(handle, {0x10003, tree_.Folder(L"empty"), 1}), 0);
    // The 77 makes the answer visible: reading 0 shows that the query wrote the value. Nothing has
    // been started yet, because the first session was closed without a start.
    int64_t lastScan = 77;
    ASSERT_EQ(manager_.QueryLastScanTime(&lastScan), 0);
    EXPECT_EQ(lastScan, 0);
    ASSERT_EQ(manager_.StartScanSession(handle), 0);
    // The start alone stores the last-scan time, so stopping right away is enough. The time then
    // read is at or after before.
    ASSERT_EQ(manager_.StopScanSession(handle), 0);
    ASSERT_EQ(manager_.QueryLastScanTime(&lastScan), 0);
    EXPECT_GE(lastScan, before);
    ASSERT_EQ(manager_.CloseScanSession(handle), 0);
}

// Each setting is written and read back through the manager. Asking with a null out-pointer
// answers kServiceFailed and is not treated as a read.
TEST_F(SessionManagerSettingsTest, OptionsFiltersAndVersionsReachTheEngine) {
    ScanSessionOption option;
    option.DeleteOnCleanFail = true;
    ASSERT_EQ(manager_.SetFileEngineOption({1}, option), 0);
    ScanSessionOption read;
    ASSERT_EQ(manager_.QueryFileEngineOption({1}, &read), 0);
    EXPECT_TRUE(read.DeleteOnCleanFail);
    GlobalFilter filter;
    filter.EnabledFilterFileExt = true;
    filter.FilterFileExtList = {L"log"};
    ASSERT_EQ(manager_.SetGlobalFilter(filter), 0);
    GlobalFilter stored;
    ASSERT_EQ(manager_.QueryGlobalFilter(&stored), 0);
    EXPECT_EQ(stored.FilterFileExtList, WStringArray{L"log"});
    EngineVersionInfoArray engines;
    ASSERT_EQ(manager_.QueryDovEngineInfo(&engines), 0);
    EXPECT_EQ(engines.at(0).HighVersion, 20261215u);
    SignVersionInfoArray signs;
    ASSERT_EQ(manager_.QueryDovSignInfo(&signs), 0);
    EXPECT_EQ(signs.at(0).HighVersion, 2026121501u) << "no signature file beside a test";
    EXPECT_EQ(manager_.QueryFileEngineOption({1}, nullptr), kServiceFailed);
    EXPECT_EQ(manager_.QueryGlobalFilter(nullptr), kServiceFailed);
}

}  // namespace
}  // namespace zel::test
