// The built zelsansp.dll loaded by path as a host loads it, with its exports taken by
// ordinal. ZEL_DLL_RELATIVE_PATH is the DLL's path relative to the test executable.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>
#include <string>

#include "base/module_path.h"
#include "base/win_handles.h"
#include "module/class_registry.h"

namespace zel {

// The slots follow ordinals 1 to 8 in order, the same order as the names checked in the exports
// test. A slot stays null when its ordinal does not resolve.
struct ZelsanspExports {
    HRESULT(__stdcall* canUnloadNow)();
    HRESULT(__stdcall* getClassObject)(const CLSID*, const IID*, void**);
    HRESULT(__stdcall* getClassCount)(uint32_t*);
    HRESULT(__stdcall* getClassInfo)(ClassInfo*, int32_t);
    HRESULT(__stdcall* registerProviders)();
    HRESULT(__stdcall* unregisterProviders)();
    HRESULT(__stdcall* getSPClsidCount)(uint32_t*);
    HRESULT(__stdcall* getSPClsidInfo)(GUID*, uint32_t);
};

class LoadedDll {
public:
    // The path is built from the test executable's directory. The exports are filled only when the
    // load succeeds; otherwise every slot keeps the null from exports_{}.
    LoadedDll() {
        std::wstring exe;
        GetModuleFilePath(nullptr, exe);
        path_ = DirectoryOf(exe) + L"\\" + ZEL_DLL_RELATIVE_PATH;
        // A null handle from LoadLibraryW leaves module_ empty, so Loaded() is false and SetUp
        // fails.
        module_.reset(LoadLibraryW(path_.c_str()));
        if (!module_) return;
        exports_.canUnloadNow = Ordinal<decltype(exports_.canUnloadNow)>(1);
        exports_.getClassObject = Ordinal<decltype(exports_.getClassObject)>(2);
        exports_.getClassCount = Ordinal<decltype(exports_.getClassCount)>(3);
        exports_.getClassInfo = Ordinal<decltype(exports_.getClassInfo)>(4);
        exports_.registerProviders = Ordinal<decltype(exports_.registerProviders)>(5);
        exports_.unregisterProviders = Ordinal<decltype(exports_.unregisterProviders)>(6);
        exports_.getSPClsidCount = Ordinal<decltype(exports_.getSPClsidCount)>(7);
        exports_.getSPClsidInfo = Ordinal<decltype(exports_.getSPClsidInfo)>(8);
    }

    bool Loaded() const { return static_cast<bool>(module_); }
    HMODULE Module() const { return module_.get(); }
    const std::wstring& Path() const { return path_; }
    const ZelsanspExports& Exports() const { return exports_; }
    FARPROC ByName(const char* name) const { return GetProcAddress(module_.get(), name); }

private:
    // Looks up the export by ordinal through MAKEINTRESOURCEA and converts the FARPROC through
    // void* to the typed pointer F.
    template <class F>
    F Ordinal(int n) const {
        return reinterpret_cast<F>(
            reinterpret_cast<void*>(GetProcAddress(module_.get(), MAKEINTRESOURCEA(n))));
    }

    std::wstring path_;
    UniqueModule module_;
    ZelsanspExports exports_{};
};

}  // namespace zel
