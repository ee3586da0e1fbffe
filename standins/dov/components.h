// The platform's smaller components: configuration, light task manager, update control.
#pragma once

#include <memory>

#include "com_object.h"
#include "engine_core.h"
#include "engine/dov_engine.h"

namespace zel::dov {

class Config final : public ComObject<Config, Dov::IDovConfig> {
public:
    explicit Config(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}
    void* FindInterface(REFIID iid);

    HRESULT STDMETHODCALLTYPE SetValue(const wchar_t* key, const wchar_t* value, DWORD persist) override;
    HRESULT STDMETHODCALLTYPE GetValue(const wchar_t* key, wchar_t** value) override;
    HRESULT STDMETHODCALLTYPE SetScopedValue(DWORD scope, const wchar_t* key, const wchar_t* value, DWORD persist) override;
    HRESULT STDMETHODCALLTYPE GetScopedValue(DWORD scope, const wchar_t* key, wchar_t** value) override;

private:
    HRESULT Set(DWORD scope, const wchar_t* key, const wchar_t* value, DWORD persist);
    HRESULT Get(DWORD scope, const wchar_t* key, wchar_t** value);
    std::shared_ptr<EngineCore> core_;
};

// Options for the quick tasks of the file monitor, which this engine does not run:
// they are kept and otherwise unused.
class LightTaskManager final : public ComObject<LightTaskManager, Dov::IDovLightTaskManager> {
public:
    void* FindInterface(REFIID iid);
    HRESULT STDMETHODCALLTYPE SetOption(const wchar_t* key, const wchar_t* value) override;
    HRESULT STDMETHODCALLTYPE SetScopedOption(DWORD scope, const wchar_t* key, const wchar_t* value) override;

private:
    std::mutex lock_;
    std::map<std::pair<DWORD, std::wstring>, std::wstring> options_;
};

// Between the begin and the end of an update no task is created.
class UpdateControl final : public ComObject<UpdateControl, Dov::IDovUpdateControl> {
public:
    explicit UpdateControl(std::shared_ptr<EngineCore> core) : core_(std::move(core)) {}
    void* FindInterface(REFIID iid);
    HRESULT STDMETHODCALLTYPE Notify(DWORD phase) override;

private:
    std::shared_ptr<EngineCore> core_;
};

}  // namespace zel::dov
