// The host's configuration store: keys under the predefined root 2, kept in the
// registry (HKEY_CURRENT_USER\SOFTWARE\Tarvo\ZelBase\Config), values as UTF-16 text.
// Reading a value takes two calls: the size first (null buffer), then the text.
#include <string>

#include "zelbase_exports.h"
#include "zelbase_state.h"

using zelbase::ExclusiveLock;
using zelbase::State;

namespace {

constexpr wchar_t kConfigRoot[] = L"SOFTWARE\\Tarvo\\ZelBase\\Config";

// The open key behind a handle (the root is opened on demand), or null.
HKEY KeyOf(zel::ZelConfigKey handle, zel::UniqueHKey& rootHolder) {
    // The root has no entry in configKeys: it is opened or created afresh on each call and closed
    // when the caller's rootHolder goes; if that fails, null comes back and the caller answers
    // kBadHandle.
    if (handle == zel::kZelConfigRoot) {
        RegCreateKeyExW(HKEY_CURRENT_USER, kConfigRoot, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        rootHolder.put(), nullptr);
        return rootHolder.get();
    }
    const auto found = State().configKeys.find(handle);
    return found == State().configKeys.end() ? nullptr : found->second.get();
}

}  // namespace

extern "C" {

ZELBASE_EXPORT zel_base_create_config_key(zel::ZelConfigKey parent, const wchar_t* name, zel::ZelConfigKey* key) {
    if (name == nullptr || key == nullptr) return zelbase::kBadArgument;
    ExclusiveLock hold(State().lock);
    zel::UniqueHKey root;
    HKEY parentKey = KeyOf(parent, root);
    if (parentKey == nullptr) return zelbase::kBadHandle;
    zel::UniqueHKey created;
    const LONG result = RegCreateKeyExW(parentKey, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                        created.put(), nullptr);
    if (result != ERROR_SUCCESS) return result;
    // Handles come from an increasing counter; the key stays open in configKeys until
    // zel_base_close_config_key erases it.
    const uint32_t issued = State().nextConfigKey++;
    State().configKeys.emplace(issued, std::move(created));
    *key = issued;
    return 0;
}

ZELBASE_EXPORT zel_base_close_config_key(zel::ZelConfigKey key) {
    ExclusiveLock hold(State().lock);
    return State().configKeys.erase(key) == 1 ? 0 : zelbase::kBadHandle;
}

ZELBASE_EXPORT zel_base_get_config(zel::ZelConfigKey key, uint32_t, const wchar_t* name, wchar_t* buffer,
                                   uint32_t size, uint32_t* needed) {
    if (name == nullptr || needed == nullptr) return zelbase::kBadArgument;
    ExclusiveLock hold(State().lock);
    zel::UniqueHKey root;
    HKEY open = KeyOf(key, root);
    if (open == nullptr) return zelbase::kBadHandle;
    DWORD bytes = 0;
    // This first call asks only for the size in bytes, terminator included; a missing value is
    // answered with kZelConfigValueMissing rather than a Win32 code.
    LONG result = RegGetValueW(open, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
    if (result == ERROR_FILE_NOT_FOUND) return zel::kZelConfigValueMissing;
    if (result != ERROR_SUCCESS) return result;
    // For "abc", bytes is 8, so text gets 5 characters; wcslen below trims it to 3 and *needed
    // becomes 4.
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD read = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    result = RegGetValueW(open, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &read);
    if (result != ERROR_SUCCESS) return result;
    text.resize(wcslen(text.c_str()));
    *needed = static_cast<uint32_t>(text.size() + 1);
    // *needed is set before this check, so a caller passing a null buffer learns the size in
    // characters, terminator included, and can call again.
    if (buffer == nullptr || size < *needed) return ERROR_MORE_DATA;
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return 0;
}

ZELBASE_EXPORT zel_base_set_config(zel::ZelConfigKey key, uint32_t, const wchar_t* name, const wchar_t* text,
                                   uint32_t length) {
    if (name == nullptr || text == nullptr || length == 0) return zelbase::kBadArgument;
    ExclusiveLock hold(State().lock);
    zel::UniqueHKey root;
    HKEY open = KeyOf(key, root);
    if (open == nullptr) return zelbase::kBadHandle;
    // Only the text up to the first NUL within length characters is stored, so "ab" with length 5
    // stores "ab"; the stored size adds one terminator.
    const std::wstring value(text, wcsnlen(text, length));
    return RegSetValueExW(open, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

}  // extern "C"
