/*
 * Holds one platform's shared state: its configuration store, the task manager's options, the
 * update flag and a table of open tasks keyed by handle. One mutex guards the options and the
 * table. A generation counter lets tasks notice option changes. A count of open tasks is shared by
 * every core in the process.
 */
#include "engine_core.h"

#include "engine_paths.h"

namespace zel::dov {

EngineCore::EngineCore() : config_(DataFile(L"config.json")) {}

void EngineCore::SetManagerOption(DWORD scope, const std::wstring& key, const std::wstring& value) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        managerOptions_[{scope, key}] = value;
    }
    // The generation rises after the new value is stored, so a task that sees the new number also
    // finds the new value.
    ++generation_;
}

std::optional<std::wstring> EngineCore::InheritedOption(const std::wstring& key) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The scan task scope is tried before the unscoped value.
        for (DWORD scope : {kScanTaskScope, kUnscoped}) {
            const auto it = managerOptions_.find({scope, key});
            if (it != managerOptions_.end()) return it->second;
        }
    }
    // The configuration is consulted only when the task manager holds neither value.
    if (std::optional<std::wstring> value = config_.Get(kScanTaskScope, key)) return value;
    return config_.Get(kUnscoped, key);
}

namespace {
// One counter for all cores, which DovOpenTaskCount reports.
std::atomic<LONG> openTasks{0};  // of every platform of the process
}  // namespace

LONG OpenTaskCount() { return openTasks.load(); }

Dov::DovTask* EngineCore::AddTask(std::shared_ptr<ScanTask> task) {
    std::lock_guard<std::mutex> hold(lock_);
    ++openTasks;
    // Handles start at 0x1000 and rise by 4, are never null and are never reused, so a closed
    // task's handle cannot find a newer task.
    const uintptr_t id = nextTask_;
    nextTask_ += 4;
    tasks_[id] = std::move(task);
    return reinterpret_cast<Dov::DovTask*>(id);
}

std::shared_ptr<ScanTask> EngineCore::FindTask(Dov::DovTask* handle) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tasks_.find(reinterpret_cast<uintptr_t>(handle));
    return it == tasks_.end() ? nullptr : it->second;
}

std::shared_ptr<ScanTask> EngineCore::RemoveTask(Dov::DovTask* handle) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = tasks_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == tasks_.end()) return nullptr;
    std::shared_ptr<ScanTask> task = std::move(it->second);
    tasks_.erase(it);
    // The count drops only when a task was really removed, so closing a handle twice does not
    // count twice.
    --openTasks;
    return task;
}

std::vector<std::shared_ptr<ScanTask>> EngineCore::Tasks() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::shared_ptr<ScanTask>> all;
    // The list is a copy, so callers can walk it without holding the lock.
    for (const auto& entry : tasks_) all.push_back(entry.second);
    return all;
}

}  // namespace zel::dov
