// Scan sessions on the stand-in engine, created through the component runtime as the
// provider creates it: real scans of small trees, pause and resume, stop, close during a
// scan, and a close-all that meets a file counter delivering its total.
#include <gtest/gtest.h>

#include <windows.h>

#include <future>
#include <string>
#include <thread>

#include "session_fixtures.h"

namespace zel::test {
namespace {

class SessionEngineTest : public EngineSessionTest {
protected:
    // A session scanning a folder of that many clean files.
    ScanSessionHandle StartedScanOf(int files) {
        WriteFiles(L"scan", files);
        const ScanSessionHandle handle = Create();
        EXPECT_EQ(Append(handle, kServiceTargetFolder, tree_.Path(L"scan")), 0);
        EXPECT_EQ(manager_.StartScanSession(handle), 0);
        return handle;
    }
};

TEST_F(SessionEngineTest, AScanOfASmallTreeReachesState4WithItsCountedTotal) {
    tree_.Write(L"scan\\a.txt", "clean");
    tree_.Write(L"scan\\sub\\b.txt", "clean");
    tree_.Write(L"scan\\sub\\c.com", dov_test::AntivirusTestString());
    const ScanSessionHandle handle = Create();
    ASSERT_EQ(Append(handle, kServiceTargetFolder, tree_.Path(L"scan")), 0);
    ScanSessionStatus status = Status(handle);
    EXPECT_EQ(status.SessionStatus, Dov::kTaskCreated);
    ASSERT_EQ(manager_.StartScanSession(handle), 0);
    status = WaitUntilFinished(handle);
    EXPECT_EQ(status.FinishedQuantity, 3u);
    EXPECT_EQ(status.FindThread, 1u);
    EXPECT_NE(status.SessionStartTime, 0);

    uint32_t finished = 0;
    manager_.GetQuery(handle.key)->GetFinished(&finished);
    EXPECT_EQ(finished, 1u) << "the status query that saw state 4 marked the session finished";
    CounterOf(manager_, handle.key)->WaitUntilDone();
    ScanProgressInfo progress;
    ASSERT_EQ(manager_.GetQueryEx(handle.key)->QueryProgress(&progress), 0);
    EXPECT_EQ(progress.DataProgress, 100u) << "the counted total (3) is the scale";
    ASSERT_EQ(manager_.CloseScanSession(handle), 0);
    EXPECT_EQ(OpenEngineTasks(), 0);
}

TEST_F(SessionEngineTest, ACloudSessionGetsTheCloudsVerdicts) {
    tree_.Write(L"scan\\black.exe", std::string(dov_test::kCloudBlackMarker) + "\n");
    for (const uint32_t type : {kPlainSessionType, kServiceTargetFolder}) {
        const ScanSessionHandle handle = Create(type);
        ASSERT_EQ(Append(handle, kServiceTargetFolder, tree_.Path(L"scan")), 0);
        ASSERT_EQ(manager_.StartScanSession(handle), 0);
        ScanSessionStatus status = WaitUntilFinished(handle);
        EXPECT_EQ(status.FoundedThreatsQuantity[1], type == kPlainSessionType ? 0u : 1u) << type;
        ASSERT_EQ(manager_.CloseScanSession(handle), 0);
    }
}

TEST_F(SessionEngineTest, APausedScanResumesToItsEnd) {
    const ScanSessionHandle handle = StartedScanOf(1500);
    ASSERT_EQ(manager_.PauseScanSession(handle), 0) << "the scan ended before the pause";
    const ScanSessionStatus paused = Status(handle);
    EXPECT_EQ(paused.SessionStatus, Dov::kTaskPaused);
    EXPECT_EQ(Status(handle).FinishedQuantity, paused.FinishedQuantity) << "nothing is scanned while paused";
    ASSERT_EQ(manager_.ResumeScanSession(handle), 0);
    EXPECT_EQ(WaitUntilFinished(handle).FinishedQuantity, 1500u);
}

TEST_F(SessionEngineTest, AStoppedScanEndsAndItsCounterIsGone) {
    const ScanSessionHandle handle = StartedScanOf(500);
    ASSERT_EQ(manager_.StopScanSession(handle), 0);
    EXPECT_EQ(CounterOf(manager_, handle.key), nullptr) << "the counter is stopped and gone";
    WaitUntilFinished(handle);
    EXPECT_EQ(manager_.StopScanSession(handle), 0) << "stopping an ended task again";
}

TEST_F(SessionEngineTest, ASessionClosedDuringItsScanLeavesNoTask) {
    const ScanSessionHandle handle = StartedScanOf(500);
    ASSERT_EQ(manager_.CloseScanSession(handle), 0);
    EXPECT_EQ(OpenEngineTasks(), 0);
    EXPECT_EQ(manager_.CloseScanSession(handle), kServiceFailed);
    Status(handle, kServiceFailed);
    EXPECT_EQ(manager_.StartScanSession(handle), kServiceFailed);
}

TEST_F(SessionEngineTest, ASessionNeverStartedClosesWithoutWaitingForItsCounter) {
    const ScanSessionHandle handle = Create();
    ASSERT_EQ(Append(handle, kServiceTargetFolder, tree_.Root()), 0);
    ASSERT_EQ(manager_.CloseScanSession(handle), 0);
}

// A walk that has decided to deliver its total while close-all runs: the counter thread
// asks for the session's callback while close-all waits for the counter. Neither may
// wait for the other.
TEST_F(SessionEngineTest, CloseAllMeetsAWalkThatFinishesMeanwhile) {
    tree_.Write(L"scan\\a.txt", "clean");
    const ScanSessionHandle handle = Create();
    ASSERT_EQ(Append(handle, kServiceTargetFolder, tree_.Path(L"scan")), 0);
    UniqueHandle walkDone(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    BeforeDelivery holdDelivery(*CounterOf(manager_, handle.key), [&](ScanFileCounter& counter) {
        SetEvent(walkDone.get());
        // Go on once close-all has come to the counters: it has stopped this one and
        // waits for it (no event exists for the stop flag: it is polled).
        for (int i = 0; i < 30000 && !counter.IsStopped(); ++i) Sleep(1);
    });
    ASSERT_EQ(manager_.StartScanSession(handle), 0);
    ASSERT_EQ(WaitForSingleObject(walkDone.get(), 30000), WAIT_OBJECT_0);
    std::packaged_task<void()> closeAll([&] { manager_.CloseAllSessions(); });
    std::future<void> closed = closeAll.get_future();
    std::thread closer(std::move(closeAll));
    if (closed.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "close-all and the counter thread wait for each other";
        closer.detach();
        TerminateProcess(GetCurrentProcess(), 1);
    }
    closer.join();
    EXPECT_EQ(SessionCount(manager_), 0u);
    EXPECT_EQ(OpenEngineTasks(), 0);
}

}  // namespace
}  // namespace zel::test
