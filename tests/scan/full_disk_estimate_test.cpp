// The full-disk preparation: drive roots, used bytes, and the file count estimated from
// the last full-disk target; the progress settings that govern it.
#include <gtest/gtest.h>

#include <vector>

#include "scan/engine_versions.h"
#include "scan/full_disk_estimate.h"
#include "base/result_codes.h"
#include "settings_fixture.h"

namespace zel::test {
namespace {

// A session's query view that records what the preparation hands it.
class RecordingSession final : public IZelScanQueryEx {
public:
    // Interface lookups fail and reference counts stay fixed at 1, so Release never frees this
    // object, which lives on the test's stack.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryStatus(ScanSessionStatus*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryFilevirusThreats(uint32_t, uint32_t, FileVirusThreatInfoArray*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetScanningPhase(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetThreat(uint32_t, Dov::IDovScanObject**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryThreatProcessResult(const ULongArray&, ThreatProcessResultArray*) override {
        return E_NOTIMPL;
    }
    uint32_t STDMETHODCALLTYPE GetNeedReboot() override { return 0; }
    HRESULT STDMETHODCALLTYPE MarkStartTime() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkEndTime() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProcessedCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFinished(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFinished(uint32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAutoClean(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetThreatCount(uint32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ResetSession() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TakeScannedObjectNames(std::wstring*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryStatusEx(ScanSessionStatusEx*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryFilevirusThreatsEx(uint32_t, uint32_t, FileVirusThreatInfoExArray*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RestoreFiles(const UIntArray&, HANDLE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryProgress(ScanProgressInfo*) override { return E_NOTIMPL; }
    // Each recorded setter names itself, with its value where the test checks one, so the call
    // order and the values compare as one list.
    HRESULT STDMETHODCALLTYPE SetSampleSize(uint32_t size) override { return Record(L"sample " + std::to_wstring(size)); }
    HRESULT STDMETHODCALLTYPE SetUsedBytes(uint64_t bytes) override {
        usedBytes = bytes;
        return Record(L"used bytes");
    }
    HRESULT STDMETHODCALLTYPE SetScanType(uint32_t type) override { return Record(L"type " + std::to_wstring(type)); }
    HRESULT STDMETHODCALLTYPE SetEstimatedFileCount(uint32_t count) override {
        return Record(L"estimate " + std::to_wstring(count));
    }
    HRESULT STDMETHODCALLTYPE QueryScannedObjectItems(ScannedObjectItemArray*) override { return E_NOTIMPL; }
    // The roots and the byte count are kept apart from the call list so the test can compare them
    // with what the preparation left in its own state.
    HRESULT STDMETHODCALLTYPE SetDriveList(const WStringArray& roots) override {
        driveRoots = roots;
        return Record(L"drives");
    }
    HRESULT STDMETHODCALLTYPE QueryProcessResultInfo(ProcessResultInfo*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTotalFileCount(uint64_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetClassificationOption(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLaunchWay(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStoppedByUser(uint32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FinishStatistics() override { return E_NOTIMPL; }

    std::vector<std::wstring> calls;
    uint64_t usedBytes = 0;
    WStringArray driveRoots;

private:
    // Returns 0, so every recorded setter reports success to the preparation.
    HRESULT Record(std::wstring call) {
        calls.push_back(std::move(call));
        return 0;
    }
};

class FullDiskEstimateTest : public SettingsTest {
protected:
    // Each call builds a new estimate over the same state_, which outlives it, so the tests read
    // every effect back from state_.
    FullDiskEstimate Estimate() { return FullDiskEstimate(engine_.Platform(), state_); }
    FullDiskState state_;
};

// The count is kept while now minus last is at most updateDays times 3600. With 7 days the limit
// is 25200 seconds, so an age of 25200 keeps 42 and an age of 25201 gives 0. 1193046 times 3600 is
// 4294965600, just under 2 to the 32nd, so that exact age still keeps the count.
TEST(FullDiskEstimateRule, TheSavedCountHoldsForUpdateDaysTimes3600Seconds) {
    const int64_t now = 1800000000;
    const struct {
        uint32_t updateDays;
        int64_t last;
        uint32_t estimate;
    } rows[] = {
        {7, now - 2 * 3600, 42},
        {7, now - 7 * 3600, 42},
        {7, now - 7 * 3600 - 1, 0},
        {7, now - 8 * 3600, 0},
        {7, 0, 0},                // never stored: the whole time since 1970
        {7, now + 3600, 42},      // a time in the future is never too old
        {1193046, now - 4294965600LL, 42},
        {1193047, now - 2000, 0},  // the product passes 32 bits and wraps to 1904 seconds
    };
    for (const auto& row : rows) {
        EXPECT_EQ(EstimatedFileCount(row.updateDays, now, row.last, 42), row.estimate)
            << row.updateDays << " " << now - row.last;
    }
}

TEST_F(FullDiskEstimateTest, ATargetSoonAfterThePreviousOneGetsTheSavedCount) {
    // With the default of 7 update days the limit is 25200 seconds, so an age of two hours keeps
    // the saved 42 and an age of eight hours gives 0.
    const struct {
        int64_t age;
        uint32_t estimate;
    } rows[] = {{2 * 3600, 42}, {8 * 3600, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.age);
        // Taken before the store and the preparation, so the new full-disk time must be at least
        // this.
        const int64_t before = CurrentUnixTime();
        Store(kUnscoped, L"zel.progress.fulldisk.time", std::to_wstring(before - row.age).c_str());
        Store(kUnscoped, L"zel.progress.file.count", L"42");
        // The 0 keeps the current update days, and 4096 becomes the sample size, which the session
        // receives last.
        ASSERT_EQ(Estimate().SetProgressOption({0, 4096}), 0);
        RecordingSession session;
        Estimate().Prepare(&session);
        EXPECT_EQ(session.calls, (std::vector<std::wstring>{L"used bytes", L"drives",
                                                            L"estimate " + std::to_wstring(row.estimate),
                                                            L"type 131073", L"sample 4096"}));
        EXPECT_FALSE(session.driveRoots.empty());
        EXPECT_EQ(session.driveRoots, state_.driveRoots);
        EXPECT_GT(session.usedBytes, 0u);
        EXPECT_EQ(session.usedBytes, state_.usedBytes);
        // The saved count is read even when it is too old to hand on, so the state holds 42 in
        // both rows.
        EXPECT_EQ(state_.savedFileCount, 42u);
        // The append itself is the new full-disk time, stored for the next process.
        EXPECT_GE(state_.lastFullDiskTime, before);
        // A second engine reading the stored setting shows that the time was written out, not only
        // kept in state_.
        const auto second = SecondEngine();
        EXPECT_EQ(Stored(second->Config(), kUnscoped, L"zel.progress.fulldisk.time"),
                  std::to_wstring(state_.lastFullDiskTime));
    }
}

TEST_F(FullDiskEstimateTest, UnreadableOrMissingSavedValuesReadAsZero) {
    // Nonzero values are set first so the test can see the failed reads reset them to 0.
    state_.savedFileCount = 9;
    state_.lastFullDiskTime = 9;
    EXPECT_EQ(Estimate().ReadSavedFileCount(), 0) << "never stored";
    EXPECT_EQ(Estimate().ReadFullDiskScanTime(), 0);
    EXPECT_EQ(state_.savedFileCount, 0u);
    EXPECT_EQ(state_.lastFullDiskTime, 0);
    // 4294967296 is 2 to the 32nd, one past the largest uint32, so reading the count fails.
    Store(kUnscoped, L"zel.progress.file.count", L"4294967296");
    // A negative time still parses: the read answers 0 and the state keeps -1.
    Store(kUnscoped, L"zel.progress.fulldisk.time", L"-1");
    EXPECT_EQ(Estimate().ReadSavedFileCount(), kServiceFailed);
    EXPECT_EQ(Estimate().ReadFullDiskScanTime(), 0);
    EXPECT_EQ(state_.lastFullDiskTime, -1);
    // 2 to the 63rd is one past the largest int64, so the read fails and resets the time in state_
    // to 0.
    Store(kUnscoped, L"zel.progress.fulldisk.time", L"9223372036854775808");
    EXPECT_EQ(Estimate().ReadFullDiskScanTime(), kServiceFailed);
    EXPECT_EQ(state_.lastFullDiskTime, 0);
    // The preparation goes on with 0.
    RecordingSession session;
    Estimate().Prepare(&session);
    // The preparation still makes all its calls in order, and the third one, the estimate, is 0.
    EXPECT_EQ(session.calls[2], L"estimate 0");
    FullDiskState other;
    // Without a platform, reading the saved count and writing the time both fail with
    // kServiceFailed, yet Prepare with no session still fills the drive roots of its own state.
    FullDiskEstimate unstarted(nullptr, other);
    EXPECT_EQ(unstarted.ReadSavedFileCount(), kServiceFailed);
    EXPECT_EQ(unstarted.WriteFullDiskScanTime(), kServiceFailed);
    unstarted.Prepare(nullptr);
    EXPECT_FALSE(other.driveRoots.empty());
}

TEST_F(FullDiskEstimateTest, AProgressSettingOfZeroKeepsTheCurrentValue) {
    EXPECT_EQ(state_.updateDays, 7u);
    EXPECT_EQ(state_.sampleSize, 0u);
    // Each zero field leaves its value alone: the first call sets only the days, the second only
    // the sample size, and the call with two zeros changes nothing.
    ASSERT_EQ(Estimate().SetProgressOption({3, 0}), 0);
    ASSERT_EQ(Estimate().SetProgressOption({0, 500}), 0);
    ASSERT_EQ(Estimate().SetProgressOption({0, 0}), 0);
    EXPECT_EQ(state_.updateDays, 3u);
    EXPECT_EQ(state_.sampleSize, 500u);
    // The largest value is taken as it is, with no upper limit.
    ASSERT_EQ(Estimate().SetProgressOption({0xFFFFFFFF, 0xFFFFFFFF}), 0);
    EXPECT_EQ(state_.updateDays, 0xFFFFFFFFu);
}

// An empty root and an unknown volume both give 0; the C: drive is expected to hold some data.
TEST(UsedBytes, AnEmptyOrUnknownRootHasNone) {
    EXPECT_EQ(GetUsedBytesOfDrive(L""), 0u);
    EXPECT_EQ(GetUsedBytesOfDrive(L"\\\\?\\NoSuchVolume\\"), 0u);
    EXPECT_GT(GetUsedBytesOfDrive(L"C:\\"), 0u);
}

}  // namespace
}  // namespace zel::test
