// The two modules the host loads, in the suite's order: its base library first (so that
// a plug-in finds it already loaded), then the plug-in library by path.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/win_handles.h"
#include "module/class_registry.h"
#include "zelbase_host_api.h"

namespace zelhost {

// Failures of the host: a one-line message and the code behind it.
struct HostError {
    std::wstring message;
    HRESULT code;
};

class BaseLibrary {
public:
    // Loads and initialises zelbase.dll from the path; `logFile` names the debug log.
    BaseLibrary(const std::wstring& path, const std::wstring& logFile);
    ~BaseLibrary();
    BaseLibrary(const BaseLibrary&) = delete;
    BaseLibrary& operator=(const BaseLibrary&) = delete;

    HRESULT StartDelivery() const;
    HRESULT StopDelivery() const;
    HRESULT SetEventReceiver(ZelHostEventReceiver receiver, void* cookie) const;
    HRESULT DispatchRequest(const char* path, const char* request, zel::ResponseSink* sink,
                            zel::RequestContext* context) const;

private:
    template <class Fn>
    Fn Entry(const char* name) const;

    zel::UniqueModule module_;
};

// The eight exports of a plug-in library, looked up by name.
struct PluginExports {
    HRESULT(__stdcall* canUnloadNow)();
    HRESULT(__stdcall* getClassObject)(const CLSID*, const IID*, void**);
    HRESULT(__stdcall* getClassCount)(uint32_t*);
    HRESULT(__stdcall* getClassInfo)(zel::ClassInfo*, int32_t);
    HRESULT(__stdcall* registerProviders)();
    HRESULT(__stdcall* unregisterProviders)();
    HRESULT(__stdcall* getProviderCount)(uint32_t*);
    HRESULT(__stdcall* getProviderInfo)(GUID*, uint32_t);
};

class PluginLibrary {
public:
    explicit PluginLibrary(const std::wstring& path);
    const PluginExports& Exports() const { return exports_; }

private:
    zel::UniqueModule module_;
    PluginExports exports_{};
};

}  // namespace zelhost
