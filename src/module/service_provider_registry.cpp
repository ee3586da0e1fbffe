/*
 * Holds provider names in a map keyed by CLSID and ordered by GuidLess, and mirrors them into
 * HKEY_LOCAL_MACHINE under kProviderListKey. SetName fills the map. RegisterAll creates the list
 * key if needed, then one sub-key per provider named by GuidText. UnregisterAll opens the same
 * list key and deletes those sub-keys. Names are stored as narrow text and widened with the ANSI
 * code page only when they are written.
 */
#include "module/service_provider_registry.h"

#include <sstream>

#include "base/guid_text.h"
#include "base/win_handles.h"

namespace zel {

const wchar_t kProviderListKey[] = L"SOFTWARE\\Tarvo\\UbrCommon\\ZelEngine\\ZelServ\\ProviderList";

namespace {

// Creates the list key when it is absent and opens it otherwise; the only access requested is
// KEY_CREATE_SUB_KEY.
LONG OpenProviderListKey(UniqueHKey& key) {
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProviderListKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_CREATE_SUB_KEY, nullptr, key.put(), nullptr);
}

// The first call measures the length and the second fills a string of that length. An empty text
// skips both calls, because a zero input length is rejected by MultiByteToWideChar.
std::wstring AnsiToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

}  // namespace

void ServiceProviderRegistryImpl::SetName(const CLSID& clsid, const std::string& name) {
    // A second name for the same CLSID replaces the first.
    providers_[clsid] = name;
}

std::vector<CLSID> ServiceProviderRegistryImpl::Clsids() const {
    std::vector<CLSID> out;
    for (const auto& entry : providers_) out.push_back(entry.first);
    return out;
}

void ServiceProviderRegistryImpl::CopyClsids(GUID* clsids, uint32_t capacity) const {
    uint32_t i = 0;
    for (auto it = providers_.begin(); it != providers_.end() && i < capacity; ++it, ++i) {
        clsids[i] = it->first;
    }
}

LONG ServiceProviderRegistryImpl::RegisterAll() const {
    UniqueHKey list;
    LONG result = OpenProviderListKey(list);
    // If the list key cannot be opened, the function returns before any provider is written.
    if (result != ERROR_SUCCESS) return result;
    for (const auto& entry : providers_) {
        UniqueHKey sub;
        result = RegCreateKeyExW(list.get(), GuidText(entry.first).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_SET_VALUE, nullptr, sub.put(), nullptr);
        // Stops at the first sub-key that cannot be created; providers earlier in GuidLess order
        // stay registered.
        if (result != ERROR_SUCCESS) return result;
        // The byte count leaves the terminating NUL out, as the host's readers expect.
        const std::wstring name = AnsiToWide(entry.second);
        RegSetValueExW(sub.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>(name.size() * sizeof(wchar_t)));
    }
    // This is the last sub-key creation's code, or the open's ERROR_SUCCESS when there are no
    // providers.
    return result;
}

LONG ServiceProviderRegistryImpl::UnregisterAll() const {
    UniqueHKey list;
    LONG result = OpenProviderListKey(list);
    if (result != ERROR_SUCCESS) return result;
    for (const auto& entry : providers_) {
        // A failed deletion does not stop the loop, so every provider's sub-key is tried.
        result = RegDeleteKeyW(list.get(), GuidText(entry.first).c_str());
    }
    return result;
}

}  // namespace zel
