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
    x.getSPClsidCount(&count);
    std::vector<GUID> clsids(count);
    if (count > 0) x.getSPClsidInfo(clsids.data(), count);
    HRESULT lastFailure = E_FAIL;
    for (const GUID& clsid : clsids) {
        const std::wstring name = zel::GuidText(clsid);
        zel::ComRef<zel::IZelServiceProvider> provider;
        const HRESULT created = x.getClassObject(&clsid, &zel::kIID_IZelServiceProvider, provider.put_void());
        if (created != 0 || !provider) {
            warn(L"provider " + name + L" cannot be created (" + Hex(created) + L")");
            lastFailure = created;
            continue;
        }
        const HRESULT initialised = provider->Initialize();
        if (initialised != 0) warn(L"provider " + name + L" failed to initialise (" + Hex(initialised) + L")");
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
        it->reset();
    }
    running_.clear();
}

}  // namespace zelhost
