// What one platform's components share: the configuration, the options of every task,
// the update state and the table of open tasks.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config_store.h"
#include "engine/dov_components.h"

namespace zel::dov {

class ScanTask;

// Tasks created and not yet closed, over every platform of the process.
LONG OpenTaskCount();

// The scope whose options scan tasks use.
constexpr DWORD kScanTaskScope = 0;

class EngineCore {
public:
    EngineCore();

    ConfigStore& Config() { return config_; }

    // Options of every task of the task manager; each change is noticed by running
    // tasks before their next object.
    void SetManagerOption(DWORD scope, const std::wstring& key, const std::wstring& value);
    LONG OptionGeneration() const { return generation_.load(); }
    // A task option's value when the task has none of its own: the task manager's option
    // (scan scope, then unscoped), then the configuration's value (likewise).
    std::optional<std::wstring> InheritedOption(const std::wstring& key);

    void SetUpdating(bool updating) { updating_.store(updating); }
    bool Updating() const { return updating_.load(); }

    Dov::DovTask* AddTask(std::shared_ptr<ScanTask> task);
    std::shared_ptr<ScanTask> FindTask(Dov::DovTask* handle);
    std::shared_ptr<ScanTask> RemoveTask(Dov::DovTask* handle);
    std::vector<std::shared_ptr<ScanTask>> Tasks();

private:
    ConfigStore config_;
    std::mutex lock_;
    std::map<std::pair<DWORD, std::wstring>, std::wstring> managerOptions_;
    std::atomic<LONG> generation_{0};
    std::atomic<bool> updating_{false};
    std::map<uintptr_t, std::shared_ptr<ScanTask>> tasks_;
    uintptr_t nextTask_ = 0x1000;
};

}  // namespace zel::dov
