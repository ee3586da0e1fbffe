// Two settings of the suite's user interface, kept in the host's configuration store
// under "ZELGUI_CONFIG": the context-menu setting ("others"\"Contextmenu", default 1),
// which the service reports but refuses to change, and the disk auto-run setting
// ("autorun"\"DisableDiskAutoRun", default 0), which it reports and changes together
// with the system's drive auto-run policy (HKLM "NoDriveTypeAutoRun", REG_DWORD 255
// while the setting is on, absent while it is off). Nothing is cached: every call opens,
// reads or writes, and closes.
#pragma once

#include <windows.h>

#include "host/zel_base_entries.h"

namespace zel {

// The host store's entries this needs; a null entry is unbound.
struct HostConfigStore {
    ZelBaseCreateConfigKeyFn createKey = nullptr;
    ZelBaseCloseConfigKeyFn closeKey = nullptr;
    ZelBaseGetConfigFn getValue = nullptr;
    ZelBaseSetConfigFn setValue = nullptr;

    // The entries of the bound host base library.
    static HostConfigStore OfBaseLibrary();
};

extern const wchar_t kAutoRunPolicyKey[];    // under HKEY_LOCAL_MACHINE
extern const wchar_t kAutoRunPolicyValue[];  // "NoDriveTypeAutoRun"

class ShellSettings {
public:
    explicit ShellSettings(const HostConfigStore& store) : store_(store) {}

    // 0 with the stored value, or the default when it is missing or unreadable; the
    // store's code when a key cannot be opened (0xE0000010 when its entry is unbound).
    [[nodiscard]] HRESULT QueryContextMenu(int& value);
    [[nodiscard]] HRESULT QueryDisableDiskAutoRun(int& value);
    // Always 3: the context-menu setting cannot be changed through the service.
    [[nodiscard]] HRESULT SetContextMenu(int value);
    // The policy first (set for any value but 0, removed for 0; removing an absent value
    // succeeds): 3 when it cannot be changed, and the host value is then not written.
    // Then the host value: the store's code when a key cannot be opened or the value
    // cannot be written (the policy then stays changed).
    [[nodiscard]] HRESULT SetDisableDiskAutoRun(int value);

private:
    [[nodiscard]] HRESULT QuerySetting(const wchar_t* subKey, const wchar_t* name, int defaultValue, int& value);

    HostConfigStore store_;
};

}  // namespace zel
