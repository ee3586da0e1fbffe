// One session reported to by several engine threads at once, and a session with many
// threats whose verdicts must each reach their own threat.
#include <atomic>
#include <thread>
#include <vector>

#include "callback/callback_locks.h"
#include "callback/result_classification.h"
#include "callback/threat_path_text.h"
#include "callback_fixture.h"
#include "threat_scenarios.h"

namespace zel::test {
namespace {

constexpr int kEngineThreads = 4;
constexpr int kThreatsPerThread = 40;

FakeRef CloudItem(const std::wstring& path, const std::wstring& virus) {
    FakeRef item = MakeObject(Dov::kObjectKindFile, path);
    item->info.threatFlag = 1;
    item->SetVirusName(virus);
    SetProcess(*item, 0, 0, path);
    SetCloud(*item, 3, 4, virus);
    return item;
}

// A cloud batch of an outer item and two items inside it: one threat, two file records.
void ReportCloudContainer(Dov::IDovNetDetectCallBack* net, const std::wstring& path) {
    FakeRef outer = CloudItem(path, L"");
    outer->cloud.present = false;
    FakeRef inner[2];
    Dov::IDovScanObject* batch[3] = {outer.get()};
    for (int i = 0; i < 2; ++i) {
        const std::wstring member = path + L"\\<m" + std::to_wstring(i) + L".exe>";
        inner[i] = CloudItem(member, L"Cloud.M");
        inner[i]->process.ownName = L"m" + std::to_wstring(i) + L".exe";
        SetFormat(*inner[i], Dov::kFormatSingle);
        inner[i]->format.linked = ComRef<Dov::IDovScanObject>::Share(outer.get());
        batch[i + 1] = inner[i].get();
    }
    EXPECT_EQ(net->OnNetDetectResults(batch, 3), 0);
}

// One engine thread's reports, in turn: a single-object threat, a threat confirmed by
// the trust check, a cloud item and a cloud container batch.
void ReportThreats(Dov::IDovScanCallBack* events, Dov::IDovNetDetectCallBack* net, int thread) {
    for (int i = 0; i < kThreatsPerThread; ++i) {
        const std::wstring path = L"C:\\T" + std::to_wstring(thread) + L"\\F" + std::to_wstring(i) + L".EXE";
        FakeRef object;
        switch (i % 4) {
            case 0:
                object = ThreatenedFile(path, L"V");
                break;
            case 1:
                object = ThreatenedFile(path, L"V");
                object->format.present = false;
                SetTrust(*object, Dov::kTrustThreat);
                break;
            case 2: {
                object = CloudItem(path, L"Cloud.A");
                Dov::IDovScanObject* batch[] = {object.get()};
                EXPECT_EQ(net->OnNetDetectResults(batch, 1), 0);
                continue;
            }
            default:
                ReportCloudContainer(net, path);
                continue;
        }
        EXPECT_EQ(events->OnObjectBegin(object.get()), 0);
        EXPECT_EQ(events->OnObjectEnd(object.get()), 0);
    }
}

std::string LoggedPath(const std::wstring& path) { return U8(AsciiLower(NormalizeContainerPath(path))); }

class EngineThreadsTest : public CallbackTest {
protected:
    // Runs the work on several engine threads while a host thread keeps asking the
    // session's status, progress, names and threats, as the session manager does.
    template <class Work>
    void OnEngineThreads(Work work) {
        std::atomic<bool> done{false};
        std::thread host([&] {
            while (!done) {
                Status();
                ScanProgressInfo progress;
                query_->QueryProgress(&progress);
                std::wstring names;
                query_->TakeScannedObjectNames(&names);
                FileVirusThreatInfoArray threats;
                query_->QueryFilevirusThreats(0, 5, &threats);
            }
        });
        std::vector<std::thread> engine;
        for (int t = 0; t < kEngineThreads; ++t) engine.emplace_back(work, t);
        for (std::thread& thread : engine) thread.join();
        done = true;
        host.join();
    }
};

// Each threat leaves its records in the log exactly once, in the order of the threat
// list (a container's records where the container is listed), whole and unmixed.
TEST_F(EngineThreadsTest, LogRecordsFollowTheThreatListWithNoneLostOrDoubled) {
    const uint32_t violationsBefore = LockOrderViolations();
    OnEngineThreads([&](int thread) { ReportThreats(events_.get(), net_.get(), thread); });

    ASSERT_EQ(ThreatCount(), static_cast<uint32_t>(kEngineThreads * kThreatsPerThread));
    const ScanSessionStatus status = Status();
    EXPECT_EQ(status.FindThread, static_cast<uint32_t>(kEngineThreads * kThreatsPerThread / 4 * 5));
    EXPECT_EQ(status.FinishedQuantity, static_cast<uint32_t>(kEngineThreads * kThreatsPerThread / 2));

    FileVirusThreatInfoExArray threats;
    ASSERT_EQ(query_->QueryFilevirusThreatsEx(0, ThreatCount(), &threats), 0);
    std::vector<std::string> expected;
    for (const FileVirusThreatInfoEx& threat : threats) {
        if (threat.VirtualFiles.empty()) expected.push_back(LoggedPath(threat.FileFullPath));
        for (const VirtualFileResultEx& file : threat.VirtualFiles) expected.push_back(LoggedPath(file.FullPath));
    }
    const std::vector<Json::Value> log = LogRecords();
    ASSERT_EQ(log.size(), expected.size());
    for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i]["file"].asString(), expected[i]) << "record " << i;
    EXPECT_EQ(LockOrderViolations(), violationsBefore);
}

