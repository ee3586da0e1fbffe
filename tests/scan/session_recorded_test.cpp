// The session manager on the recording engine: what it hands the engine, how it answers
// engine failures, and that a failed creation or close leaves nothing behind.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "session_fixtures.h"
#include "support/engine_kit/fake_scan_object.h"

namespace zel::test {
namespace {

// This is E_FAIL. It is injected into a slot of the recording engine, and the manager must turn it
// into kServiceFailed rather than pass it through.
constexpr HRESULT kEngineFailure = static_cast<HRESULT>(0x80004005);

class SessionRecordedTest : public RecordedSessionTest {};

// A plain test with no fixture, so nothing binds the runtime for it. Init, InitOnPlatform with no
// platform, creation and start all answer kServiceFailed. Uninit of the manager that never
// initialised answers 0.
TEST(SessionManagerInitTest, AnswersThreeWithoutTheComponentRuntimeAndServesNoSession) {
    if (QorComLibrary::Instance().Module() != nullptr) GTEST_SKIP() << "this process has bound the runtime";
    ScanSessionManager manager{TestClients()};
    EXPECT_EQ(manager.Init(), kServiceFailed);
    EXPECT_EQ(manager.InitOnPlatform(nullptr), kServiceFailed);
    ScanSessionBlock block;
    ScanSessionHandle handle;
    EXPECT_EQ(manager.CreateScanSession(block, nullptr, FALSE, kPlainSessionType, &handle), kServiceFailed);
    EXPECT_EQ(manager.StartScanSession(handle), kServiceFailed);
    EXPECT_EQ(manager.Uninit(), 0);
}

// The session type chooses the client texts handed to CreateTask. The plain type hands null texts.
// The full-disk type gets the fullDisk key from TestClients. The folder type and an unknown 0 both
// fall back to the other key.
TEST_F(SessionRecordedTest, CreateTaskGetsTheClientTextsOfTheSessionType) {
    struct Case {
        uint32_t sessionType;
        bool nullTexts;
        const wchar_t* id;
        const wchar_t* key;
    } cases[] = {
        {kPlainSessionType, true, L"", L""},
        {kServiceTargetFullDisk, false, L"pelo2-403", L"FULLDISK12345678"},
        {kServiceTargetFolder, false, L"pelo2-401", L"OTHERKEY87654321"},
        {0, false, L"pelo2-401", L"OTHERKEY87654321"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionType);
        Create(c.sessionType);
        // Create checks its own answer, so the last recorded CreateTask call is the one for this
        // case.
        const EngineCall call = Tasks().CallsOf(kCreateTaskSlot).back();
        EXPECT_EQ(call.nullTexts, c.nullTexts);
        EXPECT_EQ(call.text1, c.id);
        EXPECT_EQ(call.text2, c.key);
        EXPECT_EQ(call.type, sizeof(Dov::EngineTaskParams)) << "the block's size word";
    }
}

// The same block is used for both creations. Each session echoes its Name as the handle's name but
// gets a new key, so two sessions are counted.
TEST_F(SessionRecordedTest, EveryKeyIsFreshAndTheNameIsEchoed) {
    ScanSessionBlock block;
    CoCreateGuid(&block.Name);
    ScanSessionHandle first, second;
    ASSERT_EQ(manager_.CreateScanSession(block, nullptr, FALSE, kPlainSessionType, &first), 0);
    ASSERT_EQ(manager_.CreateScanSession(block, nullptr, FALSE, kPlainSessionType, &second), 0);
    EXPECT_TRUE(IsEqualGUID(first.name, block.Name));
    EXPECT_TRUE(IsEqualGUID(second.name, block.Name));
    EXPECT_FALSE(IsEqualGUID(first.key, second.key));
    EXPECT_EQ(SessionCount(manager_), 2u);
}

// Each creation step is failed in turn. For a later step to fail, a task must already exist, and
// the manager has to close it and drop the callback. The fault is cleared before the checks, so
// the next pass and the final Create run on a working engine.
TEST_F(SessionRecordedTest, AFailedCreationLeavesNothingBehind) {
    for (int slot : {kCreateTaskSlot, kSetCallbacksSlot, kSetTokenSlot}) {
        SCOPED_TRACE(slot);
        Tasks().Fail(slot, kEngineFailure);
        ScanSessionBlock block;
        ScanSessionHandle handle;
        EXPECT_EQ(manager_.CreateScanSession(block, nullptr, FALSE, kPlainSessionType, &handle), kServiceFailed);
        Tasks().Fail(slot, 0);
        EXPECT_EQ(SessionCount(manager_), 0u);
        EXPECT_EQ(Tasks().OpenTasks(), 0u) << "a task created for it is closed";
        EXPECT_EQ(LiveObjects(), liveAtStart_) << "its callback is gone";
    }
    // And the next creation works.
    const ScanSessionHandle handle = Create();
    EXPECT_EQ(manager_.CloseScanSession(handle), 0);
}

// The engine's last event and its task's end fall between the steps of a status query:
// a status that says finished must carry that event's counts.
TEST_F(SessionRecordedTest, AFinishedStatusCarriesTheCountsOfTheLastEvent) {
    const ScanSessionHandle handle = Create();
    ComRef<Dov::IDovScanCallBack> events;
    // The session's query object also answers as the engine's scan callback. The test can
    // therefore deliver object events itself, on the same path the engine uses.
    ASSERT_EQ(manager_.GetQueryEx(handle.key)->QueryInterface(Dov::IID_IDovScanCallBack,
                                                              reinterpret_cast<void**>(events.put())),
              0);
    // A file object that counts as a threat in every way the callback reads one: threat flag,
    // virus name, a process record with a path, and a trust record of full size with a threat
    // verdict.
    const ComRef<engine_kit::FakeScanObject> threat =
        engine_kit::FakeScanObject::Make(Dov::kObjectKindFile, tree_.Path(L"last.exe"));
    threat->info.threatFlag = 1;
    threat->SetVirusName(L"Last.Threat");
    threat->process.present = true;
    threat->process.SetPath(tree_.Path(L"last.exe"));
    threat->trust.present = true;
    threat->trust.record.size = sizeof(Dov::TrustInfoRecord);
    threat->trust.record.verdict = Dov::kTrustThreat;
    bool delivered = false;
    // The hook runs on every engine call. On the first GetTaskState only, it delivers the object's
    // begin and end and then switches the task to finished, so the last event and the task's end
    // land inside one status query. The flag stops a second delivery from the Ex query.
    Tasks().SetHook([&](const EngineCall& call) {
        if (call.slot != kGetTaskStateSlot || delivered) return;
        delivered = true;
        EXPECT_EQ(events->OnObjectBegin(threat.get()), 0);
        EXPECT_EQ(events->OnObjectEnd(threat.get()), 0);
        Tasks().SetTaskState(Dov::kTaskFinished);
    });
    const ScanSessionStatus status = Status(handle);
    // The hook captures locals by reference, so it is removed before the rest of the test runs.
    Tasks().SetHook(nullptr);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(status.SessionStatus, Dov::kTaskFinished);
    EXPECT_EQ(status.FinishedQuantity, 1u) << "a finished status without the last file";
    EXPECT_EQ(status.FindThread, 1u) << "a finished status without the last threat";
    ScanSessionStatusEx extended;
    ASSERT_EQ(manager_.QueryScanSessionStatusEx(handle, &extended), 0);
    EXPECT_EQ(extended.FindThread, 1u);
    EXPECT_EQ(manager_.CloseScanSession(handle), 0);
}

TEST_F(SessionRecordedTest, NoSessionIsCreatedWhileAnEngineUpdateRuns) {
    // The update flag is set even where the engine lacks the notice, whatever the start answers.
    static_cast<void>(manager_.StartUpdateEngine());
    ScanSessionBlock block;
    ScanSessionHandle handle;
    EXPECT_EQ(manager_.CreateScanSession(block, nullptr, FALSE, kPlainSessionType, &handle), kServiceFailed);
    // The update flag is checked before the engine is reached: no CreateTask call is recorded.
    EXPECT_FALSE(Tasks().WasCalled(kCreateTaskSlot));
}

TEST_F(SessionRecordedTest, ACloseWhoseCloseTaskFailsStillForgetsTheSession) {
    const ScanSessionHandle handle = Create();
    // CloseTask fails. The manager still forgets the session, so a second close finds an unknown
    // key and does not reach the engine again; exactly one close call is recorded.
    Tasks().Fail(kCloseTaskSlot, kEngineFailure);
    EXPECT_EQ(manager_.CloseScanSession(handle), kServiceFailed);
    Tasks().Fail(kCloseTaskSlot, 0);
    EXPECT_EQ(SessionCount(manager_), 0u);
    EXPECT_EQ(manager_.CloseScanSession(handle), kServiceFailed) << "the key is unknown now";
    EXPECT_EQ(Tasks().CallsOf(kCloseTaskSlot).size(), 1u);
    // The engine refused; its task is ended here so that the test leaves nothing open.
    Tasks().CloseTask(Tasks().CallsOf(kCloseTaskSlot).front().task);
}

TEST_F(SessionRecordedTest, AFailedAppendAnswers3AfterTheCounterRootsWereAdded) {
    const ScanSessionHandle handle = Create();
    tree_.Write(L"t\\a.txt", "a");
    tree_.Write(L"t\\b.txt", "b");
    ScanFileCounter* counter = CounterOf(manager_, handle.key);
    ASSERT_NE(counter, nullptr);
    uint64_t total = 0;
    // BeforeDelivery runs just before the counter hands over its total, and reads the count there.
    // The count is 2 although the engine refused the target. The counter's roots were added before
    // the engine append, and the start still runs the counter.
    BeforeDelivery readTotal(*counter, [&](ScanFileCounter& c) { total = c.GetFileCount(); });
    Tasks().Fail(kAppendTargetSlot, kEngineFailure);
    EXPECT_EQ(Append(handle, kServiceTargetFolder, tree_.Path(L"t")), kServiceFailed);
    ASSERT_EQ(manager_.StartScanSession(handle), 0);
    // Waiting for the counter ensures the delivery, and with it the read of total, has happened
    // before the check.
    counter->WaitUntilDone();
    EXPECT_EQ(total, 2u);
}

TEST_F(SessionRecordedTest, TargetTypesMapToEngineTypes) {
    const ScanSessionHandle handle = Create();
    // Each known service type maps to its engine type. Types outside the table, 0x12345 and 0,
    // both become the system folder.
    const std::pair<uint32_t, DWORD> cases[] = {
        {kServiceTargetFolder, Dov::kTargetFolder},       {kServiceTargetPath, Dov::kTargetPath},
        {kServiceTargetFullDisk, Dov::kTargetAllDrives},  {kServiceTargetSystemFolder, Dov::kTargetSystemFolder},
        {kServiceTargetMemory, Dov::kTargetMemory},       {kServiceTargetBootAreas, Dov::kTargetBootAreas},
        {0x12345, Dov::kTargetSystemFolder},              {0, Dov::kTargetSystemFolder},
    };
    for (const auto& [serviceType, engineType] : cases) {
        ScanTarget target;
        target.TargetType = serviceType;
        target.TargetName = L"C:\\x" + std::to_wstring(serviceType);
        target.TargetId = serviceType + 1;
        // The id is the type plus one, so each call's id tells the cases apart. The name passes
        // through unchanged as text1.
        ASSERT_EQ(manager_.AppendScanSessionTarget(handle, target), 0);
        const EngineCall call = Tasks().CallsOf(kAppendTargetSlot).back();
        EXPECT_EQ(call.type, engineType) << serviceType;
        EXPECT_EQ(call.id, serviceType + 1);
        EXPECT_EQ(call.text1, target.TargetName);
    }
}

TEST_F(SessionRecordedTest, TheOptionAppliesOnlyTheArchiveFlagToTheTask) {
    const ScanSessionHandle handle = Create();
    // The two options differ only in their first field. Two sets yield exactly two option calls,
    // both for the archive key, with values 1 and 0. None of the other fields produces a call of
    // its own.
    ScanSessionOption all{true, true, true, true, true};
    ScanSessionOption none{false, true, true, true, true};
    ASSERT_EQ(manager_.SetScanSessionOption(handle, all), 0);
    ASSERT_EQ(manager_.SetScanSessionOption(handle, none), 0);
    const std::vector<EngineCall> calls = Tasks().CallsOf(kSetTaskOptionSlot);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text1, Dov::kOptionArchive);
    EXPECT_EQ(calls[0].text2, L"1");
    EXPECT_EQ(calls[1].text2, L"0");
}

TEST_F(SessionRecordedTest, TheTaskStateBecomesTheSessionStatus) {
    const ScanSessionHandle handle = Create();
    // States 0 to 3 and 5 pass through unchanged, while 6 and 7 become 0. State 4 comes last, so
    // the finished mark read afterwards can only come from it.
    const std::pair<DWORD, unsigned> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 5}, {6, 0}, {7, 0}, {4, 4}};
    for (const auto& [state, status] : cases) {
        Tasks().SetTaskState(state);
        EXPECT_EQ(Status(handle).SessionStatus, status) << state;
    }
    uint32_t finished = 0;
    manager_.GetQuery(handle.key)->GetFinished(&finished);
    EXPECT_EQ(finished, 1u) << "state 4 marks the session finished";
}

