// The providers of a plug-in library, created, initialised and started as the suite's
// host does, and stopped, uninitialised and released again (in reverse order) when the
// object goes.
#pragma once

#include <string>
#include <vector>

#include "base/com_ref.h"
#include "ipc/service_provider.h"
#include "plugin_modules.h"

namespace zelhost {

class RunningProviders {
public:
    // Warnings (a provider that cannot be created, or whose initialise fails) go to
    // `warn`; none started at all is a HostError.
    RunningProviders(const PluginLibrary& plugin, void (*warn)(const std::wstring& line));
    ~RunningProviders();
    RunningProviders(const RunningProviders&) = delete;
    RunningProviders& operator=(const RunningProviders&) = delete;

private:
    // Stop, uninitialise (also after a failed initialise: it frees what that took) and
    // release, last started first.
    void StopAll();

    std::vector<zel::ComRef<zel::IZelServiceProvider>> running_;
};

}  // namespace zelhost
