// A processing run on the real engine: what it hands to the task, the outcomes and the
// event log it leaves, how it answers engine failures, that it ends on every state of a
// task that no longer runs, and the session queries that forward to the callback.
#include <algorithm>
#include <functional>

#include "support/engine_kit/test_tree.h"
#include "processing_fixture.h"

namespace zel::test {
namespace {

using engine_kit::FileExists;
using engine_kit::MakeZip;
using engine_kit::ReadAll;

// This is matched whole against the event-log messages in the test of a run that ends before its
// start returns.
constexpr const char* kTextFound = "\xE5\x8F\x91\xE7\x8E\xB0\xE7\x97\x85\xE6\xAF\x92";  // "发现病毒"

// Counts the messages equal to the whole text, not those that merely contain it.
size_t CountOf(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

// Four files give three threats. The test-string file is deleted, and the cleanable file keeps
// only the text after its marker line. The archive is removed whole, and its one infected member
// is reported in ResultExt.
TEST_F(ProcessingTest, EveryThreatIsActedOnAndItsOutcomeRecorded) {
    const std::string eicar = dov_test::AntivirusTestString();
    tree_.Write(L"scan\\clean.txt", "hello");
    const std::wstring deleted = tree_.Write(L"scan\\eicar.com", eicar);
    const std::wstring cleaned = tree_.Write(L"scan\\cleanable.txt", std::string(dov_test::kCleanableMarker) + "\nrest");
    const std::wstring zip = tree_.Write(L"scan\\pack.zip", MakeZip({{"m1.txt", eicar}, {"m2.txt", "clean"}}));
    const ScanSessionHandle session = ScanFolder(L"scan");
    const unsigned long deletedIndex = IndexOf(session, deleted);
    const unsigned long cleanedIndex = IndexOf(session, cleaned);
    const unsigned long zipIndex = IndexOf(session, zip);
    ProcessResultInfo before;
    ASSERT_EQ(manager_.QueryProcessResultInfo(session, &before), 0);
    EXPECT_EQ(before.Processed, 0u);
    // Taken after the scan, so it covers the found-threat records; the run must add exactly one
    // record for each threat handled, three in all.
    const size_t foundRecords = LogMessages().size();

    EXPECT_EQ(Process(session, 1), 0);
    EXPECT_FALSE(FileExists(deleted));
    EXPECT_EQ(ReadAll(cleaned), "rest");
    EXPECT_FALSE(FileExists(zip));
    EXPECT_EQ(OutcomeOf(session, deletedIndex).Result, kStatusDeleted);
    EXPECT_EQ(OutcomeOf(session, cleanedIndex).Result, kStatusCleaned);
    const ThreatProcessResult archive = OutcomeOf(session, zipIndex);
    EXPECT_EQ(archive.Result, kStatusDeleted);
    EXPECT_EQ(archive.ResultExt, (CodeArray{kStatusDeleted}));  // its one infected member
    ProcessResultInfo after;
    ASSERT_EQ(manager_.QueryProcessResultInfo(session, &after), 0);
    // Processed rises from 0 to 3, one for each threat acted on.
    EXPECT_EQ(after.Processed, 3u);
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(log.size(), foundRecords + 3);
    EXPECT_EQ(CountOf(log, kTextHandling), 3u);

    // Threats the engine has acted on are not handed over again.
    EXPECT_EQ(Process(session, 1), 0);
    // The count stays at 3 and no record is added, so the second run handed nothing to the engine.
    ASSERT_EQ(manager_.QueryProcessResultInfo(session, &after), 0);
    EXPECT_EQ(after.Processed, 3u);
    EXPECT_EQ(LogMessages().size(), foundRecords + 3);
}

TEST_F(ProcessingTest, QuarantineIsTheEnginesChoice) {
    // With the engine set to quarantine before cleaning, the file leaves the folder and its name
    // appears in the quarantine index.
    SetEngineSetting(Dov::kOptionQuarantineBeforeClean, L"1");
    const std::wstring file = tree_.Write(L"scan\\eicar.com", dov_test::AntivirusTestString());
    const ScanSessionHandle session = ScanFolder(L"scan");
    EXPECT_EQ(Process(session, 1), 0);
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(OutcomeOf(session, IndexOf(session, file)).Result, kStatusQuarantined);
    EXPECT_NE(ReadAll(tree_.Path(L"data\\Quarantine\\index.txt")).find("eicar.com"), std::string::npos);
}

// Which threats a run hands to the task, for index lists of every shape, and which
// outcome queries are answered.
TEST_F(ProcessingTest, TheRequestChoosesTheThreatsHandedToTheTask) {
    using ListOf = std::function<ULongArray(unsigned long a, unsigned long b)>;
    // When clearAll is 1, every threat is handed over whatever the list holds. When processRequest
    // is 1, the threats are prepared but none is handed over. queryProcess and queryAnswer set the
    // outcome query and its expected answer: 0 with two results, or 3 with none.
    const struct {
        const char* what;
        long clearAll;
        unsigned int processRequest;
        ListOf list;
        bool aGoes;
        bool bGoes;
        unsigned int queryProcess;
        HRESULT queryAnswer;
    } cases[] = {
        {"one listed threat", 0, 0, [](unsigned long a, unsigned long) { return ULongArray{a}; }, true, false, 1, 0},
        {"empty list", 0, 0, [](unsigned long, unsigned long) { return ULongArray{}; }, false, false, 0, 3},
        {"duplicates and indices past the end", 0, 0,
         [](unsigned long, unsigned long b) { return ULongArray{b, b, 99, 0xFFFFFFFF}; }, false, true, 2, 3},
        {"100,000 elements", 0, 0,
         [](unsigned long a, unsigned long) {
             // A hundred thousand copies of 7 with a in the middle: only a's file goes.
             ULongArray list(100000, 7);
             list[50000] = a;
             return list;
         },
         true, false, 0xFFFFFFFF, 3},
        {"prepared, not handed", 0, 1, [](unsigned long a, unsigned long b) { return ULongArray{a, b}; }, false, false,
         1, 0},
        {"every threat, the list ignored", 1, 0, [](unsigned long, unsigned long) { return ULongArray{99}; }, true,
         true, 1, 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        // Each row scans its own folder with two fresh threat files, so no row sees files that an
        // earlier row already removed.
        const std::wstring folder = L"row" + std::to_wstring(row++);
        const std::wstring a = tree_.Write(folder + L"\\a.com", dov_test::AntivirusTestString());
        const std::wstring b = tree_.Write(folder + L"\\b.com", dov_test::AntivirusTestString());
        const ScanSessionHandle session = ScanFolder(folder);
        const unsigned long ia = IndexOf(session, a);
        const unsigned long ib = IndexOf(session, b);

        // aGoes and bGoes say which files the run must remove. In the duplicates row, a list of b
        // twice, 99 and 0xFFFFFFFF removes b alone.
        EXPECT_EQ(Process(session, c.clearAll, c.processRequest, c.list(ia, ib)), 0) << c.what;
        EXPECT_EQ(FileExists(a), !c.aGoes) << c.what;
        EXPECT_EQ(FileExists(b), !c.bGoes) << c.what;

        ThreatProcessQuery query;
        query.QueryProcess = c.queryProcess;
        // 99 is listed too, yet an answer of 0 gives just two results, so an index with no threat
        // adds no entry.
        query.ThreatList = {ia, ib, 99};
        ThreatProcessResultArray results;
        EXPECT_EQ(manager_.QueryScanSessionThreatProcessResult(session, query, &results), c.queryAnswer) << c.what;
        EXPECT_EQ(results.size(), c.queryAnswer == 0 ? 2u : 0u) << c.what;
        EXPECT_EQ(manager_.CloseScanSession(session), 0) << c.what;
    }
}

TEST_F(ProcessingTest, AFailingEngineStepAnswers3) {
    tree_.Write(L"scan\\eicar.com", dov_test::AntivirusTestString());
    const ScanSessionHandle session = ScanFolder(L"scan");
    // Each slot number is paired with the call named in what. A failing task option, start or wait
    // makes the run answer 3, while a failing state query only ends the poll and the run answers
    // 0.
    const struct {
        const char* what;
        DWORD slot;
        HRESULT answer;
    } cases[] = {
        {"task option", 9, 3}, {"start", 16, 3}, {"wait", 20, 3}, {"state: the poll ends", 22, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(engine_.InjectFailure("TaskManager", c.slot, E_FAIL), S_OK);
        EXPECT_EQ(Process(session, 1), c.answer) << c.what;
        // Injecting 0 for the same slot lifts the failure before the next case.
        ASSERT_EQ(engine_.InjectFailure("TaskManager", c.slot, 0), S_OK);
        // A run that started is waited for before the next one.
        const SessionLease lease = manager_.FindSession(session.key);
        EXPECT_EQ(engine_.Tasks()->WaitTask(lease.Task(), 60000, 0), S_OK) << c.what;
    }
}

// An engine whose tasks end in another state than "finished" (stopped, failed, or back
// to created) must not keep the run, and with it the process lock, forever.
TEST_F(ProcessingTest, TheRunEndsOnEveryStateOfATaskThatNoLongerRuns) {
    tree_.Write(L"scan\\eicar.com", dov_test::AntivirusTestString());
    const ScanSessionHandle session = ScanFolder(L"scan");
    // Each value is reported in place of finished through ReportFinishedAs, and each run must
    // still return 0 instead of polling forever.
    for (const DWORD state : {6u, 0x80000000u, static_cast<unsigned>(Dov::kTaskCreated), 0xFFFFFFFFu}) {
        tasks_->ReportFinishedAs(state);
        EXPECT_EQ(Process(session, 1), 0) << state;
    }
    // 0 restores the real state, so the close sees the task as the engine reports it.
    tasks_->ReportFinishedAs(0);
    EXPECT_EQ(manager_.CloseScanSession(session), 0);
}

TEST_F(ProcessingTest, QueriesOfAnUnknownSession) {
    // A fresh random GUID, so no session has this key.
    ScanSessionHandle unknown;
    CoCreateGuid(&unknown.key);
    ThreatProcessQuery query;
    query.QueryProcess = 1;
    ThreatProcessResultArray results;
    FileVirusThreatInfoArray threats;
    FileVirusThreatInfoExArray threatsEx;
    // Requests that act on an unknown session or list its threats answer 3.
    EXPECT_EQ(Process(unknown, 1), 3);
    EXPECT_EQ(manager_.QueryScanSessionThreatProcessResult(unknown, query, &results), 3);
    EXPECT_EQ(manager_.QueryScanSessionFilevirusThreats(unknown, {0, 10}, &threats), 3);
    EXPECT_EQ(manager_.QueryScanSessionFilevirusThreatsEx(unknown, {0, 10}, &threatsEx), 3);
    EXPECT_EQ(manager_.RestoreFilesList(unknown, {0}, nullptr), 3);
    EXPECT_EQ(manager_.SetScanLauchWay(unknown, ScanLaunchWay{2, 9}), 3);

    // The outputs are prefilled with 7s and with two items, so the test sees an unknown session
    // answer 0 and clear them instead of leaving them.
    ScanProgressInfo progress{7, 7, 7, 7};
    EXPECT_EQ(manager_.QueryProgressInfo(unknown, &progress), 0);
    EXPECT_EQ(progress.RestTime + progress.DataProgress + progress.FileProgress + progress.TotalCount, 0u);
    ProcessResultInfo outcomes{7, 7, 7, 7, 7};
    EXPECT_EQ(manager_.QueryProcessResultInfo(unknown, &outcomes), 0);
    EXPECT_EQ(outcomes.Undisposed + outcomes.Processed + outcomes.Unsuccessed + outcomes.RebootClean +
                  outcomes.RebootDelete,
              0u);
    ScannedObjectItemArray items(2);
    EXPECT_EQ(manager_.QueryScannedOjectItems(unknown, &items), 0);
    EXPECT_TRUE(items.empty());
}

// A run may be over before its start has returned: its threats are classified, counted
// and logged by the session's own setting (off here), not by the flag's default.
TEST_F(ProcessingTest, ARunThatEndsBeforeItsStartReturnsKeepsTheSessionsSetting) {
    tree_.Write(L"scan\\eicar.com", dov_test::AntivirusTestString());
    // Switched on before the scan, so the scan's own start returns only after its run has
    // finished.
    tasks_->FinishRunsBeforeStartReturns();
    const ScanSessionHandle session = ScanFolder(L"scan");
    ProcessResultInfo outcomes;
    ASSERT_EQ(manager_.QueryProcessResultInfo(session, &outcomes), 0);
    EXPECT_EQ(outcomes.Undisposed, 1u) << "classified as if cleaned automatically";
    EXPECT_EQ(LogMessages(), (std::vector<std::string>{kTextFound}));
}

TEST_F(ProcessingTest, QueriesOfAScannedSession) {
    const std::wstring file = tree_.Write(L"scan\\eicar.com", dov_test::AntivirusTestString());
    tree_.Write(L"scan\\clean.txt", "hello");
    const ScanSessionHandle session = ScanFolder(L"scan");
    FileVirusThreatInfoArray threats;
    FileVirusThreatInfoExArray threatsEx;
    // The plain and extended threat lists agree on the one threat's path.
    EXPECT_EQ(manager_.QueryScanSessionFilevirusThreats(session, {0, 10}, &threats), 0);
    EXPECT_EQ(manager_.QueryScanSessionFilevirusThreatsEx(session, {0, 10}, &threatsEx), 0);
    ASSERT_EQ(threats.size(), 1u);
    ASSERT_EQ(threatsEx.size(), 1u);
    EXPECT_EQ(threatsEx[0].FileFullPath, threats[0].FileFullPath);
    // A start offset of 1 is past the single threat, and the query answers 0 with an empty list.
    EXPECT_EQ(manager_.QueryScanSessionFilevirusThreats(session, {1, 10}, &threats), 0);
    EXPECT_TRUE(threats.empty());

    ScanProgressInfo progress;
    EXPECT_EQ(manager_.QueryProgressInfo(session, &progress), 0);
    ProcessResultInfo outcomes;
    EXPECT_EQ(manager_.QueryProcessResultInfo(session, &outcomes), 0);
    EXPECT_EQ(outcomes.Undisposed, 1u);
    ScannedObjectItemArray items;
    EXPECT_EQ(manager_.QueryScannedOjectItems(session, &items), 0);
    // A known session accepts the launch way, where an unknown one answers 3.
    EXPECT_EQ(manager_.SetScanLauchWay(session, ScanLaunchWay{2, 9}), 0);
    // The restore answers 0 whatever becomes of it, an empty list included.
    EXPECT_EQ(manager_.RestoreFilesList(session, {}, nullptr), 0);
}

}  // namespace
}  // namespace zel::test