TEST_F(SessionRecordedTest, EngineFailuresAnswer3) {
    const ScanSessionHandle handle = Create();
    struct Case {
        int slot;
        std::function<HRESULT()> call;
    } cases[] = {
        {kStartTaskSlot, [&] { return manager_.StartScanSession(handle); }},
        {kStopTaskSlot, [&] { return manager_.StopScanSession(handle); }},
        {kPauseTaskSlot, [&] { return manager_.PauseScanSession(handle); }},
        {kResumeTaskSlot, [&] { return manager_.ResumeScanSession(handle); }},
        {kSetTaskOptionSlot, [&] { return manager_.SetScanSessionOption(handle, ScanSessionOption()); }},
        {kGetTaskStateSlot,
         [&] {
             ScanSessionStatusEx status;
             return manager_.QueryScanSessionStatusEx(handle, &status);
         }},
    };
    // Each slot is failed, and the manager must answer kServiceFailed. The fault is then cleared,
    // and the same call must answer 0, so a failure leaves the session usable.
    for (const Case& c : cases) {
        Tasks().Fail(c.slot, kEngineFailure);
        EXPECT_EQ(c.call(), kServiceFailed) << c.slot;
        Tasks().Fail(c.slot, 0);
        EXPECT_EQ(c.call(), 0) << c.slot;
    }
}

