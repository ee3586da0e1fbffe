/*
 * Implements the task manager's COM methods by passing each call to the shared EngineCore or to
 * the ScanTask found by its handle. Each method begins at its own numbered DOV_FAILURE_POINT,
 * checks its pointers, and runs its work inside GuardBoundary. Per-task calls go through OnTask,
 * which answers kUnknownTask for a handle the core does not find. Because OnTask holds the found
 * task through a shared_ptr, the task stays alive while the body runs, even if another call closes
 * it meanwhile.
 */
#include "task_manager.h"

#include "failure_injection.h"
#include "option_log.h"
#include "base/boundary_guard.h"
#include "scan_task.h"

namespace zel::dov {
namespace {

constexpr HRESULT kUnknownTask = static_cast<HRESULT>(0x80070006);  // E_HANDLE
// CreateTask answers this while the core reports that it is updating, before any task is made.
constexpr HRESULT kUpdating = static_cast<HRESULT>(0x800700AA);     // ERROR_BUSY

// Runs the body on the task named by the handle, outside the task table's lock.
template <class Body>
HRESULT OnTask(EngineCore& core, Dov::DovTask* handle, Body&& body) {
    return GuardBoundary([&]() -> HRESULT {
        const std::shared_ptr<ScanTask> task = core.FindTask(handle);
        if (!task) return kUnknownTask;
        return body(*task);
    });
}

}  // namespace

void* TaskManager::FindInterface(REFIID iid) {
    // Only IUnknown and the task manager interface are answered; any other id gets null.
    if (iid == IID_IUnknown || iid == Dov::IID_IDovTaskManager) return static_cast<Dov::IDovTaskManager*>(this);
    return nullptr;
}

HRESULT TaskManager::CreateTask(Dov::DovTask** task, DWORD, const Dov::EngineTaskParams* params) {
    DOV_FAILURE_POINT("TaskManager", 7);
    // The out pointer is cleared right after its null check, so every later failure leaves the
    // caller null.
    if (task == nullptr) return E_POINTER;
    *task = nullptr;
    // Null params are accepted and mean no cloud. Non-null params must carry exactly their own
    // size.
    if (params != nullptr && params->size != sizeof(Dov::EngineTaskParams)) return E_INVALIDARG;
    if (core_->Updating()) return kUpdating;
    return GuardBoundary([&] {
        // The cloud is on only for a clientId that is present and non-empty.
        const bool cloud = params != nullptr && params->clientId != nullptr && *params->clientId != L'\0';
        *task = core_->AddTask(std::make_shared<ScanTask>(*core_, cloud));
        return S_OK;
    });
}

HRESULT TaskManager::CloseTask(Dov::DovTask* handle) {
    DOV_FAILURE_POINT("TaskManager", 8);
    return GuardBoundary([&]() -> HRESULT {
        const std::shared_ptr<ScanTask> task = core_->FindTask(handle);
        if (!task) return kUnknownTask;
        // The handle leaves the table only after Close succeeds. On failure the task stays
        // findable under the same handle.
        const HRESULT closed = task->Close();
        if (FAILED(closed)) return closed;
        core_->RemoveTask(handle);
        return S_OK;
    });
}

HRESULT TaskManager::SetTaskOption(Dov::DovTask* task, const wchar_t* key, const wchar_t* value) {
    DOV_FAILURE_POINT("TaskManager", 9);
    return OnTask(*core_, task, [&](ScanTask& t) { return t.SetOption(key, value); });
}

HRESULT TaskManager::SetOption(const wchar_t* key, const wchar_t* value) {
    DOV_FAILURE_POINT("TaskManager", 11);
    // A null key or value is refused before anything is recorded or applied.
    if (key == nullptr || value == nullptr) return E_POINTER;
    return GuardBoundary([&] {
        // The option is recorded first and then applied to the core, both under kUnscoped.
        RecordManagerOption("TaskManager", kUnscoped, key, value);
        core_->SetManagerOption(kUnscoped, key, value);
        return S_OK;
    });
}

HRESULT TaskManager::SetScopedOption(DWORD scope, const wchar_t* key, const wchar_t* value) {
    DOV_FAILURE_POINT("TaskManager", 12);
    if (key == nullptr || value == nullptr) return E_POINTER;
    // kUnscoped belongs to SetOption, so a scoped call must name another scope.
    if (scope == kUnscoped) return E_INVALIDARG;
    return GuardBoundary([&] {
        RecordManagerOption("TaskManager", scope, key, value);
        core_->SetManagerOption(scope, key, value);
        return S_OK;
    });
}

HRESULT TaskManager::AddThreatToTask(Dov::DovTask* task, Dov::IDovScanObject* object) {
    DOV_FAILURE_POINT("TaskManager", 13);
    return OnTask(*core_, task, [&](ScanTask& t) { return t.AddThreat(object); });
}

HRESULT TaskManager::AppendTarget(Dov::DovTask* task, DWORD type, DWORD id, const wchar_t* path, DWORD, DWORD) {
    DOV_FAILURE_POINT("TaskManager", 14);
    return OnTask(*core_, task, [&](ScanTask& t) { return t.AppendTarget(type, id, path); });
}

HRESULT TaskManager::StartTask(Dov::DovTask* task, DWORD, DWORD) {
    DOV_FAILURE_POINT("TaskManager", 16);
    return OnTask(*core_, task, [&](ScanTask& t) { return t.Start(); });
}

HRESULT TaskManager::StopTask(Dov::DovTask* task) {
    DOV_FAILURE_POINT("TaskManager", 17);
    return OnTask(*core_, task, [&](ScanTask& t) { return t.Stop(); });
}

HRESULT TaskManager::PauseTask(Dov::DovTask* task) {
    DOV_FAILURE_POINT("TaskManager", 18);
    return OnTask(*core_, task, [&](ScanTask& t) { return t.Pause(); });
}

HRESULT TaskManager::ResumeTask(Dov::DovTask* task) {
    DOV_FAILURE_POINT("TaskManager", 19);
    return OnTask(*core_, task, [&](ScanTask& t) { return t.Resume(); });
}

HRESULT TaskManager::WaitTask(Dov::DovTask* task, DWORD milliseconds, DWORD) {
    DOV_FAILURE_POINT("TaskManager", 20);
    return OnTask(*core_, task, [&](ScanTask& t) { return t.Wait(milliseconds); });
}

HRESULT TaskManager::GetTaskState(Dov::DovTask* task, DWORD* state) {
    DOV_FAILURE_POINT("TaskManager", 22);
    // The pointer is checked before the lookup, so a null state gives E_POINTER even for an
    // unknown handle.
    if (state == nullptr) return E_POINTER;
    return OnTask(*core_, task, [&](ScanTask& t) {
        *state = t.State();
        return S_OK;
    });
}

HRESULT TaskManager::SetCallbacks(Dov::DovTask* task, Dov::IDovScanCallBack* scan,
                                  Dov::IDovNetDetectCallBack* netDetect, DWORD) {
    DOV_FAILURE_POINT("TaskManager", 24);
    return OnTask(*core_, task, [&](ScanTask& t) { return t.SetCallbacks(scan, netDetect); });
}

HRESULT TaskManager::SetToken(Dov::DovTask* task, const HANDLE* token, BOOL valid) {
    DOV_FAILURE_POINT("TaskManager", 25);
    return OnTask(*core_, task, [&](ScanTask& t) { return t.SetToken(token, valid); });
}

}  // namespace zel::dov
