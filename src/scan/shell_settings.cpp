#include "scan/shell_settings.h"

#include <sstream>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "host/zel_base_library.h"
#include "scan/service_failure.h"

namespace zel {

const wchar_t kAutoRunPolicyKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
const wchar_t kAutoRunPolicyValue[] = L"NoDriveTypeAutoRun";

namespace {

constexpr wchar_t kGuiConfigKey[] = L"ZELGUI_CONFIG";
constexpr wchar_t kContextMenuKey[] = L"others";
constexpr wchar_t kContextMenuValue[] = L"Contextmenu";
constexpr int kContextMenuDefault = 1;
constexpr wchar_t kAutoRunKey[] = L"autorun";
constexpr wchar_t kAutoRunValue[] = L"DisableDiskAutoRun";
constexpr int kAutoRunDefault = 0;
constexpr HRESULT kMoreData = 234;
constexpr REGSAM kPolicyAccess = 0x2001F;  // read and write
constexpr DWORD kAutoRunOffForEveryDrive = 255;

// One open key of the host store, closed when the holder goes (skipped when the close
// entry is unbound). A key whose open failed holds nothing.
class HostKey {
public:
    HostKey(const HostConfigStore& store, ZelConfigKey parent, const wchar_t* name) : store_(store) {
        if (store_.createKey == nullptr) {
            result_ = kZelBaseEntryMissing;
            return;
        }
        result_ = store_.createKey(parent, name, &key_);
    }
    ~HostKey() {
        if (result_ == 0 && store_.closeKey != nullptr) store_.closeKey(key_);
    }
    HostKey(const HostKey&) = delete;
    HostKey& operator=(const HostKey&) = delete;

    HRESULT Result() const { return result_; }
    ZelConfigKey Get() const { return key_; }

private:
    const HostConfigStore& store_;
    HRESULT result_ = 0;
    ZelConfigKey key_ = 0;
};

// The value's text read as a decimal number with a wide stream (leading blanks skipped,
// trailing text ignored); a missing, empty or unreadable value leaves `value` as it was.
HRESULT ReadNumber(const HostConfigStore& store, ZelConfigKey key, const wchar_t* name, int& value) {
    if (store.getValue == nullptr) return kZelBaseEntryMissing;
    uint32_t size = 0;
    HRESULT hr = store.getValue(key, 0, name, nullptr, 0, &size);
    if (hr != 0 && hr != kMoreData) return hr;
    if (size == 0) return 0;  // an empty value reads as absent
    std::vector<wchar_t> buffer(size, L'\0');
    hr = store.getValue(key, 0, name, buffer.data(), size, &size);
    if (hr != 0) return hr;
    std::wistringstream in(std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size())));
    int parsed = 0;
    if (in >> parsed) value = parsed;
    return 0;
}

HRESULT WriteNumber(const HostConfigStore& store, ZelConfigKey key, const wchar_t* name, int value) {
    if (store.setValue == nullptr) return kZelBaseEntryMissing;
    std::wostringstream out;
    out << value;
    const std::wstring text = out.str();
    return store.setValue(key, 0, name, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

using ReflectionFn = LONG(WINAPI*)(HKEY);
ReflectionFn ReflectionEntry(const char* name) {
    const HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    if (advapi == nullptr) return nullptr;
    return reinterpret_cast<ReflectionFn>(reinterpret_cast<void*>(GetProcAddress(advapi, name)));
}

// Sets the policy value (on) or removes it (off); true when the policy is then as asked.
bool ApplyAutoRunPolicy(bool on) {
    UniqueHKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAutoRunPolicyKey, 0, nullptr, REG_OPTION_NON_VOLATILE, kPolicyAccess,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    if (const ReflectionFn disable = ReflectionEntry("RegDisableReflectionKey")) disable(key.get());
    LONG result;
    if (on) {
        const DWORD data = kAutoRunOffForEveryDrive;
        result = RegSetValueExW(key.get(), kAutoRunPolicyValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                sizeof data);
    } else {
        result = RegDeleteValueW(key.get(), kAutoRunPolicyValue);
        if (result == ERROR_FILE_NOT_FOUND) result = ERROR_SUCCESS;  // already off
    }
    if (const ReflectionFn enable = ReflectionEntry("RegEnableReflectionKey")) enable(key.get());
    return result == ERROR_SUCCESS;
}

}  // namespace

HostConfigStore HostConfigStore::OfBaseLibrary() {
    const ZelBaseLibraryImpl& base = ZelBaseLibrary::Instance();
    return {base.CreateConfigKey(), base.CloseConfigKey(), base.GetConfig(), base.SetConfig()};
}

HRESULT ShellSettings::QuerySetting(const wchar_t* subKey, const wchar_t* name, int defaultValue, int& value) {
    const HostKey gui(store_, kZelConfigRoot, kGuiConfigKey);
    if (gui.Result() != 0) return gui.Result();
    const HostKey setting(store_, gui.Get(), subKey);
    if (setting.Result() != 0) return setting.Result();
    int read = defaultValue;
    ReadNumber(store_, setting.Get(), name, read);  // any failure keeps the default
    value = read;
    return 0;
}

HRESULT ShellSettings::QueryContextMenu(int& value) {
    return QuerySetting(kContextMenuKey, kContextMenuValue, kContextMenuDefault, value);
}

HRESULT ShellSettings::QueryDisableDiskAutoRun(int& value) {
    return QuerySetting(kAutoRunKey, kAutoRunValue, kAutoRunDefault, value);
}

HRESULT ShellSettings::SetContextMenu(int) { return kServiceFailed; }

HRESULT ShellSettings::SetDisableDiskAutoRun(int value) {
    if (!ApplyAutoRunPolicy(value != 0)) return kServiceFailed;
    const HostKey gui(store_, kZelConfigRoot, kGuiConfigKey);
    if (gui.Result() != 0) return gui.Result();
    const HostKey setting(store_, gui.Get(), kAutoRunKey);
    if (setting.Result() != 0) return setting.Result();
    // A failed write is answered, though the policy stays changed: 0 means both are stored.
    return WriteNumber(store_, setting.Get(), kAutoRunValue, value);
}

}  // namespace zel
