/*
 * Implements a fake engine platform and task manager that log what the session manager asks of
 * them and answer injected failures per slot. Most task-manager methods go through Record, which
 * logs the call, runs the test's hook outside the lock, then picks the answer: the slot's injected
 * failure first, then kUnknownTask for a task token not in the open set. CreateTask adds a fresh
 * token to that set, and CloseTask removes it and drops the callback references SetCallbacks kept
 * for it. The platform hands out only its task manager.
 */
#include "recording_engine.h"

namespace zel::test {
namespace {

// Record answers this for any call on a task not in the open set; CreateTask is exempt because it
// has no task yet.
constexpr HRESULT kUnknownTask = static_cast<HRESULT>(0x80070006);

std::wstring TextOf(const wchar_t* text) { return text != nullptr ? std::wstring(text) : std::wstring(); }

// Fields the caller does not pass stay zero or empty; WaitTask reuses type for its timeout, and
// SetToken uses it for the valid flag.
EngineCall CallOf(int slot, Dov::DovTask* task = nullptr, DWORD type = 0, DWORD id = 0) {
    EngineCall call;
    call.slot = slot;
    call.task = task;
    call.type = type;
    call.id = id;
    return call;
}

}  // namespace

void* RecordingTaskManager::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == Dov::IID_IDovTaskManager) return static_cast<Dov::IDovTaskManager*>(this);
    return nullptr;
}

void RecordingTaskManager::Fail(int slot, HRESULT code) {
    std::lock_guard<std::mutex> hold(lock_);
    failures_[slot] = code;
}

std::vector<EngineCall> RecordingTaskManager::Calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
}

std::vector<EngineCall> RecordingTaskManager::CallsOf(int slot) {
    std::vector<EngineCall> picked;
    for (const EngineCall& call : Calls()) {
        if (call.slot == slot) picked.push_back(call);
    }
    return picked;
}

size_t RecordingTaskManager::OpenTasks() {
    std::lock_guard<std::mutex> hold(lock_);
    return open_.size();
}

// Records the call and runs the test's hook; then answers the injected failure, else
// kUnknownTask for a task that is not open (also when it was closed during the hook: a
// use of a closed task shows), else 0.
HRESULT RecordingTaskManager::Record(EngineCall call) {
    // The hook is copied under the lock but run after it is released, so a hook can call back into
    // this manager (CloseTask, OpenTasks) without deadlocking on the non-recursive mutex.
    std::function<void(const EngineCall&)> hook;
    {
        std::lock_guard<std::mutex> hold(lock_);
        calls_.push_back(call);
        hook = hook_;
    }
    if (hook) hook(call);
    std::lock_guard<std::mutex> hold(lock_);
    const auto failure = failures_.find(call.slot);
    // A stored code of 0 counts as no failure, which is how Fail(slot, 0) lets a slot work again.
    if (failure != failures_.end() && failure->second != 0) return failure->second;
    // The open check comes after the hook, so a task that the hook or another thread closed
    // meanwhile answers kUnknownTask.
    if (call.slot != kCreateTaskSlot && open_.count(call.task) == 0) return kUnknownTask;
    return S_OK;
}

void RecordingTaskManager::SetHook(std::function<void(const EngineCall&)> hook) {
    std::lock_guard<std::mutex> hold(lock_);
    hook_ = std::move(hook);
}

bool RecordingTaskManager::WasCalled(int slot) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const EngineCall& call : calls_) {
        if (call.slot == slot) return true;
    }
    return false;
}

HRESULT RecordingTaskManager::CreateTask(Dov::DovTask** task, DWORD, const Dov::EngineTaskParams* params) {
    EngineCall call = CallOf(kCreateTaskSlot);
    if (params != nullptr) {
        call.text1 = TextOf(params->clientId);
        call.text2 = TextOf(params->clientKey);
        // A single null text reads as an empty string in text1 or text2; only both null together
        // sets this flag.
        call.nullTexts = params->clientId == nullptr && params->clientKey == nullptr;
        call.type = params->size;
    }
    const HRESULT answer = Record(call);
    // On an injected failure no token is issued and *task is left as the caller passed it.
    if (FAILED(answer)) return answer;
    std::lock_guard<std::mutex> hold(lock_);
    *task = reinterpret_cast<Dov::DovTask*>(next_);
    next_ += 4;
    open_.insert(*task);
    return S_OK;
}

