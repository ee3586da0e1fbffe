// An engine platform and task manager in-process that record what the session manager
// asks of them and fail the slots a test names: for the cases where an engine failure
// must be injected, or where what the engine was handed is checked. Tasks are tokens;
// the callbacks a task is given are held until the task is closed, as the engine does.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/dov_engine.h"
#include "support/engine_kit/kit_object.h"

namespace zel::test {

struct EngineCall {
    int slot = 0;
    Dov::DovTask* task = nullptr;
    DWORD type = 0;       // AppendTarget
    DWORD id = 0;         // AppendTarget
    std::wstring text1;   // client identifier, option key, target path
    std::wstring text2;   // client key, option value
    bool nullTexts = false;  // CreateTask: both client texts were null
};

class RecordingTaskManager final : public engine_kit::KitObject<RecordingTaskManager, Dov::IDovTaskManager> {
public:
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

    // The slot answers the code (0 lets it work again).
    void Fail(int slot, HRESULT code);
    void SetTaskState(DWORD state) { state_ = state; }
    // Runs inside every call, on the caller's thread, after the call was recorded.
    void SetHook(std::function<void(const EngineCall&)> hook);
    bool WasCalled(int slot);
    std::vector<EngineCall> Calls();
    std::vector<EngineCall> CallsOf(int slot);
    size_t OpenTasks();

private:
    HRESULT Record(EngineCall call);

    std::mutex lock_;
    std::map<int, HRESULT> failures_;
    std::function<void(const EngineCall&)> hook_;
    std::vector<EngineCall> calls_;
    std::set<Dov::DovTask*> open_;
    std::map<Dov::DovTask*, std::vector<ComRef<IUnknown>>> callbacks_;
    uintptr_t next_ = 0x100;
    volatile DWORD state_ = Dov::kTaskCreated;
};

class RecordingPlatform final : public engine_kit::KitObject<RecordingPlatform, Dov::IDovPlatform> {
public:
    void* FindInterface(REFIID iid);
    HRESULT STDMETHODCALLTYPE Init(DWORD, DWORD, DWORD, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Uninit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CreateObject(const char*, REFIID, void** object) override;
    // Only the task manager: every other component is missing.
    HRESULT STDMETHODCALLTYPE GetComponent(REFIID iid, void** component) override;

    ComRef<RecordingTaskManager> tasks = RecordingTaskManager::Make();
};

// Slot numbers of IDovTaskManager.
enum TaskManagerSlot : int {
    kCreateTaskSlot = 7,
    kCloseTaskSlot = 8,
    kSetTaskOptionSlot = 9,
    kAppendTargetSlot = 14,
    kStartTaskSlot = 16,
    kStopTaskSlot = 17,
    kPauseTaskSlot = 18,
    kResumeTaskSlot = 19,
    kWaitTaskSlot = 20,
    kGetTaskStateSlot = 22,
    kSetCallbacksSlot = 24,
    kSetTokenSlot = 25,
};

}  // namespace zel::test
