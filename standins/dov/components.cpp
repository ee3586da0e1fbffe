/*
 * Implements the configuration, light task manager and update control components over a shared
 * EngineCore. Config checks the caller's pointers, then reads and writes the core's ConfigStore. A
 * value that nobody stored falls back to a fixed table of installation defaults. LightTaskManager
 * records each option in the manager option log and keeps it in its own map. UpdateControl turns
 * begin and end notices into the core's updating flag.
 */
#include "components.h"

#include "failure_injection.h"
#include "base/boundary_guard.h"
#include "option_log.h"
#include "text.h"

namespace zel::dov {
namespace {

// What the configuration answers for a setting of a new installation that nobody has
// stored: the five file-engine options of scopes 0 to 2 (archives and auto clean on) and
// the global filters (off, no size limit). Tasks do not read these: they fall back to
// their own defaults, which are the same.
std::optional<std::wstring> InstallationDefault(DWORD scope, const std::wstring& key) {
    struct Default {
        bool scoped;
        const wchar_t* key;
        const wchar_t* value;
    };
    static const Default kDefaults[] = {
        {true, Dov::kOptionArchive, L"1"},
        {true, Dov::kOptionAutoClean, L"1"},
        {true, Dov::kOptionQuarantineBeforeClean, L"0"},
        {true, Dov::kOptionOnlyProgramsAndDocuments, L"0"},
        {true, Dov::kOptionDeleteWhenCleanFails, L"0"},
        {false, Dov::kOptionSizeFilter, L"0"},
        {false, Dov::kOptionSkipFileSize, L"0"},
        {false, Dov::kOptionExtensionFilter, L"0"},
        {false, Dov::kOptionPathFilter, L"0"},
    };
    // Any scope but kUnscoped looks in the scoped rows. Only scopes 0 to 2 have defaults. For
    // example, scope 1 with kOptionArchive gives "1", while kUnscoped with kOptionArchive finds no
    // row and gives nullopt.
    const bool scoped = scope != kUnscoped;
    if (scoped && scope > 2) return std::nullopt;
    for (const Default& entry : kDefaults) {
        if (entry.scoped == scoped && key == entry.key) return std::wstring(entry.value);
    }
    return std::nullopt;
}

}  // namespace

void* Config::FindInterface(REFIID iid) {
    // IUnknown is answered with the same IDovConfig pointer, so both interfaces name one object.
    if (iid == IID_IUnknown || iid == Dov::IID_IDovConfig) return static_cast<Dov::IDovConfig*>(this);
    return nullptr;
}

HRESULT Config::Set(DWORD scope, const wchar_t* key, const wchar_t* value, DWORD persist) {
    // Bad pointers and an empty key are refused before the store is touched.
    if (key == nullptr || value == nullptr) return E_POINTER;
    if (*key == L'\0') return E_INVALIDARG;
    return GuardBoundary([&] {
        // The store returns false only for a persistent write that failed, which is reported here
        // as ERROR_WRITE_FAULT.
        return core_->Config().Set(scope, key, value, persist != 0) ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    });
}

HRESULT Config::Get(DWORD scope, const wchar_t* key, wchar_t** value) {
    if (key == nullptr || value == nullptr) return E_POINTER;
    *value = nullptr;
    return GuardBoundary([&]() -> HRESULT {
        std::optional<std::wstring> stored = core_->Config().Get(scope, key);
        // A stored value, in memory or in the file, wins over the default. With nothing stored,
        // Get(0, kOptionArchive) still returns "1".
        if (!stored) stored = InstallationDefault(scope, key);
        if (!stored) return Dov::kNotFound;
        *value = CoTaskCopy(*stored);
        // The caller receives the copy only on S_OK; on every other result *value stays null.
        return *value == nullptr ? E_OUTOFMEMORY : S_OK;
    });
}

HRESULT Config::SetValue(const wchar_t* key, const wchar_t* value, DWORD persist) {
    DOV_FAILURE_POINT("Config", 7);
    return Set(kUnscoped, key, value, persist);
}

HRESULT Config::GetValue(const wchar_t* key, wchar_t** value) {
    DOV_FAILURE_POINT("Config", 8);
    return Get(kUnscoped, key, value);
}

HRESULT Config::SetScopedValue(DWORD scope, const wchar_t* key, const wchar_t* value, DWORD persist) {
    DOV_FAILURE_POINT("Config", 10);
    // The scoped calls refuse kUnscoped, so unscoped values are reached only through SetValue and
    // GetValue.
    if (scope == kUnscoped) return E_INVALIDARG;
    return Set(scope, key, value, persist);
}

HRESULT Config::GetScopedValue(DWORD scope, const wchar_t* key, wchar_t** value) {
    DOV_FAILURE_POINT("Config", 11);
    if (scope == kUnscoped) return E_INVALIDARG;
    return Get(scope, key, value);
}

void* LightTaskManager::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == Dov::IID_IDovLightTaskManager) return static_cast<Dov::IDovLightTaskManager*>(this);
    return nullptr;
}

HRESULT LightTaskManager::SetOption(const wchar_t* key, const wchar_t* value) {
    DOV_FAILURE_POINT("LightTaskManager", 13);
    return SetScopedOption(kUnscoped, key, value);
}

HRESULT LightTaskManager::SetScopedOption(DWORD scope, const wchar_t* key, const wchar_t* value) {
    DOV_FAILURE_POINT("LightTaskManager", 14);
    if (key == nullptr || value == nullptr) return E_POINTER;
    return GuardBoundary([&] {
        // The option is logged before it is stored, so the log shows each call even when it
        // repeats a value.
        RecordManagerOption("LightTaskManager", scope, key, value);
        std::lock_guard<std::mutex> hold(lock_);
        // A later value for the same scope and key replaces the earlier one.
        options_[{scope, key}] = value;
        return S_OK;
    });
}

void* UpdateControl::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == Dov::IID_IDovUpdateControl) return static_cast<Dov::IDovUpdateControl*>(this);
    return nullptr;
}

HRESULT UpdateControl::Notify(DWORD phase) {
    DOV_FAILURE_POINT("UpdateControl", 3);
    // Any other phase is refused and leaves the updating state as it was.
    if (phase != Dov::kUpdateBegins && phase != Dov::kUpdateEnds) return E_INVALIDARG;
    // The flag is a plain boolean, not a count: two begins followed by one end leave updating off.
    core_->SetUpdating(phase == Dov::kUpdateBegins);
    return S_OK;
}

}  // namespace zel::dov