// The bytes of a full-disk scan are the on-disk sizes of exactly the files begun: used
// bytes of eight times that sum answer 25 %, eight bytes more answer 24 %.
TEST_F(EngineThreadsTest, FullDiskBytesAreTheSumOfEveryFileBegun) {
    constexpr int kFilesPerThread = 8;
    uint64_t expected = 0;
    std::vector<std::vector<FakeRef>> files(kEngineThreads);
    for (int t = 0; t < kEngineThreads; ++t) {
        for (int i = 0; i < kFilesPerThread; ++i) {
            const std::wstring name = L"disk" + std::to_wstring(t) + L"-" + std::to_wstring(i) + L".bin";
            folder_.Write(name, std::string(static_cast<size_t>(1000 + 97 * (t * kFilesPerThread + i)), 'x'));
            expected += GetFileSizeOnDisk(folder_.File(name).c_str());
            files[t].push_back(MakeObject(Dov::kObjectKindFile, folder_.File(name)));
        }
    }
    ASSERT_GT(expected, 0u);
    query_->SetScanType(kFullDiskScanType);
    query_->SetEstimatedFileCount(0);
    query_->MarkStartTime();
    OnEngineThreads([&](int thread) {
        for (const FakeRef& file : files[thread]) {
            EXPECT_EQ(events_->OnObjectBegin(file.get()), 0);
            EXPECT_EQ(events_->OnObjectEnd(file.get()), 0);
        }
    });

    ScanProgressInfo progress;
    query_->SetUsedBytes(8 * expected);
    ASSERT_EQ(query_->QueryProgress(&progress), 0);
    EXPECT_EQ(progress.DataProgress, 25u);
    query_->SetUsedBytes(8 * expected + 8);
    ASSERT_EQ(query_->QueryProgress(&progress), 0);
    EXPECT_EQ(progress.DataProgress, 24u);
    query_->SetFinished(1);
    ASSERT_EQ(query_->QueryProgress(&progress), 0);
    EXPECT_EQ(progress.TotalCount, static_cast<uint32_t>(kEngineThreads * kFilesPerThread));  // files begun
}

// Processing verdicts find their threat by name (A to Z folded) among thousands; each
// reaches its own threat, whatever order they come in.
TEST_F(CallbackTest, EachVerdictOfAManyThreatSessionReachesItsThreat) {
    constexpr int kThreats = 3000;
    std::vector<FakeRef> listed;
    for (int i = 0; i < kThreats; ++i) {
        listed.push_back(ThreatenedFile(L"C:\\Many\\F" + std::to_wstring(i) + L".EXE", L"V"));
        ScanFile(listed.back().get());
    }
    ASSERT_EQ(ThreatCount(), static_cast<uint32_t>(kThreats));
    query_->SetScanningPhase(0);
    for (int i = kThreats - 1; i >= 0; --i) {
        FakeRef verdict = CloudItem(L"c:\\many\\f" + std::to_wstring(i) + L".exe", L"Cloud.A");
        verdict->info.contextValue = 100000 + i;
        Dov::IDovScanObject* batch[] = {verdict.get()};
        ASSERT_EQ(net_->OnNetDetectResults(batch, 1), 0);
    }
    for (int i = 0; i < kThreats; ++i) {
        ComRef<Dov::IDovScanObject> threat;
        ASSERT_EQ(query_->GetThreat(static_cast<uint32_t>(i), threat.put()), 0);
        EXPECT_EQ(threat.get(), static_cast<Dov::IDovScanObject*>(listed[i].get()));
        EXPECT_EQ(listed[i]->info.contextValue, static_cast<DWORD>(100000 + i)) << "threat " << i;
    }
    EXPECT_EQ(ThreatCount(), static_cast<uint32_t>(kThreats));
}