TEST_F(SessionRecordedTest, UnknownClosedAndMalformedKeysAnswer3AndChangeNothing) {
    const ScanSessionHandle closed = Create();
    ASSERT_EQ(manager_.CloseScanSession(closed), 0);
    const ScanSessionHandle open = Create();
    // A default handle, plus one whose key holds the open session's name. Neither may be matched
    // to the open session.
    ScanSessionHandle zero;
    ScanSessionHandle nameOfOpen;  // the caller's name in the key's place
    nameOfOpen.key = open.name;
    const size_t callsBefore = Tasks().Calls().size();
    for (const ScanSessionHandle& handle : {UnknownHandle(), closed, zero, nameOfOpen}) {
        ScanSessionStatus status;
        ScanSessionStatusEx statusEx;
        ScanPathsInfo paths;
        // The 7 shows that a refused reboot query writes nothing.
        uint32_t reboot = 7;
        EXPECT_EQ(manager_.StartScanSession(handle), kServiceFailed);
        EXPECT_EQ(manager_.StopScanSession(handle), kServiceFailed);
        EXPECT_EQ(manager_.PauseScanSession(handle), kServiceFailed);
        EXPECT_EQ(manager_.ResumeScanSession(handle), kServiceFailed);
        EXPECT_EQ(Append(handle, kServiceTargetFolder, tree_.Root()), kServiceFailed);
        EXPECT_EQ(manager_.SetScanSessionOption(handle, ScanSessionOption()), kServiceFailed);
        EXPECT_EQ(manager_.QueryScanSessionStatus(handle, &status), kServiceFailed);
        EXPECT_EQ(manager_.QueryScanSessionStatusEx(handle, &statusEx), kServiceFailed);
        EXPECT_EQ(manager_.QueryScanSessionPaths(handle, &paths), kServiceFailed);
        EXPECT_EQ(manager_.QueryNeedReboot(handle, &reboot), kServiceFailed);
        EXPECT_EQ(reboot, 7u);
        EXPECT_EQ(manager_.CloseScanSession(handle), kServiceFailed);
    }
    // All refusals are decided before the engine: no call was recorded. The open session and its
    // counter are still there.
    EXPECT_EQ(Tasks().Calls().size(), callsBefore) << "the engine was not called";
    EXPECT_EQ(SessionCount(manager_), 1u);
    EXPECT_NE(CounterOf(manager_, open.key), nullptr);
}

