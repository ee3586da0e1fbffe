// A task's states: pause holds the callbacks, resume continues, stop ends at once, close
// joins the task's thread.
#include <gtest/gtest.h>

#include <functional>

#include "engine_fixture.h"
#include "support/reference_count.h"

namespace zel::test {
namespace {

// Each test gets a fixture that adds two helpers to EngineTest: a scan slow enough to act on while
// it runs, and a state query; task_ is the member through which hooks, which run on the engine's
// thread, reach the task that StartSlowScan started.
class TaskLifecycleTest : public EngineTest {
protected:
    // A tree whose scan lasts: many files, each object slowed down in the callback.
    // onBegin(n) runs in the n-th begin event, on the engine's thread (task_ is the task).
    Dov::DovTask* StartSlowScan(int files, DWORD delay, std::function<void(int)> onBegin = {}) {
        // Names start at f1000, so for fewer than 9000 files every name has four digits, e.g.
        // f1000.txt to f1059.txt for 60 files.
        for (int i = 0; i < files; ++i) tree_.Write(L"scan\\f" + std::to_wstring(1000 + i) + L".txt", "data");
        recorder_->SetDelayPerObject(delay);
        // task_ is set before the hook is installed and before StartTask, so any hook that reads
        // task_ already sees this task when the first begin event arrives.
        task_ = NewTask();
        if (onBegin) {
            // The counter lives in the stored lambda and is raised before onBegin is called, so
            // the first begin event passes 1, the sixth passes 6, and end events pass nothing.
            recorder_->SetHook([onBegin, begun = 0](const RecordedEvent& event) mutable {
                if (event.type == EventType::Begin) onBegin(++begun);
            });
        }
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void and this one returns the task.
        EXPECT_EQ(engine_.Tasks()->AppendTarget(task_, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
        EXPECT_EQ(engine_.Tasks()->StartTask(task_, 0, 1), S_OK);
        return task_;
    }
    // When GetTaskState fails, the failure is reported by the EXPECT and 0 is returned as the
    // state.
    DWORD StateOf(Dov::DovTask* task) {
        DWORD state = 0;
        EXPECT_EQ(engine_.Tasks()->GetTaskState(task, &state), S_OK);
        return state;
    }

    Dov::DovTask* task_ = nullptr;
};

TEST_F(TaskLifecycleTest, NewTaskIsCreatedAndFinishedAfterItsRun) {
    Dov::DovTask* task = NewTask();
    EXPECT_EQ(StateOf(task), Dov::kTaskCreated);
    // A task that was never started answers a zero-timeout wait with S_OK at once.
    EXPECT_EQ(engine_.Tasks()->WaitTask(task, 0, 0), S_OK);  // nothing runs
    RunToEnd(task);
    EXPECT_EQ(StateOf(task), Dov::kTaskFinished);
}

TEST_F(TaskLifecycleTest, PauseHoldsTheCallbacksAndResumeContinues) {
    const int files = 60;
    // With 60 files at 1 ms each, the pause is asked for in the sixth begin event; the task keeps
    // going until that object's end is delivered.
    Dov::DovTask* task = StartSlowScan(files, 1, [this](int begun) {
        if (begun == 6) engine_.Tasks()->PauseTask(task_);  // parks once this object ends
    });
    // Six objects, each with a begin and an end, give 6 × 2 = 12 events, which is where the paused
    // task must stop.
    ASSERT_TRUE(recorder_->WaitForCount(12, 5000));
    EXPECT_EQ(StateOf(task), Dov::kTaskPaused);
    // A 200 ms wait on the parked task times out with S_FALSE, and the count that follows shows no
    // event arrived meanwhile.
    EXPECT_EQ(engine_.Tasks()->WaitTask(task, 200, 0), S_FALSE);  // a paused task has not ended
    EXPECT_EQ(recorder_->Count(), 12u);
    EXPECT_EQ(engine_.Tasks()->PauseTask(task), S_OK);  // pausing again changes nothing

    ASSERT_EQ(engine_.Tasks()->ResumeTask(task), S_OK);
    ASSERT_EQ(engine_.Tasks()->WaitTask(task, 20000, 0), S_OK);
    // After resuming, each of the 60 files gives one begin and one end: 2 × 60 = 120 events.
    EXPECT_EQ(recorder_->Count(), 2u * files);
    EXPECT_EQ(StateOf(task), Dov::kTaskFinished);
}

TEST_F(TaskLifecycleTest, PauseFromAnotherThreadReturnsOnceTheTaskIsParked) {
    // 400 files at 5 ms each keep the scan busy for at least 2 s, long enough to pause it from the
    // test thread.
    Dov::DovTask* task = StartSlowScan(400, 5);
    ASSERT_TRUE(recorder_->WaitForCount(2, 5000));
    const HRESULT paused = engine_.Tasks()->PauseTask(task);
    // The held-callback checks run only when PauseTask answered S_OK; either way the task is then
    // stopped and must end within a second.
    if (paused == S_OK) {
        const size_t held = recorder_->Count();
        // An even count means every object that had begun got its end before the task parked.
        EXPECT_EQ(held % 2, 0u);  // the object in hand was finished first
        EXPECT_EQ(engine_.Tasks()->WaitTask(task, 100, 0), S_FALSE);
        EXPECT_EQ(recorder_->Count(), held);
        ASSERT_EQ(engine_.Tasks()->ResumeTask(task), S_OK);
    }
    ASSERT_EQ(engine_.Tasks()->StopTask(task), S_OK);
    ASSERT_EQ(engine_.Tasks()->WaitTask(task, 1000, 0), S_OK);
}

// A full run of 400 files at 5 ms each takes at least 2 s of delay, so ending within 1000 ms of
// StopTask shows the scan was cut short.
TEST_F(TaskLifecycleTest, StopEndsTheTaskWithinAFractionOfASecond) {
    Dov::DovTask* task = StartSlowScan(400, 5);
    ASSERT_TRUE(recorder_->WaitForCount(4, 5000));
    ASSERT_EQ(engine_.Tasks()->StopTask(task), S_OK);
    // Time is measured from after StopTask returned, so only the wait for the end counts.
    const ULONGLONG asked = GetTickCount64();
    ASSERT_EQ(engine_.Tasks()->WaitTask(task, 1000, 0), S_OK);
    EXPECT_LT(GetTickCount64() - asked, 1000u);
    EXPECT_EQ(StateOf(task), Dov::kTaskFinished);
    // A complete scan would give 2 × 400 = 800 events.
    EXPECT_LT(recorder_->Count(), 800u);
    EXPECT_EQ(recorder_->Count() % 2, 0u);  // no file is left without its end
}

TEST_F(TaskLifecycleTest, ATargetAppendedWhileTheScanRunsIsScannedToo) {
    const std::wstring late = tree_.Write(L"late\\late.txt", "late");
    // With no delay and 20 files, the path target (id 2) is appended in the first begin event,
    // while the folder target is being scanned.
    Dov::DovTask* task = StartSlowScan(20, 0, [&](int begun) {
        if (begun == 1) engine_.Tasks()->AppendTarget(task_, Dov::kTargetPath, 2, late.c_str(), 0, 0);
    });
    ASSERT_EQ(engine_.Tasks()->WaitTask(task, 20000, 0), S_OK);
    const std::vector<RecordedEvent> events = recorder_->Events();
    // 20 folder files and the late file, each with a begin and an end: (20 + 1) × 2 = 42 events.
    ASSERT_EQ(events.size(), 42u);
    // The appended target is scanned after the folder, so the last event, the late file's end,
    // carries its path.
    EXPECT_EQ(events.back().name, late);
}

TEST_F(TaskLifecycleTest, StopWhilePausedEndsTheTask) {
    // The pause is asked for in the second begin event, so the task parks after two begins and two
    // ends, 4 events.
    Dov::DovTask* task = StartSlowScan(200, 0, [this](int begun) {
        if (begun == 2) engine_.Tasks()->PauseTask(task_);
    });
    ASSERT_TRUE(recorder_->WaitForCount(4, 5000));
    ASSERT_EQ(StateOf(task), Dov::kTaskPaused);
    ASSERT_EQ(engine_.Tasks()->StopTask(task), S_OK);
    EXPECT_EQ(engine_.Tasks()->WaitTask(task, 1000, 0), S_OK);
    EXPECT_EQ(StateOf(task), Dov::kTaskFinished);
    // Stopping a parked task delivers no further callbacks: the count stays at the 4 events
    // reached before the pause.
    EXPECT_EQ(recorder_->Count(), 4u);
}

TEST_F(TaskLifecycleTest, NoCallbackArrivesAfterCloseTask) {
    Dov::DovTask* task = StartSlowScan(300, 5);
    ASSERT_TRUE(recorder_->WaitForCount(4, 5000));
    // CloseTask is called while the 300-file scan is still running.
    ASSERT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
    // The count is taken once CloseTask has returned; 100 ms later it must be unchanged.
    const size_t closed = recorder_->Count();
    Sleep(100);
    EXPECT_EQ(recorder_->Count(), closed);
    // The task let go of the callbacks: the test holds the only reference.
    EXPECT_EQ(ReferencesOf(recorder_), 1);
    // A closed task's handle names nothing any more.
    DWORD state = 0;
    // After the close, state queries and a second close both answer the same error code for this
    // handle.
    EXPECT_EQ(engine_.Tasks()->GetTaskState(task, &state), static_cast<HRESULT>(0x80070006));
    EXPECT_EQ(engine_.Tasks()->CloseTask(task), static_cast<HRESULT>(0x80070006));
}

// All three calls are made from the first begin event, while the task runs; each must answer a
// negative HRESULT.
TEST_F(TaskLifecycleTest, StartWhileRunningIsRefusedAndSettingsAreFixedWhileRunning) {
    HRESULT started = S_OK;
    HRESULT callbacksSet = S_OK;
    HRESULT tokenSet = S_OK;
    Dov::DovTask* task = StartSlowScan(3, 0, [&](int begun) {
        if (begun != 1) return;
        started = engine_.Tasks()->StartTask(task_, 0, 1);
        // Had this SetCallbacks with null callbacks taken effect, the recorder would have lost the
        // remaining events.
        callbacksSet = engine_.Tasks()->SetCallbacks(task_, nullptr, nullptr, 0);
        HANDLE none = nullptr;
        tokenSet = engine_.Tasks()->SetToken(task_, &none, FALSE);
    });
    ASSERT_EQ(engine_.Tasks()->WaitTask(task, 20000, 0), S_OK);
    EXPECT_LT(started, 0);
    EXPECT_LT(callbacksSet, 0);
    EXPECT_LT(tokenSet, 0);
    // Three files with a begin and an end each, 3 × 2 = 6, prove the recorder stayed the task's
    // callback.
    EXPECT_EQ(recorder_->Count(), 6u);  // the callbacks stayed
}

TEST_F(TaskLifecycleTest, ATaskCannotWaitForOrCloseItselfFromItsCallback) {
    tree_.Write(L"scan\\one.txt", "1");
    Dov::DovTask* task = NewTask();
    HRESULT waited = S_OK;
    HRESULT closed = S_OK;
    HRESULT paused = E_FAIL;
    recorder_->SetHook([&](const RecordedEvent& event) {
        if (event.type != EventType::Begin) return;
        // Waiting with INFINITE from the task's own callback answers an error code at once instead
        // of blocking the run.
        waited = engine_.Tasks()->WaitTask(task, INFINITE, 0);
        closed = engine_.Tasks()->CloseTask(task);
        paused = engine_.Tasks()->PauseTask(task);  // parks once the callback returns
        // Resuming in the same callback lets the run reach its end, so RunToEnd returns and the
        // one file gives 2 events.
        engine_.Tasks()->ResumeTask(task);
    });
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
    RunToEnd(task);
    EXPECT_EQ(waited, static_cast<HRESULT>(0x8001010E));
    EXPECT_EQ(closed, static_cast<HRESULT>(0x8001010E));
    EXPECT_EQ(paused, S_OK);
    EXPECT_EQ(recorder_->Count(), 2u);
}

// Whether the calling thread runs with a token of its own.
bool Impersonating() {
    HANDLE token = nullptr;
    // OpenAsSelf is TRUE; any failure, including a thread with no token of its own, counts as not
    // impersonating.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
    // Only whether the token could be opened matters, so the handle is closed at once.
    CloseHandle(token);
    return true;
}

TEST_F(TaskLifecycleTest, TheTaskScansWithItsOwnCopyOfTheCallersToken) {
    tree_.Write(L"scan\\one.txt", "1");
    HANDLE process = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process));
    UniqueHandle token(process);
    bool impersonated = false;
    // The hook records, in the begin event, whether the engine's scanning thread ran with a token
    // of its own.
    recorder_->SetHook([&](const RecordedEvent& event) {
        if (event.type == EventType::Begin) impersonated = Impersonating();
    });
    Dov::DovTask* task = NewTask();
    HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FF0));
    // With the third argument TRUE, a handle that names no token is refused with a negative
    // HRESULT.
    EXPECT_LT(engine_.Tasks()->SetToken(task, &bogus, TRUE), 0);
    EXPECT_EQ(engine_.Tasks()->SetToken(task, &bogus, FALSE), S_OK);  // not valid: the engine's own
    HANDLE raw = token.get();
    ASSERT_EQ(engine_.Tasks()->SetToken(task, &raw, TRUE), S_OK);
    // This closes the test's own handle before the scan, so impersonation during the run rests on
    // the task's duplicate.
    token.reset();  // the caller's handle may go: the task keeps a duplicate
    ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
    RunToEnd(task);
    EXPECT_EQ(recorder_->Count(), 2u);
    EXPECT_TRUE(impersonated);

