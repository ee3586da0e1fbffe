/*
 * Loads the engine DLL in-process after pointing it at its data folder, then creates its platform
 * through the DLL's exported class-object function, starts it, and fetches its configuration and
 * task manager. Any failed step leaves tasks_ null, and that is what Ready() checks. The
 * destructor stops the platform and drops every interface before the module member releases the
 * DLL.
 */
#include "support/engine_kit/loaded_engine.h"

#include "dov_classes.h"
#include "dov_failures.h"

namespace zel::engine_kit {

LoadedEngine::LoadedEngine(const std::wstring& dllPath, const std::wstring& dataFolder) {
    // This is set before LoadLibraryW so the engine sees the folder from the moment it loads.
    SetEnvironmentVariableW(L"DOV_DATA_DIR", dataFolder.c_str());
    module_.reset(LoadLibraryW(dllPath.c_str()));
    if (!module_) return;
    // The || chain stops at the first failed step, and the members of later steps stay null.
    if (FAILED(CreateObject(dov_classes::kPlatform, Dov::IID_IDovPlatform, reinterpret_cast<void**>(platform_.put()))) ||
        FAILED(platform_->Init(0, 0, 0, 0)) ||
        FAILED(platform_->GetComponent(Dov::IID_IDovConfig, reinterpret_cast<void**>(config_.put()))) ||
        FAILED(platform_->GetComponent(Dov::IID_IDovTaskManager, reinterpret_cast<void**>(tasks_.put())))) {
        // Ready() tests only tasks_, so clearing it marks the engine as not ready even when
        // platform_ and config_ were obtained.
        tasks_.reset();
    }
}

LoadedEngine::~LoadedEngine() {
    // Uninit runs while every interface is still held; module_ is declared first, so it is
    // destroyed last, after these resets.
    if (platform_) platform_->Uninit(0);
    tasks_.reset();
    config_.reset();
    platform_.reset();
}

HRESULT LoadedEngine::CreateObject(const CLSID& clsid, const IID& iid, void** object) const {
    using GetClassObject = HRESULT(__stdcall*)(const CLSID*, const IID*, void**);
    const auto create = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), "QorDllGetClassObject")));
    // A DLL without this export yields E_NOTIMPL; the export is looked up again on each call.
    if (create == nullptr) return E_NOTIMPL;
    return create(&clsid, &iid, object);
}

HRESULT LoadedEngine::InjectFailure(const char* component, DWORD slot, HRESULT code) const {
    const auto inject = reinterpret_cast<DovInjectFailureFn>(
        reinterpret_cast<void*>(GetProcAddress(module_.get(), kDovInjectFailureExport)));
    return inject != nullptr ? inject(component, slot, code) : E_NOTIMPL;
}

}  // namespace zel::engine_kit
