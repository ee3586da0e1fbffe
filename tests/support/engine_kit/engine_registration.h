// Enters the stand-in engine dov.dll with the component runtime stand-in, as an install
// does, so that the provider (in this process or in a host started afterwards) creates it
// by ProgID.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"

namespace zel::engine_kit {

// Answers the registration's code, or the load's failure as an HRESULT. The runtime stays
// loaded in `keptRuntime` for the caller (a provider in this process uses it next).
inline HRESULT RegisterEngineWithRuntime(const std::wstring& qorcomDll, const std::wstring& dovDll,
                                         UniqueModule& keptRuntime) {
    keptRuntime.reset(LoadLibraryW(qorcomDll.c_str()));
    if (!keptRuntime) return HRESULT_FROM_WIN32(GetLastError());
    using RegisterServerFn = HRESULT(__stdcall*)(const wchar_t*);
    const auto registerServer = reinterpret_cast<RegisterServerFn>(
        reinterpret_cast<void*>(GetProcAddress(keptRuntime.get(), "QorRegisterServerW")));
    if (registerServer == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return registerServer(dovDll.c_str());
}

// The same for a host started afterwards: the runtime is unloaded again.
inline HRESULT RegisterEngineWithRuntime(const std::wstring& qorcomDll, const std::wstring& dovDll) {
    UniqueModule runtime;
    return RegisterEngineWithRuntime(qorcomDll, dovDll, runtime);
}

}  // namespace zel::engine_kit
