// A real scan through the stand-in engine dov.dll of a folder tree with test files, a ZIP
// archive and markers: what the session's callback object is left with must be what the
// tree holds.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "callback/scan_event_log.h"
#include "callback/threat_path_text.h"
#include "callback/zel_scan_callback.h"
#include "dov_test_markers.h"
#include "scan/scan_access_for_testing.h"
#include "support/engine_kit/loaded_engine.h"
#include "support/engine_kit/test_tree.h"
#include "json/utf_buffers.h"

namespace zel {
namespace {

using engine_kit::MakeZip;

std::string U8(const std::wstring& text) { return Utf16ToUtf8Buffer(text.c_str()).Text(); }

// "发现病毒" and "未处理".
constexpr const char* kTextFound = "\xE5\x8F\x91\xE7\x8E\xB0\xE7\x97\x85\xE6\xAF\x92";
constexpr const char* kTextNotProcessed = "\xE6\x9C\xAA\xE5\xA4\x84\xE7\x90\x86";

class EngineScanTest : public ::testing::Test {
protected:
    EngineScanTest()
        : tree_(L"callback-engine-" + std::to_wstring(GetCurrentProcessId())),
          engine_(BesideTestExecutable(DOV_DLL_RELATIVE_PATH), tree_.Folder(L"data")) {}

    void SetUp() override {
        ASSERT_TRUE(engine_.Ready());
        ASSERT_EQ(ZelScanCallbackEx::CreateInstance(Dov::IID_IDovScanCallBack, reinterpret_cast<void**>(scan_.put())), 0);
        ASSERT_EQ(scan_->QueryInterface(Dov::IID_IDovNetDetectCallBack, reinterpret_cast<void**>(net_.put())), 0);
        ASSERT_EQ(scan_->QueryInterface(IID_IZelScanQueryEx, reinterpret_cast<void**>(query_.put())), 0);
        logPath_ = tree_.Path(L"zelsansp.dll.evl");
        ASSERT_EQ(test::MoveEventLog(logPath_), 0);
        ASSERT_EQ(logUse_.Take(), 0);
    }
    void TearDown() override {
        if (task_) {
            EXPECT_EQ(engine_.Tasks()->CloseTask(task_), S_OK);
        }
        logUse_.GiveBack();
    }

    // Scans the tree's "scan" folder to its end, auto-clean off on both sides; the task
    // stays open for processing.
    void ScanTree() {
        RunTask(true);
    }

    // Has the engine act on every listed threat, as threat processing does; each threat
    // in a run of its own.
    void ProcessAllThreats() {
        query_->SetFinished(0);
        query_->SetScanningPhase(0);
        uint32_t listed = 0;
        query_->GetThreatCount(&listed);
        for (uint32_t i = 0; i < listed; ++i) {
            Dov::IDovScanObject* threat = nullptr;
            ASSERT_EQ(query_->GetThreat(i, &threat), 0);
            EXPECT_EQ(engine_.Tasks()->AddThreatToTask(task_, threat), S_OK);
            threat->Release();
            RunTask(false);  // one run per threat
        }
    }

    void RunTask(bool create) {
        if (!create) {
            Run(task_);
            return;
        }
        Dov::EngineTaskParams params{};
        params.size = sizeof params;
        ASSERT_EQ(engine_.Tasks()->CreateTask(&task_, 0, &params), S_OK);
        Dov::DovTask* task = task_;
        ASSERT_EQ(engine_.Tasks()->SetCallbacks(task, scan_.get(), net_.get(), 0), S_OK);
        ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionAutoClean, L"0"), S_OK);
        ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionArchive, L"1"), S_OK);
        ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Folder(L"scan").c_str(), 0, 0), S_OK);
        query_->SetAutoClean(0);
        query_->MarkStartTime();
        Run(task);
    }

    void Run(Dov::DovTask* task) {

        // Another thread asks for status, progress and names all the while.
        std::atomic<bool> done{false};
        std::thread poller([&] {
            while (!done) {
                ScanSessionStatus status;
                ScanProgressInfo progress;
                std::wstring names;
                query_->QueryStatus(&status);
                query_->QueryProgress(&progress);
                query_->TakeScannedObjectNames(&names);
                Sleep(1);
            }
        });
        ASSERT_EQ(engine_.Tasks()->StartTask(task, 0, 1), S_OK);
        EXPECT_EQ(engine_.Tasks()->WaitTask(task, 20000, 0), S_OK);
        done = true;
        poller.join();
        DWORD state = 0;
        EXPECT_EQ(engine_.Tasks()->GetTaskState(task, &state), S_OK);
        EXPECT_EQ(state, Dov::kTaskFinished);
        query_->SetFinished(1);
    }

    std::vector<Json::Value> LogRecords() {
        logUse_.GiveBack();  // the last use: the log is closed
        const std::string bytes = engine_kit::ReadAll(logPath_);
        std::vector<Json::Value> records;
        const std::string trailer("}\n\0\r\n", 5);
        size_t start = 0;
        for (size_t end; (end = bytes.find(trailer, start)) != std::string::npos; start = end + trailer.size()) {
            Json::Value value;
            EXPECT_TRUE(Json::Reader().parse(bytes.substr(start, end + 1 - start), value));
            records.push_back(value);
        }
        EXPECT_EQ(start, bytes.size());
        return records;
    }

    engine_kit::TestTree tree_;
    engine_kit::LoadedEngine engine_;
    ComRef<Dov::IDovScanCallBack> scan_;
    ComRef<Dov::IDovNetDetectCallBack> net_;
    ComRef<IZelScanQueryEx> query_;
    std::wstring logPath_;
    EventLogUse logUse_;  // the test's use, as a session manager holds one
    Dov::DovTask* task_ = nullptr;
};

