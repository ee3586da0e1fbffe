// The service providers this library offers, and their entries under the host's
// provider-list key in HKEY_LOCAL_MACHINE.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/guid_less.h"
#include "base/singleton.h"

namespace zel {

extern const wchar_t kProviderListKey[];

class ServiceProviderRegistryImpl {
public:
    void SetName(const CLSID& clsid, const std::string& name);
    uint32_t Count() const { return static_cast<uint32_t>(providers_.size()); }
    std::vector<CLSID> Clsids() const;
    // Writes min(capacity, count) CLSIDs in GuidLess order.
    void CopyClsids(GUID* clsids, uint32_t capacity) const;

    // One sub-key per provider, named by its GUID text, default value its name.
    // Answers 0 or the registry's Win32 code.
    LONG RegisterAll() const;
    // Deletes those sub-keys and keeps the list key; answers the last deletion's code.
    LONG UnregisterAll() const;

private:
    std::map<CLSID, std::string, GuidLess> providers_;
};

using ServiceProviderRegistry = Singleton<ServiceProviderRegistryImpl>;

}  // namespace zel
