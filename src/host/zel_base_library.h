// The host base library's functions, bound by name from the "zelbase.dll" that the host
// has already loaded (this library never loads it). Bound once per process, on first
// use; when the module is absent or lacks one of the five required entries, every entry
// stays unbound for the life of the process. Callers test an entry before calling it.
#pragma once

#include <windows.h>

#include "base/singleton.h"
#include "host/zel_base_entries.h"

namespace zel {

class ZelBaseLibraryImpl {
public:
    ZelBaseLibraryImpl();

    // The host's module (not owned), null when unbound.
    HMODULE Module() const { return module_; }
    // The entry of a slot, null when unbound.
    FARPROC Entry(int slot) const { return slot >= 0 && slot < kZelBaseSlotCount ? entries_[slot] : nullptr; }

    ZelBaseCreateDebugLogFn CreateDebugLog() const { return As<ZelBaseCreateDebugLogFn>(kZelBaseCreateDebugLog); }
    ZelBaseDebugLogFn DebugLog() const { return As<ZelBaseDebugLogFn>(kZelBaseDebugLog); }
    ZelBaseCloseDebugLogFn CloseDebugLog() const { return As<ZelBaseCloseDebugLogFn>(kZelBaseCloseDebugLog); }
    ZelBaseRegisterSpDispatchFn RegisterSpDispatch() const {
        return As<ZelBaseRegisterSpDispatchFn>(kZelBaseRegisterSpDispatch);
    }
    ZelBaseUnregisterSpDispatchFn UnregisterSpDispatch() const {
        return As<ZelBaseUnregisterSpDispatchFn>(kZelBaseUnregisterSpDispatch);
    }
    ZelBasePostEventFn PostEvent() const { return As<ZelBasePostEventFn>(kZelBasePostEvent); }
    ZelBaseGetSystemMethodFn GetSystemMethod() const { return As<ZelBaseGetSystemMethodFn>(kZelBaseGetSystemMethod); }
    ZelBaseCreateConfigKeyFn CreateConfigKey() const { return As<ZelBaseCreateConfigKeyFn>(kZelBaseCreateConfigKey); }
    ZelBaseCloseConfigKeyFn CloseConfigKey() const { return As<ZelBaseCloseConfigKeyFn>(kZelBaseCloseConfigKey); }
    ZelBaseGetConfigFn GetConfig() const { return As<ZelBaseGetConfigFn>(kZelBaseGetConfig); }
    ZelBaseSetConfigFn SetConfig() const { return As<ZelBaseSetConfigFn>(kZelBaseSetConfig); }

private:
    template <class Fn>
    Fn As(int slot) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(entries_[slot]));
    }

    HMODULE module_ = nullptr;
    FARPROC entries_[kZelBaseSlotCount] = {};
};

using ZelBaseLibrary = Singleton<ZelBaseLibraryImpl>;

// Posts a host event through zel_base_post_event: 0xE0000010 when that entry is unbound,
// else its result. `bytes` counts the terminator.
HRESULT PostHostEvent(uint32_t kind, uint32_t target, const char* json, uint32_t bytes);

}  // namespace zel