TEST_F(EngineScanTest, ThreatsCountersStatusProgressAndLogMatchTheTree) {
    const std::string eicar = dov_test::AntivirusTestString();
    tree_.Write(L"scan\\clean\\a.txt", "hello");
    tree_.Write(L"scan\\clean\\b.txt", "world");
    const std::wstring eicarFile = tree_.Write(L"scan\\EICAR.COM", eicar);
    const std::wstring cleanable = tree_.Write(L"scan\\Cleanable.txt", std::string(dov_test::kCleanableMarker) + "\nrest");
    const std::wstring trustThreat = tree_.Write(L"scan\\trust.bin", dov_test::kTrustCheckThreatMarker);
    const std::wstring zip = tree_.Write(
        L"scan\\pack.zip", MakeZip({{"m1.txt", eicar}, {"m2.txt", "clean"}, {"m3.txt", dov_test::kDeleteOnlyMarker}}));
    ScanTree();

    // Four threatened files; the archive stands for its two infected members.
    uint32_t listed = 0;
    query_->GetThreatCount(&listed);
    EXPECT_EQ(listed, 4u);
    std::set<std::wstring> threatNames;
    for (uint32_t i = 0; i < listed; ++i) {
        Dov::IDovScanObject* threat = nullptr;
        ASSERT_EQ(query_->GetThreat(i, &threat), 0);
        const Dov::ScanObjectInfo* info = nullptr;
        ASSERT_EQ(threat->GetInfo(&info), S_OK);
        threatNames.insert(AsciiLower(info->name));
        threat->Release();
    }
    EXPECT_EQ(threatNames, (std::set<std::wstring>{AsciiLower(eicarFile), AsciiLower(cleanable),
                                                    AsciiLower(trustThreat), AsciiLower(zip)}));

    // Files: five plain files and the archive's three members (not the archive itself).
    ScanSessionStatus status;
    ASSERT_EQ(query_->QueryStatus(&status), 0);
    EXPECT_EQ(status.FinishedQuantity, 8u);
    EXPECT_EQ(status.FindThread, 5u);
    EXPECT_EQ(status.ProcessSucced, 0u);
    EXPECT_EQ(status.FoundedThreatsQuantity.at(1), 4u);
    EXPECT_EQ(status.ErrCode, 0);
    EXPECT_GE(status.SessionCurrentTime, status.SessionStartTime);

    ProcessResultInfo outcomes;
    query_->QueryProcessResultInfo(&outcomes);
    EXPECT_EQ(outcomes.Undisposed, 5u);  // nothing was cleaned: every threat is left
    EXPECT_EQ(outcomes.Processed, 0u);
    EXPECT_EQ(outcomes.Unsuccessed, 0u);
    EXPECT_EQ(query_->GetNeedReboot(), 0u);

    ScanProgressInfo progress;
    query_->QueryProgress(&progress);
    EXPECT_EQ(progress.DataProgress, 4294967295u);  // no counted total in this session
    EXPECT_EQ(progress.FileProgress, 100u);
    EXPECT_EQ(progress.RestTime, 0u);
    EXPECT_EQ(progress.TotalCount, 6u);  // files begun: the five files and the archive

    // One record per threatened file, members in their readable container form.
    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 5u);
    std::multiset<std::string> files;
    for (const Json::Value& record : log) {
        files.insert(record["file"].asString());
        EXPECT_EQ(record["msg"].asString(), kTextFound);
        EXPECT_EQ(record["proc"].asString(), kTextNotProcessed);
        EXPECT_EQ(record["type"].asInt(), 1);
        EXPECT_EQ(record["time"].asString().size(), 20u);
    }
    const std::multiset<std::string> expected{
        U8(AsciiLower(eicarFile)), U8(AsciiLower(cleanable)), U8(AsciiLower(trustThreat)),
        U8(AsciiLower(zip)) + "<m1.txt>", U8(AsciiLower(zip)) + "<m3.txt>"};
    EXPECT_EQ(files, expected);
}

