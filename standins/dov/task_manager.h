// The task manager: creates, drives and closes the platform's tasks.
#pragma once

#include <memory>

#include "com_object.h"
#include "engine_core.h"
#include "engine/dov_engine.h"

namespace zel::dov {

// Holds no task state of its own. Tasks live in the core's table, so managers sharing one core see
// the same tasks.
class TaskManager final : public ComObject<TaskManager, Dov::IDovTaskManager> {
public:
    // The core is shared, so it stays alive while this manager or any other holder keeps it.
    explicit TaskManager(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}
    // Answers only IUnknown and IDovTaskManager, with a pointer to this object; any other id gets
    // null.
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

private:
    // Every method's work goes through this core, whether it adds, finds, removes or configures
    // tasks.
    std::shared_ptr<EngineCore> core_;
};

}  // namespace zel::dov
