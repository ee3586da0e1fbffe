// The two modules the host loads, in the suite's order: its base library first (so that
// a plug-in finds it already loaded), then the plug-in library by path.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "base/plugin_exports.h"
#include "base/win_handles.h"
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

    // Requests are delivered while one lives; its end returns once the requests being
    // delivered have returned (the providers they call may be released after it).
    class Delivery {
    public:
        explicit Delivery(const BaseLibrary& base);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        const BaseLibrary& base_;
    };

    HRESULT SetEventReceiver(ZelHostEventReceiver receiver, void* cookie) const;
    HRESULT DispatchRequest(const char* path, const char* request, zel::ResponseSink* sink,
                            zel::RequestContext* context) const;

private:
    template <class Fn>
    Fn Entry(const char* name) const;

    zel::UniqueModule module_;
};

using zel::PluginExports;

// A plug-in library with its eight exports looked up by name. Unloaded at the end only
// when its QorDllCanUnloadNow allows it; else it stays loaded until the process ends
// (objects of it still live, threads of it may still run).
class PluginLibrary {
public:
    explicit PluginLibrary(const std::wstring& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
    const PluginExports& Exports() const { return exports_; }

private:
    zel::UniqueModule module_;
    PluginExports exports_{};
};

}  // namespace zelhost
