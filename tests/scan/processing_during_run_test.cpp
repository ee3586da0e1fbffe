// Requests on a session while its processing run is in progress: the queries answer
// at once, and a close waits for the run to end and then closes.
#include <atomic>
#include <thread>

#include "processing_fixture.h"
#include "scan_access_for_testing.h"

namespace zel::test {
namespace {

constexpr DWORD kGenerousWait = 60000;

TEST_F(ProcessingTest, CloseStatusAndThreatQueriesDuringAProcessingRun) {
    tree_.Write(L"scan\\a.com", dov_test::AntivirusTestString());
    tree_.Write(L"scan\\b.com", dov_test::AntivirusTestString());
    const ScanSessionHandle session = ScanFolder(L"scan");

    // The run stops inside its unlimited wait for the task, holding the process lock.
    tasks_->HoldUnlimitedWaits();
    std::atomic<HRESULT> processed{-1};
    std::thread run([&] { processed = Process(session, 1); });
    ASSERT_EQ(WaitForSingleObject(tasks_->WaitEntered(), kGenerousWait), WAIT_OBJECT_0);

    ScanSessionStatus status;
    EXPECT_EQ(manager_.QueryScanSessionStatus(session, &status), 0);
    FileVirusThreatInfoArray threats;
    EXPECT_EQ(manager_.QueryScanSessionFilevirusThreats(session, {0, 10}, &threats), 0);
    EXPECT_EQ(threats.size(), 2u);
    ThreatProcessQuery query;
    query.QueryProcess = 1;
    query.ThreatList = {0, 1};
    ThreatProcessResultArray results;
    EXPECT_EQ(manager_.QueryScanSessionThreatProcessResult(session, query, &results), 0);
    EXPECT_EQ(results.size(), 2u);
    ScanProgressInfo progress;
    EXPECT_EQ(manager_.QueryProgressInfo(session, &progress), 0);

    // The close stops the task and then waits for the process lock.
    std::atomic<bool> closeReturned{false};
    std::atomic<HRESULT> closed{-1};
    std::thread close([&] {
        closed = manager_.CloseScanSession(session);
        closeReturned = true;
    });
    for (int i = 0; i < 6000 && tasks_->BoundedWaitsDone() == 0; ++i) Sleep(10);
    EXPECT_EQ(tasks_->BoundedWaitsDone(), 1);
    EXPECT_FALSE(closeReturned);
    EXPECT_EQ(SessionCount(manager_), 1u);

    tasks_->ReleaseWaits();
    run.join();
    close.join();
    EXPECT_EQ(processed, 0);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(SessionCount(manager_), 0u);
    EXPECT_EQ(manager_.QueryScanSessionStatus(session, &status), 3);
}

}  // namespace
}  // namespace zel::test
