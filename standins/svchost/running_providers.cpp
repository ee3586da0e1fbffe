/*
 * Creates one provider object for each class id the plug-in reports, then initialises and starts
 * it. The started providers are kept in running_, and StopAll tears them down last-first, both on
 * destruction and when a later start fails. A provider that cannot be created is skipped with a
 * warning. One whose Initialize fails is warned about but still kept and started.
 */
#include "running_providers.h"

#include "base/guid_text.h"

namespace zelhost {

namespace {

std::wstring Hex(HRESULT code) {
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(code));
    return text;
}

}  // namespace

RunningProviders::RunningProviders(const PluginLibrary& plugin, void (*warn)(const std::wstring& line)) {
    const PluginExports& x = plugin.Exports();
    uint32_t count = 0;
    x.getProviderCount(&count);
    std::vector<GUID> clsids(count);
    if (count > 0) x.getProviderInfo(clsids.data(), count);
    // Thrown when no provider was created: the code of the last failed creation, or this value
    // when the library reports no class ids.
    HRESULT lastFailure = static_cast<HRESULT>(0x80004005);
    for (const GUID& clsid : clsids) {
        const std::wstring name = zel::GuidText(clsid);
        void* object = nullptr;
        const HRESULT created = x.getClassObject(&clsid, &zel::kIID_IZelServiceProvider, &object);
        if (created != 0 || object == nullptr) {
            warn(L"provider " + name + L" cannot be created (" + Hex(created) + L")");
            lastFailure = created;
            continue;
        }
        auto* provider = static_cast<zel::IZelServiceProvider*>(object);
        const HRESULT initialised = provider->Initialize();
        if (initialised != 0) warn(L"provider " + name + L" failed to initialise (" + Hex(initialised) + L")");
        // Added before Start so that StopAll also tears down a provider whose start fails, since a
        // throwing constructor never runs the destructor.
        running_.push_back(provider);
        const HRESULT started = provider->Start();
        if (started != 0) {
            StopAll();
            throw HostError{L"provider " + name + L" failed to start", started};
        }
    }
    if (running_.empty()) throw HostError{L"no provider of the library could be created", lastFailure};
}

RunningProviders::~RunningProviders() { StopAll(); }

void RunningProviders::StopAll() {
    for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
        (*it)->Stop();
        (*it)->Uninitialize();
        (*it)->Release();
    }
    running_.clear();
}

}  // namespace zelhost
