// The component runtime: a process-wide initialisation count, ProgID -> CLSID lookup
// and creation of component objects from DLLs registered by full path (see
// qorcom_registry.h). Component DLLs stay loaded while the runtime is initialised; the
// last QorCoUninitialize frees those that answer QorDllCanUnloadNow with 0.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/boundary_guard.h"
#include "base/plugin_exports.h"
#include "base/win_handles.h"
#include "qorcom_registry.h"

namespace {


using zel::CanUnloadNowFn;
using zel::GetClassCountFn;
using zel::GetClassInfoFn;
using zel::GetClassObjectFn;

HRESULT FromWin32(LONG code) { return code == 0 ? 0 : HRESULT_FROM_WIN32(static_cast<DWORD>(code)); }

std::wstring Widen(const char* text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    return std::wstring(wide.data());
}

// Loads a component DLL by full path; its own dependencies are searched beside it.
HMODULE LoadComponent(const std::wstring& path) {
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

class Runtime {
public:
    static Runtime& Instance() {
        static Runtime runtime;
        return runtime;
    }

    HRESULT Initialize() {
        zel::CriticalSectionLock hold(lock_);
        return ++initializations_ == 1 ? S_OK : S_FALSE;
    }

    // 0 when this call ended the last initialisation, S_FALSE while others remain.
    HRESULT Uninitialize() {
        zel::CriticalSectionLock hold(lock_);
        if (initializations_ == 0) return E_UNEXPECTED;
        if (--initializations_ > 0) return S_FALSE;
        FreeUnusedComponents();
        return S_OK;
    }

    // The component's own creation runs outside the lock: it may create further
    // objects through the runtime, from any thread.
    HRESULT CreateInstance(const CLSID& clsid, const IID& iid, void** object) {
        GetClassObjectFn getClassObject = nullptr;
        const HRESULT found = FindClassObjectEntry(clsid, &getClassObject);
        if (found != S_OK) return found;
        return getClassObject(&clsid, &iid, object);
    }

private:
    Runtime() = default;

    HRESULT FindClassObjectEntry(const CLSID& clsid, GetClassObjectFn* getClassObject) {
        zel::CriticalSectionLock hold(lock_);
        if (initializations_ == 0) return CO_E_NOTINITIALIZED;
        std::wstring path;
        if (qorcom::FindPathOfClsid(clsid, &path) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
        HMODULE module = ComponentModule(path);
        if (module == nullptr) return FromWin32(static_cast<LONG>(GetLastError()));
        *getClassObject =
            reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "QorDllGetClassObject")));
        return *getClassObject == nullptr ? CO_E_ERRORINDLL : S_OK;
    }

    HMODULE ComponentModule(const std::wstring& path) {
        const std::wstring key = Folded(path);
        auto found = components_.find(key);
        if (found != components_.end()) return found->second.get();
        zel::UniqueModule module(LoadComponent(path));
        if (!module) return nullptr;
        HMODULE handle = module.get();
        components_.emplace(key, std::move(module));
        return handle;
    }

    void FreeUnusedComponents() {
        for (auto it = components_.begin(); it != components_.end();) {
            auto canUnload = reinterpret_cast<CanUnloadNowFn>(
                reinterpret_cast<void*>(GetProcAddress(it->second.get(), "QorDllCanUnloadNow")));
            if (canUnload != nullptr && canUnload() != S_OK) {
                ++it;
                continue;
            }
            it = components_.erase(it);
        }
    }

    static std::wstring Folded(std::wstring path) {
        CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
        return path;
    }

    zel::CriticalSection lock_;
    LONG initializations_ = 0;
    std::map<std::wstring, zel::UniqueModule> components_;  // upper-cased path -> module
};

HRESULT ClsidFromProgId(const std::wstring& progId, CLSID* clsid) {
    if (clsid == nullptr) return E_INVALIDARG;
    if (progId.empty()) return CO_E_CLASSSTRING;
    return qorcom::FindClsidOfProgId(progId.c_str(), clsid) == ERROR_SUCCESS ? S_OK : CO_E_CLASSSTRING;
}

// Enters every class a component DLL lists, its name taken as the ProgID.
HRESULT RegisterServer(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return E_INVALIDARG;
    zel::UniqueModule module(LoadComponent(path));
    if (!module) return FromWin32(static_cast<LONG>(GetLastError()));
    auto getCount = reinterpret_cast<GetClassCountFn>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), "QorDllGetClassCount")));
    auto getInfo = reinterpret_cast<GetClassInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), "QorDllGetClassInfo")));
    if (getCount == nullptr || getInfo == nullptr) return CO_E_ERRORINDLL;
    uint32_t count = 0;
    if (FAILED(getCount(&count))) return CO_E_ERRORINDLL;
    std::vector<zel::ClassInfo> classes(count);
    if (count > 0 && FAILED(getInfo(classes.data(), static_cast<int32_t>(count)))) return CO_E_ERRORINDLL;
    for (const zel::ClassInfo& info : classes) {
        if (info.name == nullptr) continue;
        const LONG written = qorcom::RegisterQorComponent(Widen(info.name).c_str(), info.clsid, path);
        if (written != ERROR_SUCCESS) return FromWin32(written);
    }
    return S_OK;
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT __stdcall QorCoInitialize(void* /*reserved*/) {
    return zel::GuardBoundary([] { return Runtime::Instance().Initialize(); });
}

#ifndef QORCOM_WITHOUT_UNINITIALIZE
__declspec(dllexport) HRESULT __stdcall QorCoUninitialize() {
    return zel::GuardBoundary([] { return Runtime::Instance().Uninitialize(); });
}
#endif

__declspec(dllexport) HRESULT __stdcall QorCoCreateInstance(const CLSID* clsid, const IID* iid, void** object) {
    return zel::GuardBoundary([&]() -> HRESULT {
        if (clsid == nullptr || iid == nullptr || object == nullptr) return E_INVALIDARG;
        *object = nullptr;
        return Runtime::Instance().CreateInstance(*clsid, *iid, object);
    });
}

__declspec(dllexport) HRESULT __stdcall QorCoCLSIDFromProgID(const char* progId, CLSID* clsid) {
    return zel::GuardBoundary([&] { return ClsidFromProgId(progId == nullptr ? L"" : Widen(progId), clsid); });
}

__declspec(dllexport) HRESULT __stdcall QorCoCLSIDFromProgIDW(const wchar_t* progId, CLSID* clsid) {
    return zel::GuardBoundary([&] { return ClsidFromProgId(progId == nullptr ? L"" : progId, clsid); });
}

__declspec(dllexport) HRESULT __stdcall QorRegisterServerW(const wchar_t* path) {
    return zel::GuardBoundary([&] { return RegisterServer(path); });
}

}  // extern "C"