HRESULT RecordingTaskManager::CloseTask(Dov::DovTask* task) {
    const HRESULT answer = Record(CallOf(kCloseTaskSlot, task));
    if (FAILED(answer)) return answer;
    // Declared before the lock guard, so it is destroyed after the guard: the callback references
    // are released once lock_ is no longer held.
    std::vector<ComRef<IUnknown>> released;
    std::lock_guard<std::mutex> hold(lock_);
    open_.erase(task);
    released.swap(callbacks_[task]);
    callbacks_.erase(task);
    return S_OK;
}

HRESULT RecordingTaskManager::SetTaskOption(Dov::DovTask* task, const wchar_t* key, const wchar_t* value) {
    EngineCall call = CallOf(kSetTaskOptionSlot, task);
    call.text1 = TextOf(key);
    call.text2 = TextOf(value);
    return Record(call);
}

HRESULT RecordingTaskManager::SetOption(const wchar_t*, const wchar_t*) { return S_OK; }
HRESULT RecordingTaskManager::SetScopedOption(DWORD, const wchar_t*, const wchar_t*) { return S_OK; }
HRESULT RecordingTaskManager::AddThreatToTask(Dov::DovTask* task, Dov::IDovScanObject*) {
    return Record(CallOf(13, task));
}

HRESULT RecordingTaskManager::AppendTarget(Dov::DovTask* task, DWORD type, DWORD id, const wchar_t* path, DWORD,
                                           DWORD) {
    EngineCall call = CallOf(kAppendTargetSlot, task, type, id);
    call.text1 = TextOf(path);
    return Record(call);
}

HRESULT RecordingTaskManager::StartTask(Dov::DovTask* task, DWORD, DWORD) {
    return Record(CallOf(kStartTaskSlot, task));
}
HRESULT RecordingTaskManager::StopTask(Dov::DovTask* task) { return Record(CallOf(kStopTaskSlot, task)); }
HRESULT RecordingTaskManager::PauseTask(Dov::DovTask* task) { return Record(CallOf(kPauseTaskSlot, task)); }
HRESULT RecordingTaskManager::ResumeTask(Dov::DovTask* task) { return Record(CallOf(kResumeTaskSlot, task)); }
HRESULT RecordingTaskManager::WaitTask(Dov::DovTask* task, DWORD milliseconds, DWORD) {
    return Record(CallOf(kWaitTaskSlot, task, milliseconds));
}

HRESULT RecordingTaskManager::GetTaskState(Dov::DovTask* task, DWORD* state) {
    const HRESULT answer = Record(CallOf(kGetTaskStateSlot, task));
    // Every task reports the one state set by SetTaskState; on a failed answer *state is not
    // written.
    if (SUCCEEDED(answer)) *state = state_;
    return answer;
}

HRESULT RecordingTaskManager::SetCallbacks(Dov::DovTask* task, Dov::IDovScanCallBack* scan,
                                           Dov::IDovNetDetectCallBack* netDetect, DWORD) {
    const HRESULT answer = Record(CallOf(kSetCallbacksSlot, task));
    if (FAILED(answer)) return answer;
    std::lock_guard<std::mutex> hold(lock_);
    // These references stay held until CloseTask swaps them out, mirroring the engine holding a
    // task's callbacks until it is closed.
    callbacks_[task].push_back(ComRef<IUnknown>::Share(scan));
    callbacks_[task].push_back(ComRef<IUnknown>::Share(netDetect));
    return S_OK;
}

HRESULT RecordingTaskManager::SetToken(Dov::DovTask* task, const HANDLE*, BOOL valid) {
    return Record(CallOf(kSetTokenSlot, task, static_cast<DWORD>(valid)));
}

void* RecordingPlatform::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == Dov::IID_IDovPlatform) return static_cast<Dov::IDovPlatform*>(this);
    return nullptr;
}

HRESULT RecordingPlatform::CreateObject(const char*, REFIID, void** object) {
    *object = nullptr;
    return E_NOTIMPL;
}

HRESULT RecordingPlatform::GetComponent(REFIID iid, void** component) {
    *component = nullptr;
    // The caller gets its reference through the task manager's own QueryInterface; any other
    // component answers E_NOINTERFACE with the out pointer already nulled.
    if (iid == Dov::IID_IDovTaskManager) return tasks->QueryInterface(iid, component);
    return E_NOINTERFACE;
}

}  // namespace zel::test
