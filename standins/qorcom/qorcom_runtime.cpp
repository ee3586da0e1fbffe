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
#include "base/win_handles.h"
#include "qorcom_registry.h"

namespace {

constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x800401F0);   // CO_E_NOTINITIALIZED
constexpr HRESULT kBadProgId = static_cast<HRESULT>(0x800401F3);        // CO_E_CLASSSTRING
constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154);  // REGDB_E_CLASSNOTREG
constexpr HRESULT kErrorInDll = static_cast<HRESULT>(0x800401F9);       // CO_E_ERRORINDLL
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);
constexpr HRESULT kUnexpected = static_cast<HRESULT>(0x8000FFFF);

using GetClassObjectFn = HRESULT(__stdcall*)(const CLSID*, const IID*, void**);
using CanUnloadNowFn = HRESULT(__stdcall*)();

// The class-information record of a component DLL (clsid, narrow name, reserved).
#pragma pack(push, 1)
struct ComponentClassInfo {
    // Packed to 1 so that the DLL's records are read with no padding between clsid, name and
    // reserved.
    CLSID clsid;
    const char* name;
    uint32_t reserved;
};
#pragma pack(pop)
using GetClassCountFn = HRESULT(__stdcall*)(uint32_t*);
using GetClassInfoFn = HRESULT(__stdcall*)(ComponentClassInfo*, int32_t);

// 0 stays S_OK; any other code is mapped with HRESULT_FROM_WIN32, so 2 becomes 0x80070002.
HRESULT FromWin32(LONG code) { return code == 0 ? 0 : HRESULT_FROM_WIN32(static_cast<DWORD>(code)); }

std::wstring Widen(const char* text) {
    // The length counts the terminator. Building the result from data() stops at the first NUL. A
    // failed conversion yields an empty string.
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    return std::wstring(wide.data());
}

// Loads a component DLL by full path; its own dependencies are searched beside it.
HMODULE LoadComponent(const std::wstring& path) {
    // With the altered search path, the DLL's own dependencies are looked for in its folder first.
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
        // The first call answers S_OK and later ones S_FALSE, so each caller must call
        // Uninitialize once.
        return ++initializations_ == 1 ? S_OK : S_FALSE;
    }

    // 0 when this call ended the last initialisation, S_FALSE while others remain.
    HRESULT Uninitialize() {
        zel::CriticalSectionLock hold(lock_);
        // An unmatched Uninitialize answers kUnexpected and leaves the count at zero.
        if (initializations_ == 0) return kUnexpected;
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
        // The lookup holds the lock only while the module is found or loaded. The class-object
        // function runs after the lock is released.
        return getClassObject(&clsid, &iid, object);
    }

private:
    Runtime() = default;

    HRESULT FindClassObjectEntry(const CLSID& clsid, GetClassObjectFn* getClassObject) {
        zel::CriticalSectionLock hold(lock_);
        if (initializations_ == 0) return kNotInitialized;
        std::wstring path;
        // Any registry failure, including an empty path, is reported as the class not being
        // registered.
        if (qorcom::FindPathOfClsid(clsid, &path) != ERROR_SUCCESS) return kClassNotRegistered;
        HMODULE module = ComponentModule(path);
        // A DLL that fails to load reports the loader's error as an HRESULT.
        if (module == nullptr) return FromWin32(static_cast<LONG>(GetLastError()));
        *getClassObject =
            reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "QorDllGetClassObject")));
        return *getClassObject == nullptr ? kErrorInDll : S_OK;
    }

    HMODULE ComponentModule(const std::wstring& path) {
        // Paths are keyed upper-cased, so spellings that differ only in case share one loaded
        // module.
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
            // Modules whose QorDllCanUnloadNow answers anything but S_OK stay loaded, across the
            // next initialisation too. Those that answer S_OK, or lack the export, are erased,
            // which destroys their zel::UniqueModule.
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
    if (clsid == nullptr) return kInvalidArgument;
    if (progId.empty()) return kBadProgId;
    // Every lookup failure, including a malformed registered CLSID, becomes kBadProgId. A null
    // clsid is checked first.
    return qorcom::FindClsidOfProgId(progId.c_str(), clsid) == ERROR_SUCCESS ? S_OK : kBadProgId;
}