TEST_F(SessionRecordedTest, NeedRebootAnswers0ForAKnownSessionWithoutItsCallback) {
    const ScanSessionHandle handle = Create();
    // The session stays known but has no callback. The reboot query still answers 0 and leaves the
    // value as it was, while close fails because it has no callback to finish.
    manager_.RemoveCallback(handle.key);
    uint32_t value = 7;
    EXPECT_EQ(manager_.QueryNeedReboot(handle, &value), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(manager_.CloseScanSession(handle), kServiceFailed) << "no callback to finish";
}

TEST_F(SessionRecordedTest, UninitStopsWaitsForAndClosesEverySession) {
    for (int i = 0; i < 3; ++i) Create();
    // For each of the three sessions, Uninit stops the task, waits on it with a 3000 timeout, and
    // closes it.
    ASSERT_EQ(manager_.Uninit(), 0);
    EXPECT_EQ(SessionCount(manager_), 0u);
    EXPECT_EQ(Tasks().CallsOf(kStopTaskSlot).size(), 3u);
    EXPECT_EQ(Tasks().CallsOf(kCloseTaskSlot).size(), 3u);
    for (const EngineCall& wait : Tasks().CallsOf(kWaitTaskSlot)) EXPECT_EQ(wait.type, 3000u);
    EXPECT_EQ(Tasks().CallsOf(kWaitTaskSlot).size(), 3u);
}

// A status query inside the engine while another thread closes the session: the close
// waits until the query is out of the engine before it ends the task.
TEST_F(SessionRecordedTest, ACloseWaitsForARequestThatIsUsingTheTask) {
    const ScanSessionHandle handle = Create();
    UniqueHandle queryInside(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle closeWaited(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle closed(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The query thread sits inside GetTaskState until the close has reached WaitTask. It then
    // gives the close up to 500 ms to call CloseTask. The test passes only if that close comes
    // after the query has left the engine.
    Tasks().SetHook([&](const EngineCall& call) {
        if (call.slot == kGetTaskStateSlot) {
            SetEvent(queryInside.get());
            // The close has stopped and waited for the task; give it every chance to
            // close the task now (it must not, while this call runs).
            WaitForSingleObject(closeWaited.get(), 30000);
            WaitForSingleObject(closed.get(), 500);
        }
        if (call.slot == kWaitTaskSlot) SetEvent(closeWaited.get());
        if (call.slot == kCloseTaskSlot) SetEvent(closed.get());
    });
    HRESULT queried = E_FAIL;
    ScanSessionStatus status;
    // The query thread starts first, and the close thread only once the query is inside the
    // engine, so the close always meets a task in use.
    std::thread query([&] { queried = manager_.QueryScanSessionStatus(handle, &status); });
    ASSERT_EQ(WaitForSingleObject(queryInside.get(), 30000), WAIT_OBJECT_0);
    HRESULT closeAnswer = E_FAIL;
    std::thread close([&] { closeAnswer = manager_.CloseScanSession(handle); });
    query.join();
    close.join();
    Tasks().SetHook(nullptr);
    EXPECT_EQ(queried, 0) << "the task was still open for the query";
    EXPECT_EQ(closeAnswer, 0);
    EXPECT_EQ(Tasks().OpenTasks(), 0u);
}

}  // namespace
}  // namespace zel::test
