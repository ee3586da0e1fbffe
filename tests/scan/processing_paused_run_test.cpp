// A processing run whose task is paused (as a client may pause it) holds nothing but its
// own session: a close of another session, of an unknown key, a processing request with
// an unknown key answer without waiting for it; the close of its own session and
// close-all stop its task, so the run ends and they return within their bounds. A close
// that meets a run just starting its task stops it too, and once the shutdown has begun a
// run waiting behind the paused one starts nothing.
#include <functional>
#include <future>
#include <string>

#include "processing_fixture.h"
#include "scan_access_for_testing.h"

namespace zel::test {
namespace {

constexpr int kThreats = 30;            // enough that the run is paused before its end
constexpr DWORD kPauseLimit = 60000;    // the run is paused long before this
// A close waits at most 3000 ms for its task and a run's last poll is 500 ms; a call that
// has not returned after this long is waiting for something else.
constexpr DWORD kAnswerLimit = 15000;

class PausedRunTest : public ProcessingTest {
protected:
    void TearDown() override {
        if (run_.valid()) run_.wait();
        ProcessingTest::TearDown();
    }

    ScanSessionHandle ScanInfectedFolder(const std::wstring& folder) {
        for (int i = 0; i < kThreats; ++i) {
            tree_.Write(folder + L"\\t" + std::to_wstring(i) + L".com", dov_test::AntivirusTestString());
        }
        return ScanFolder(folder);
    }

    // Starts the processing of every threat of the session on a thread of its own and
    // returns once its task is paused.
    void StartPausedRun(const ScanSessionHandle& session) {
        pausedTask_ = manager_.FindSession(session.key).Task();
        tasks_->PauseStartsOf(pausedTask_);
        run_ = std::async(std::launch::async, [this, session] { return Process(session, 1); });
        for (DWORD waited = 0; tasks_->RunsPaused() == 0 && waited < kPauseLimit; waited += 10) Sleep(10);
        ASSERT_EQ(tasks_->RunsPaused(), 1) << "the processing run was not paused";
    }

    // The call's answer when it returns within the limit; else the test fails, the
    // paused run is resumed so that the call can end, and the answer is -1.
    HRESULT AnswerWithin(const char* what, std::function<HRESULT()> call) {
        std::future<HRESULT> answer = std::async(std::launch::async, std::move(call));
        if (answer.wait_for(std::chrono::milliseconds(kAnswerLimit)) == std::future_status::ready) {
            return answer.get();
        }
        ADD_FAILURE() << what << " waited for the paused processing run of another call";
        engine_.Tasks()->ResumeTask(pausedTask_);
        answer.wait();
        return -1;
    }

    Dov::DovTask* pausedTask_ = nullptr;
    std::future<HRESULT> run_;
};

TEST_F(PausedRunTest, ClosesAndUnknownKeysAnswerWithoutWaitingForAnotherSessionsRun) {
    const ScanSessionHandle paused = ScanInfectedFolder(L"a");
    const ScanSessionHandle other = ScanInfectedFolder(L"b");
    StartPausedRun(paused);

    ScanSessionHandle unknown;
    CoCreateGuid(&unknown.key);
    EXPECT_EQ(AnswerWithin("a close of an unknown key", [&] { return manager_.CloseScanSession(unknown); }), 3);
    EXPECT_EQ(AnswerWithin("a processing request with an unknown key", [&] { return Process(unknown, 1); }), 3);
    EXPECT_EQ(AnswerWithin("the close of another session", [&] { return manager_.CloseScanSession(other); }), 0);
    EXPECT_EQ(SessionCount(manager_), 1u);

    // Its own close stops the paused task: the run ends, then the session is closed.
    EXPECT_EQ(AnswerWithin("the close of the paused run's session", [&] { return manager_.CloseScanSession(paused); }),
              0);
    ASSERT_EQ(run_.wait_for(std::chrono::milliseconds(kAnswerLimit)), std::future_status::ready);
    EXPECT_EQ(SessionCount(manager_), 0u);
    EXPECT_EQ(manager_.CloseScanSession(paused), 3) << "a closed session closes once";
}

TEST_F(PausedRunTest, CloseAllSessionsStopsAPausedRunAndReturnsWithinItsBounds) {
    const ScanSessionHandle paused = ScanInfectedFolder(L"a");
    ScanInfectedFolder(L"b");
    StartPausedRun(paused);

    EXPECT_EQ(AnswerWithin("close-all", [&] {
                  manager_.CloseAllSessions();
                  return S_OK;
              }),
              S_OK);
    ASSERT_EQ(run_.wait_for(std::chrono::milliseconds(kAnswerLimit)), std::future_status::ready);
    EXPECT_EQ(SessionCount(manager_), 0u);
}

TEST_F(PausedRunTest, ARunWaitingBehindAnotherStartsNothingOnceShutdownHasBegun) {
    const ScanSessionHandle paused = ScanInfectedFolder(L"a");
    const ScanSessionHandle waiting = ScanInfectedFolder(L"b");
    StartPausedRun(paused);
    const long startsBefore = tasks_->StartsDone();

    // The second run waits for the process lock (or has not got there yet) when the
    // shutdown's first step stops every task: the paused run ends, the second one then
    // answers 3 without handing anything to its task.
    std::future<HRESULT> second = std::async(std::launch::async, [&] { return Process(waiting, 1); });
    manager_.StopEveryTask();
    ASSERT_EQ(run_.wait_for(std::chrono::milliseconds(kAnswerLimit)), std::future_status::ready);
    EXPECT_EQ(AnswerWithin("the run behind the paused one", [&] { return second.get(); }), 3);
    EXPECT_EQ(tasks_->StartsDone(), startsBefore) << "the waiting run started its task";
    for (int i = 0; i < kThreats; ++i) {
        EXPECT_NE(GetFileAttributesW(tree_.Path(L"b\\t" + std::to_wstring(i) + L".com").c_str()),
                  INVALID_FILE_ATTRIBUTES)
            << "threat " << i << " of the waiting run was acted on";
    }
}

TEST_F(PausedRunTest, ACloseThatMeetsARunJustStartingStopsItsTask) {
    const ScanSessionHandle session = ScanInfectedFolder(L"a");
    pausedTask_ = manager_.FindSession(session.key).Task();
    // The run is held just before it starts its task, and a client's pause lands on the
    // task as soon as it has started.
    tasks_->HoldStarts();
    tasks_->PauseStartsOf(pausedTask_);
    run_ = std::async(std::launch::async, [&] { return Process(session, 1); });
    ASSERT_EQ(WaitForSingleObject(tasks_->StartEntered(), kPauseLimit), WAIT_OBJECT_0);

    // The close claims the session, stops a task that does not run yet, waits for it and
    // then for the run; only then does the run start its task.
    std::future<HRESULT> close = std::async(std::launch::async, [&] { return manager_.CloseScanSession(session); });
    for (DWORD waited = 0; tasks_->BoundedWaitsDone() == 0 && waited < kPauseLimit; waited += 10) Sleep(10);
    ASSERT_EQ(tasks_->BoundedWaitsDone(), 1) << "the close did not wait for its task";
    tasks_->ReleaseStarts();

    EXPECT_EQ(AnswerWithin("the close of a run that had just started", [&] { return close.get(); }), 0);
    ASSERT_EQ(run_.wait_for(std::chrono::milliseconds(kAnswerLimit)), std::future_status::ready);
    EXPECT_EQ(run_.get(), 3) << "the run was cut short by the close";
    EXPECT_EQ(SessionCount(manager_), 0u);
}

}  // namespace
}  // namespace zel::test
