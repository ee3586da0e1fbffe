// The stand-in engine seen through a platform and task manager of the test's own: every
// call goes on to the real engine, except that a test can hold the processing run's
// unlimited wait until it lets it go, can hold a start before it reaches the engine or
// have it return only once its run has finished, can have runs paused as soon as they start (as a client's pause request would), can have
// stops not take (as an engine whose task does not stop), and can have the task report
// another state once it has finished, as an engine does whose tasks end stopped or failed.
#pragma once

#include <windows.h>

#include <atomic>

#include "base/win_handles.h"
#include "engine/dov_engine.h"
#include "support/engine_kit/kit_object.h"

namespace zel::test {

class ForwardingTaskManager final : public engine_kit::KitObject<ForwardingTaskManager, Dov::IDovTaskManager> {
public:
    explicit ForwardingTaskManager(Dov::IDovTaskManager* real);
    void* FindInterface(REFIID iid);

    HRESULT STDMETHODCALLTYPE CreateTask(Dov::DovTask** task, DWORD reserved, const Dov::EngineTaskParams* params) override;
    HRESULT STDMETHODCALLTYPE CloseTask(Dov::DovTask* task) override;
    HRESULT STDMETHODCALLTYPE SetTaskOption(Dov::DovTask* task, const wchar_t* key, const wchar_t* value) override;
    HRESULT STDMETHODCALLTYPE SetOption(const wchar_t* key, const wchar_t* value) override;
    HRESULT STDMETHODCALLTYPE SetScopedOption(DWORD scope, const wchar_t* key, const wchar_t* value) override;
    HRESULT STDMETHODCALLTYPE AddThreatToTask(Dov::DovTask* task, Dov::IDovScanObject* object) override;
    HRESULT STDMETHODCALLTYPE AppendTarget(Dov::DovTask* task, DWORD type, DWORD id, const wchar_t* path, DWORD word1,
                                           DWORD word2) override;
    HRESULT STDMETHODCALLTYPE StartTask(Dov::DovTask* task, DWORD word1, DWORD word2) override;
    HRESULT STDMETHODCALLTYPE StopTask(Dov::DovTask* task) override;
    HRESULT STDMETHODCALLTYPE PauseTask(Dov::DovTask* task) override;
    HRESULT STDMETHODCALLTYPE ResumeTask(Dov::DovTask* task) override;
    HRESULT STDMETHODCALLTYPE WaitTask(Dov::DovTask* task, DWORD milliseconds, DWORD word) override;
    HRESULT STDMETHODCALLTYPE GetTaskState(Dov::DovTask* task, DWORD* state) override;
    HRESULT STDMETHODCALLTYPE SetCallbacks(Dov::DovTask* task, Dov::IDovScanCallBack* scan,
                                           Dov::IDovNetDetectCallBack* netDetect, DWORD word) override;
    HRESULT STDMETHODCALLTYPE SetToken(Dov::DovTask* task, const HANDLE* token, BOOL valid) override;

    // From now on an unlimited wait first signals waitEntered and then waits for
    // waitReleased (both manual-reset events).
    void HoldUnlimitedWaits() { holdWaits_ = true; }
    HANDLE WaitEntered() const { return waitEntered_.get(); }
    void ReleaseWaits() { SetEvent(waitReleased_.get()); }
    // From now on a start first signals startEntered and then waits for startReleased
    // (both manual-reset events) before it reaches the engine.
    void HoldStarts() { holdStarts_ = true; }
    HANDLE StartEntered() const { return startEntered_.get(); }
    void ReleaseStarts() { SetEvent(startReleased_.get()); }
    // From now on a start returns only once its run has finished (bounded): as a run of
    // one small file may finish before the start's caller goes on.
    void FinishRunsBeforeStartReturns() { finishRuns_ = true; }
    // Starts that reached the engine so far.
    long StartsDone() const { return startsDone_; }
    // From now on every started run is paused at once; runsPaused counts those that were.
    void PauseEveryStart() { pauseStarts_ = true; }
    // The same for the runs of one task only.
    void PauseStartsOf(Dov::DovTask* task) { pausedTask_ = task; }
    // From now on a stop answers S_OK and does nothing.
    void IgnoreStops() { ignoreStops_ = true; }
    long RunsPaused() const { return runsPaused_; }
    // A finished task reports this state instead (0: the real one).
    void ReportFinishedAs(DWORD state) { finishedState_ = state; }
    // Waits with a time limit that have returned so far.
    long BoundedWaitsDone() const { return boundedWaitsDone_; }

private:
    ComRef<Dov::IDovTaskManager> real_;
    std::atomic<bool> holdWaits_{false};
    std::atomic<bool> pauseStarts_{false};
    std::atomic<Dov::DovTask*> pausedTask_{nullptr};
    std::atomic<bool> holdStarts_{false};
    std::atomic<bool> ignoreStops_{false};
    std::atomic<bool> finishRuns_{false};
    std::atomic<long> startsDone_{0};
    std::atomic<long> runsPaused_{0};
    std::atomic<DWORD> finishedState_{0};
    std::atomic<long> boundedWaitsDone_{0};
    UniqueHandle waitEntered_;
    UniqueHandle waitReleased_;
    UniqueHandle startEntered_;
    UniqueHandle startReleased_;
};

class ForwardingPlatform final : public engine_kit::KitObject<ForwardingPlatform, Dov::IDovPlatform> {
public:
    ForwardingPlatform(Dov::IDovPlatform* real, ForwardingTaskManager* tasks);
    void* FindInterface(REFIID iid);

    HRESULT STDMETHODCALLTYPE Init(DWORD word1, DWORD word2, DWORD word3, DWORD word4) override;
    HRESULT STDMETHODCALLTYPE Uninit(DWORD word) override;
    HRESULT STDMETHODCALLTYPE CreateObject(const char* progId, REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetComponent(REFIID iid, void** component) override;

private:
    ComRef<Dov::IDovPlatform> real_;
    ComRef<ForwardingTaskManager> tasks_;
};

}  // namespace zel::test
