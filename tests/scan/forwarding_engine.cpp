/*
 * Passes every task-manager and platform call on to a real engine object, with switches a test
 * turns on to hold, pause, finish early or change what the engine reports. The platform's
 * GetComponent hands out the forwarding task manager, so code that finds the task manager through
 * the platform goes through these switches. The switches and counters are atomics set on the test
 * thread and read on whatever thread calls the engine. Each hold signals its entered event and
 * then blocks on its released event. Nothing here resets these manual-reset events, so after one
 * release every later hold passes straight through.
 */
#include "forwarding_engine.h"

namespace zel::test {

ForwardingTaskManager::ForwardingTaskManager(Dov::IDovTaskManager* real)
    : real_(ComRef<Dov::IDovTaskManager>::Share(real)),
      waitEntered_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      waitReleased_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      startEntered_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      startReleased_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// Only IUnknown and the task-manager IID answer, both with the same task-manager pointer; any
// other IID gets null.
void* ForwardingTaskManager::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == Dov::IID_IDovTaskManager) return static_cast<Dov::IDovTaskManager*>(this);
    return nullptr;
}

HRESULT ForwardingTaskManager::CreateTask(Dov::DovTask** task, DWORD reserved, const Dov::EngineTaskParams* params) {
    return real_->CreateTask(task, reserved, params);
}
HRESULT ForwardingTaskManager::CloseTask(Dov::DovTask* task) { return real_->CloseTask(task); }
HRESULT ForwardingTaskManager::SetTaskOption(Dov::DovTask* task, const wchar_t* key, const wchar_t* value) {
    return real_->SetTaskOption(task, key, value);
}
HRESULT ForwardingTaskManager::SetOption(const wchar_t* key, const wchar_t* value) {
    return real_->SetOption(key, value);
}
HRESULT ForwardingTaskManager::SetScopedOption(DWORD scope, const wchar_t* key, const wchar_t* value) {
    return real_->SetScopedOption(scope, key, value);
}
HRESULT ForwardingTaskManager::AddThreatToTask(Dov::DovTask* task, Dov::IDovScanObject* object) {
    return real_->AddThreatToTask(task, object);
}
HRESULT ForwardingTaskManager::AppendTarget(Dov::DovTask* task, DWORD type, DWORD id, const wchar_t* path,
                                            DWORD word1, DWORD word2) {
    return real_->AppendTarget(task, type, id, path, word1, word2);
}
// The hold comes before the engine sees the start, and the count rises whether or not the start
// succeeded. The optional finish wait calls the real WaitTask directly, so it is capped at 60000
// ms, its result is dropped, and it never counts as a bounded wait.
HRESULT ForwardingTaskManager::StartTask(Dov::DovTask* task, DWORD word1, DWORD word2) {
    if (holdStarts_) {
        SetEvent(startEntered_.get());
        WaitForSingleObject(startReleased_.get(), INFINITE);
    }
    const HRESULT hr = real_->StartTask(task, word1, word2);
    ++startsDone_;
    if (SUCCEEDED(hr) && finishRuns_) real_->WaitTask(task, 60000, 0);
    // A null task never matches, so pausing by task is off while pausedTask_ is null.
    const bool pause = pauseStarts_ || (task != nullptr && pausedTask_ == task);
    // RunsPaused counts only pauses the engine accepted, after a successful start.
    if (SUCCEEDED(hr) && pause && SUCCEEDED(real_->PauseTask(task))) ++runsPaused_;
    return hr;
}
HRESULT ForwardingTaskManager::StopTask(Dov::DovTask* task) {
    if (ignoreStops_) return S_OK;
    return real_->StopTask(task);
}
HRESULT ForwardingTaskManager::PauseTask(Dov::DovTask* task) { return real_->PauseTask(task); }
HRESULT ForwardingTaskManager::ResumeTask(Dov::DovTask* task) { return real_->ResumeTask(task); }

// A wait with a limit goes straight through and is counted only after the engine returns, so a
// test polling BoundedWaitsDone knows that wait has already ended; only INFINITE waits can be
// held.
HRESULT ForwardingTaskManager::WaitTask(Dov::DovTask* task, DWORD milliseconds, DWORD word) {
    if (milliseconds != INFINITE) {
        const HRESULT hr = real_->WaitTask(task, milliseconds, word);
        ++boundedWaitsDone_;
        return hr;
    }
    if (holdWaits_) {
        SetEvent(waitEntered_.get());
        WaitForSingleObject(waitReleased_.get(), INFINITE);
    }
    return real_->WaitTask(task, milliseconds, word);
}

HRESULT ForwardingTaskManager::GetTaskState(Dov::DovTask* task, DWORD* state) {
    const HRESULT hr = real_->GetTaskState(task, state);
    // The state is replaced only when the real call succeeded, a state pointer was given, the
    // engine said finished and a substitute is set: after ReportFinishedAs(6) a finished task
    // reads 6, while a running one keeps its real state.
    if (SUCCEEDED(hr) && state != nullptr && *state == Dov::kTaskFinished && finishedState_ != 0) {
        *state = finishedState_;
    }
    return hr;
}

HRESULT ForwardingTaskManager::SetCallbacks(Dov::DovTask* task, Dov::IDovScanCallBack* scan,
                                            Dov::IDovNetDetectCallBack* netDetect, DWORD word) {
    return real_->SetCallbacks(task, scan, netDetect, word);
}
HRESULT ForwardingTaskManager::SetToken(Dov::DovTask* task, const HANDLE* token, BOOL valid) {
    return real_->SetToken(task, token, valid);
}

ForwardingPlatform::ForwardingPlatform(Dov::IDovPlatform* real, ForwardingTaskManager* tasks)
    : real_(ComRef<Dov::IDovPlatform>::Share(real)), tasks_(ComRef<ForwardingTaskManager>::Share(tasks)) {}

void* ForwardingPlatform::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == Dov::IID_IDovPlatform) return static_cast<Dov::IDovPlatform*>(this);
    return nullptr;
}

HRESULT ForwardingPlatform::Init(DWORD word1, DWORD word2, DWORD word3, DWORD word4) {
    return real_->Init(word1, word2, word3, word4);
}
HRESULT ForwardingPlatform::Uninit(DWORD word) { return real_->Uninit(word); }
HRESULT ForwardingPlatform::CreateObject(const char* progId, REFIID iid, void** object) {
    return real_->CreateObject(progId, iid, object);
}
HRESULT ForwardingPlatform::GetComponent(REFIID iid, void** component) {
    // Callers asking the platform for the task manager get the forwarding one; every other
    // component comes from the real platform.
    if (iid == Dov::IID_IDovTaskManager) return tasks_->QueryInterface(iid, component);
    return real_->GetComponent(iid, component);
}

}  // namespace zel::test
