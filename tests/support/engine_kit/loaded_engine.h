// The stand-in engine dov.dll loaded in-process, by path, with its platform created and
// started through its class export, and its task manager and configuration at hand.
// The engine keeps its files in dataFolder (DOV_DATA_DIR is set before it loads).
#pragma once

#include <string>

#include "base/win_handles.h"
#include "engine/dov_engine.h"
#include "support/engine_kit/kit_object.h"
#include "support/test_paths.h"

namespace zel::engine_kit {

class LoadedEngine {
public:
    LoadedEngine(const std::wstring& dllPath, const std::wstring& dataFolder);
    ~LoadedEngine();
    LoadedEngine(const LoadedEngine&) = delete;
    LoadedEngine& operator=(const LoadedEngine&) = delete;

    bool Ready() const { return tasks_ != nullptr; }
    HMODULE Module() const { return module_.get(); }
    Dov::IDovPlatform* Platform() const { return platform_.get(); }
    Dov::IDovTaskManager* Tasks() const { return tasks_.get(); }
    Dov::IDovConfig* Config() const { return config_.get(); }
    HRESULT CreateObject(const CLSID& clsid, const IID& iid, void** object) const;
    // Fails the slot of the component with the code (0 removes the failure).
    HRESULT InjectFailure(const char* component, DWORD slot, HRESULT code) const;

private:
    UniqueModule module_;
    ComRef<Dov::IDovPlatform> platform_;
    ComRef<Dov::IDovTaskManager> tasks_;
    ComRef<Dov::IDovConfig> config_;
};

}  // namespace zel::engine_kit