// A name listed twice takes its verdicts at its first place; only A to Z fold, so a
// name that differs in another letter's case is a threat of its own.
TEST_F(CallbackTest, VerdictsGoToTheFirstThreatOfTheirName) {
    FakeRef first = ThreatenedFile(L"c:\\dup.exe", L"V");
    FakeRef second = ThreatenedFile(L"C:\\DUP.EXE", L"V");
    ScanFile(first.get());
    ScanFile(second.get());
    FakeRef umlaut = CloudItem(L"c:\\\u00C4.exe", L"Cloud.A");
    Dov::IDovScanObject* scanBatch[] = {umlaut.get()};
    ASSERT_EQ(net_->OnNetDetectResults(scanBatch, 1), 0);
    FakeRef lowerUmlaut = CloudItem(L"C:\\\u00E4.EXE", L"Cloud.A");
    scanBatch[0] = lowerUmlaut.get();
    ASSERT_EQ(net_->OnNetDetectResults(scanBatch, 1), 0);
    FakeRef sameAsFirst = CloudItem(L"C:\\Dup.Exe", L"Cloud.A");
    scanBatch[0] = sameAsFirst.get();
    ASSERT_EQ(net_->OnNetDetectResults(scanBatch, 1), 0);  // listed already: dropped
    ASSERT_EQ(ThreatCount(), 4u);

    query_->SetScanningPhase(0);
    const struct {
        const wchar_t* name;
        FakeScanObject* reached;
    } cases[] = {{L"C:\\dup.EXE", first.get()}, {L"C:\\\u00E4.EXE", lowerUmlaut.get()}, {L"c:\\\u00C4.exe", umlaut.get()}};
    DWORD value = 7;
    for (const auto& c : cases) {
        FakeRef verdict = CloudItem(c.name, L"Cloud.A");
        verdict->info.contextValue = ++value;
        Dov::IDovScanObject* batch[] = {verdict.get()};
        ASSERT_EQ(net_->OnNetDetectResults(batch, 1), 0);
        EXPECT_EQ(c.reached->info.contextValue, value) << U8(c.name);
    }
    EXPECT_EQ(second->info.contextValue, 0u);
    EXPECT_EQ(ThreatCount(), 4u);
}

TEST(CallbackLockOrder, ALockTakenAgainstTheOrderIsCounted) {
    RankedLock engineEvent(CallbackLockRank::kEngineEvent);
    RankedLock main(CallbackLockRank::kMain);
    RankedLock drive(CallbackLockRank::kDrive);
    const uint32_t before = LockOrderViolations();
    {
        RankedLockHold a(engineEvent);
        RankedLockHold b(main);
        RankedLockHold again(main);  // the main lock is recursive
        RankedLockHold c(drive);
    }
    EXPECT_EQ(LockOrderViolations(), before);
    {
        RankedLockHold c(drive);
        RankedLockHold b(main);
    }
    EXPECT_EQ(LockOrderViolations(), before + 1);
    {
        RankedLockHold b(main);  // nothing of the earlier holds stays counted
    }
    EXPECT_EQ(LockOrderViolations(), before + 1);
}

// Which pairs the order allows: the event log's file lock comes before every callback
// lock, so file work under one of them is counted.
TEST(CallbackLockOrder, TheEventLogFileLockIsTakenBeforeEveryCallbackLock) {
    using Rank = CallbackLockRank;
    const struct {
        Rank held;
        Rank taken;
        bool counted;
    } cases[] = {
        {Rank::kMain, Rank::kEventLogFile, true},
        {Rank::kEngineEvent, Rank::kEventLogFile, true},
        {Rank::kDrive, Rank::kEventLogFile, true},
        {Rank::kEventLogQueue, Rank::kEventLogFile, true},
        {Rank::kEventLogPending, Rank::kEventLogFile, true},
        {Rank::kFolderSizes, Rank::kEventLogFile, true},
        {Rank::kEventLogFile, Rank::kEventLogPending, false},
        {Rank::kEngineEvent, Rank::kEventLogQueue, false},
        {Rank::kMain, Rank::kEventLogPending, false},
    };
    for (const auto& c : cases) {
        RankedLock held(c.held);
        RankedLock taken(c.taken);
        const uint32_t before = LockOrderViolations();
        {
            RankedLockHold first(held);
            RankedLockHold second(taken);
        }
        EXPECT_EQ(LockOrderViolations(), before + (c.counted ? 1 : 0))
            << "rank " << int(c.taken) << " under rank " << int(c.held);
    }

    // The log's own file lock, taken by a use of the log under a session's main lock.
    RankedLock main(Rank::kMain);
    const uint32_t before = LockOrderViolations();
    {
        RankedLockHold hold(main);
        ScanEventLog::Instance().TakeUse();
    }
    EXPECT_EQ(LockOrderViolations(), before + 1);
    ScanEventLog::Instance().GiveBackUse();
    EXPECT_EQ(LockOrderViolations(), before + 1);
}

}  // namespace
}  // namespace zel::test