    // Without a valid token the thread runs as the engine.
    Dov::DovTask* plain = NewTask();
    // raw now names a closed handle; passed with FALSE the engine runs as itself, and the hook
    // below sets impersonated back to false.
    ASSERT_EQ(engine_.Tasks()->SetToken(plain, &raw, FALSE), S_OK);
    ASSERT_EQ(engine_.Tasks()->AppendTarget(plain, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
    RunToEnd(plain);
    EXPECT_FALSE(impersonated);
}

TEST_F(TaskLifecycleTest, NoTaskIsCreatedDuringAnUpdate) {
    ComRef<Dov::IDovUpdateControl> update;
    ASSERT_EQ(engine_.Platform()->GetComponent(Dov::IID_IDovUpdateControl, reinterpret_cast<void**>(update.put())),
              S_OK);
    // Between kUpdateBegins and kUpdateEnds, CreateTask fails and leaves the out pointer null.
    ASSERT_EQ(update->Notify(Dov::kUpdateBegins), S_OK);
    Dov::EngineTaskParams params{};
    params.size = sizeof params;
    Dov::DovTask* task = nullptr;
    EXPECT_LT(engine_.Tasks()->CreateTask(&task, 0, &params), 0);
    EXPECT_EQ(task, nullptr);
    ASSERT_EQ(update->Notify(Dov::kUpdateEnds), S_OK);
    EXPECT_EQ(engine_.Tasks()->CreateTask(&task, 0, &params), S_OK);
    // Notify refuses the value 7 with E_INVALIDARG.
    EXPECT_EQ(update->Notify(7), E_INVALIDARG);
    // The size field is checked: with 36 in it, CreateTask answers E_INVALIDARG.
    params.size = 36;
    EXPECT_EQ(engine_.Tasks()->CreateTask(&task, 0, &params), E_INVALIDARG);
}

TEST_F(TaskLifecycleTest, TasksRunSideBySide) {
    // All four tasks scan the same 30 files, each holding the antivirus test string.
    for (int i = 0; i < 30; ++i) tree_.Write(L"scan\\f" + std::to_wstring(i) + L".com", dov_test::AntivirusTestString());
    std::vector<ComRef<RecordingCallback>> recorders;
    std::vector<Dov::DovTask*> tasks;
    for (int t = 0; t < 4; ++t) {
        recorders.push_back(RecordingCallback::Make());
        Dov::EngineTaskParams params{};
        params.size = sizeof params;
        Dov::DovTask* task = nullptr;
        ASSERT_EQ(engine_.Tasks()->CreateTask(&task, 0, &params), S_OK);
        ASSERT_EQ(engine_.Tasks()->SetCallbacks(task, recorders[t]->Scan(), recorders[t]->NetDetect(), 0), S_OK);
        // AutoClean is set to "0" on every task, and the checks below expect each task to report
        // all 30 files with threatFlag 1.
        ASSERT_EQ(engine_.Tasks()->SetTaskOption(task, Dov::kOptionAutoClean, L"0"), S_OK);
        ASSERT_EQ(engine_.Tasks()->AppendTarget(task, Dov::kTargetFolder, 1, tree_.Path(L"scan").c_str(), 0, 0), S_OK);
        tasks.push_back(task);
    }
    // Every task is started before any wait, so the four scans overlap.
    for (Dov::DovTask* task : tasks) ASSERT_EQ(engine_.Tasks()->StartTask(task, 0, 1), S_OK);
    for (Dov::DovTask* task : tasks) ASSERT_EQ(engine_.Tasks()->WaitTask(task, 20000, 0), S_OK);
    for (const auto& recorder : recorders) {
        // Each recorder belongs to one task, so its End events count only that task's files.
        const std::vector<RecordedEvent> ends = OfType(recorder->Events(), EventType::End);
        ASSERT_EQ(ends.size(), 30u);
        for (const RecordedEvent& end : ends) EXPECT_EQ(end.threatFlag, 1u);
    }
    for (Dov::DovTask* task : tasks) EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
}

TEST_F(TaskLifecycleTest, UninitEndsRunningTasks) {
    Dov::DovTask* task = StartSlowScan(300, 5);
    ASSERT_TRUE(recorder_->WaitForCount(2, 5000));
    // Uninit with a task still running returns S_OK with the task finished, and its handle can
    // still be closed afterwards.
    ASSERT_EQ(engine_.Platform()->Uninit(0), S_OK);
    EXPECT_EQ(StateOf(task), Dov::kTaskFinished);
    EXPECT_EQ(engine_.Tasks()->CloseTask(task), S_OK);
}

}  // namespace
}  // namespace zel::test
