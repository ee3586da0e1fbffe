// Reaching the engine's components for one operation: each is fetched from the platform
// at the operation's start and released at its end; stored texts are copied out of the
// engine's allocation at once.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "engine/dov_engine.h"

namespace zel {

// The platform's component of that interface; null when the platform is null or refuses.
template <class Interface>
ComRef<Interface> FetchComponent(Dov::IDovPlatform* platform, REFIID iid) {
    ComRef<Interface> component;
    if (platform == nullptr) return component;
    if (FAILED(platform->GetComponent(iid, reinterpret_cast<void**>(component.put())))) component.reset();
    return component;
}

inline ComRef<Dov::IDovConfig> FetchConfig(Dov::IDovPlatform* platform) {
    return FetchComponent<Dov::IDovConfig>(platform, Dov::IID_IDovConfig);
}

// A new object of one of the engine's classes; null when the platform is null or refuses.
template <class Interface>
ComRef<Interface> CreateEngineObject(Dov::IDovPlatform* platform, const char* progId, REFIID iid) {
    ComRef<Interface> object;
    if (platform == nullptr) return object;
    if (FAILED(platform->CreateObject(progId, iid, reinterpret_cast<void**>(object.put())))) object.reset();
    return object;
}

// The stored text of an unscoped or a scoped key: 0 with the text, or the engine's
// negative code (a missing key included).
[[nodiscard]] HRESULT GetConfigText(Dov::IDovConfig& config, const wchar_t* key, std::wstring& text);
[[nodiscard]] HRESULT GetScopedConfigText(Dov::IDovConfig& config, DWORD scope, const wchar_t* key, std::wstring& text);

// "1" or "0".
inline const wchar_t* FlagText(bool set) { return set ? L"1" : L"0"; }

}  // namespace zel