// Enters every class a component DLL lists, its name taken as the ProgID.
HRESULT RegisterServer(const wchar_t* path) {
    if (path == nullptr || *path == L'\0') return kInvalidArgument;
    // The DLL is loaded only for the duration of this call, since module is destroyed on return.
    // Each class is registered with the path exactly as given.
    zel::UniqueModule module(LoadComponent(path));
    if (!module) return FromWin32(static_cast<LONG>(GetLastError()));
    auto getCount = reinterpret_cast<GetClassCountFn>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), "QorDllGetClassCount")));
    auto getInfo = reinterpret_cast<GetClassInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), "QorDllGetClassInfo")));
    if (getCount == nullptr || getInfo == nullptr) return kErrorInDll;
    uint32_t count = 0;
    if (FAILED(getCount(&count))) return kErrorInDll;
    // The vector is sized by the DLL's own count before QorDllGetClassInfo fills it.
    std::vector<ComponentClassInfo> classes(count);
    if (count > 0 && FAILED(getInfo(classes.data(), static_cast<int32_t>(count)))) return kErrorInDll;
    for (const ComponentClassInfo& info : classes) {
        // Classes without a name are skipped. The first registry error stops the loop, and classes
        // already entered stay registered.
        if (info.name == nullptr) continue;
        const LONG written = qorcom::RegisterQorComponent(Widen(info.name).c_str(), info.clsid, path);
        if (written != ERROR_SUCCESS) return FromWin32(written);
    }
    return S_OK;
}

}  // namespace

extern "C" {

// The reserved argument is ignored. Initialising answers S_OK on the first call and S_FALSE after.
__declspec(dllexport) HRESULT __stdcall QorCoInitialize(void* /*reserved*/) {
    return zel::GuardBoundary([] { return Runtime::Instance().Initialize(); });
}

#ifndef QORCOM_WITHOUT_UNINITIALIZE
// Exported only when QORCOM_WITHOUT_UNINITIALIZE is not defined; the last matching call frees the
// unused components.
__declspec(dllexport) HRESULT __stdcall QorCoUninitialize() {
    return zel::GuardBoundary([] { return Runtime::Instance().Uninitialize(); });
}
#endif

__declspec(dllexport) HRESULT __stdcall QorCoCreateInstance(const CLSID* clsid, const IID* iid, void** object) {
    return zel::GuardBoundary([&]() -> HRESULT {
        // *object is cleared before the lookup, so a failure before the DLL is reached leaves it
        // null.
        if (clsid == nullptr || iid == nullptr || object == nullptr) return kInvalidArgument;
        *object = nullptr;
        return Runtime::Instance().CreateInstance(*clsid, *iid, object);
    });
}

__declspec(dllexport) HRESULT __stdcall QorCoCLSIDFromProgID(const char* progId, CLSID* clsid) {
    // A null ProgID is read as empty and answers kBadProgId, unless clsid is null, which answers
    // kInvalidArgument first.
    return zel::GuardBoundary([&] { return ClsidFromProgId(progId == nullptr ? L"" : Widen(progId), clsid); });
}

__declspec(dllexport) HRESULT __stdcall QorCoCLSIDFromProgIDW(const wchar_t* progId, CLSID* clsid) {
    return zel::GuardBoundary([&] { return ClsidFromProgId(progId == nullptr ? L"" : progId, clsid); });
}

// A DLL that lacks either listing export, or whose listing fails, answers kErrorInDll.
__declspec(dllexport) HRESULT __stdcall QorRegisterServerW(const wchar_t* path) {
    return zel::GuardBoundary([&] { return RegisterServer(path); });
}

}  // extern "C"