TEST_F(EngineScanTest, ProcessingUpdatesTheRecordedThreats) {
    const std::string eicar = dov_test::AntivirusTestString();
    tree_.Write(L"scan\\a.txt", "hello");
    const std::wstring eicarFile = tree_.Write(L"scan\\eicar.com", eicar);
    const std::wstring cleanable = tree_.Write(L"scan\\cleanable.txt", std::string(dov_test::kCleanableMarker) + "\nrest");
    const std::wstring zip = tree_.Write(L"scan\\pack.zip", MakeZip({{"m1.txt", eicar}, {"m2.txt", eicar}}));
    ScanTree();
    ProcessResultInfo outcomes;
    query_->QueryProcessResultInfo(&outcomes);
    EXPECT_EQ(outcomes.Undisposed, 4u);

    ProcessAllThreats();
    uint32_t listed = 0;
    query_->GetThreatCount(&listed);
    EXPECT_EQ(listed, 3u);  // processing lists nothing new
    query_->QueryProcessResultInfo(&outcomes);
    EXPECT_EQ(outcomes.Processed, 4u);  // the file, the cleaned file and both members
    EXPECT_EQ(outcomes.Undisposed, 4u);  // counted on top of the scan's counts
    uint32_t processed = 0;
    query_->GetProcessedCount(&processed);
    EXPECT_EQ(processed, 4u);
    EXPECT_FALSE(engine_kit::FileExists(eicarFile));
    EXPECT_FALSE(engine_kit::FileExists(zip));
    EXPECT_EQ(engine_kit::ReadAll(cleanable), "rest");

    // Handling records follow the four of the scan.
    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), 8u);
    for (size_t i = 4; i < log.size(); ++i)
        EXPECT_EQ(log[i]["msg"].asString(), "\xE5\xA4\x84\xE7\x90\x86\xE7\x97\x85\xE6\xAF\x92") << i;
}

TEST_F(EngineScanTest, SessionScanErrorBecomesTheErrorCode) {
    tree_.Write(L"scan\\a.txt", "hello");
    tree_.Write(L"scan\\error.txt", dov_test::kScanErrorMarker);
    ScanTree();
    ScanSessionStatus status;
    ASSERT_EQ(query_->QueryStatus(&status), 0);
    EXPECT_EQ(status.ErrCode, Dov::kSessionScanErrorCode);
    EXPECT_EQ(status.FinishedQuantity, 2u);
    EXPECT_EQ(status.FindThread, 0u);
}

// What the engine cannot read inside an archive reaches the session's status as its scan
// error, and is counted as the member it is; a threat in an archive inside the archive is
// recorded under the file, named through both levels.
TEST_F(EngineScanTest, ArchiveMembersUnreadAreTheErrorCodeAndInnerThreatsAreNamed) {
    const std::wstring zip = tree_.Write(
        L"scan\\pack.zip",
        MakeZip({{"a.txt", "fine"},
                 {"locked.com", dov_test::AntivirusTestString(), false, 0, true},
                 {"in.zip", MakeZip({{"sub/bad.com", dov_test::AntivirusTestString()}}), false}}));
    ScanTree();
    ScanSessionStatus status;
    ASSERT_EQ(query_->QueryStatus(&status), 0);
    EXPECT_EQ(status.ErrCode, Dov::kSessionScanErrorCode);
    EXPECT_EQ(status.FinishedQuantity, 3u);  // the clean member, the one unread, the inner threat
    EXPECT_EQ(status.FindThread, 1u);
    FileVirusThreatInfoExArray threats;
    ASSERT_EQ(query_->QueryFilevirusThreatsEx(0, 10, &threats), 0);
    ASSERT_EQ(threats.size(), 1u);
    EXPECT_EQ(threats[0].FileFullPath, zip);
    ASSERT_EQ(threats[0].VirtualFiles.size(), 1u);
    EXPECT_EQ(threats[0].VirtualFiles[0].FileName, L"in.zip>\\<sub/bad.com");
    EXPECT_EQ(threats[0].VirtualFiles[0].FullPath, zip + L"\\<in.zip>\\<sub/bad.com>");
    EXPECT_EQ(threats[0].VirtualFiles[0].ThreatName, dov_test::kAntivirusTestVirusName);
}

}  // namespace
}  // namespace zel
