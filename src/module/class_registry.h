// The classes the library can create, and the module-wide count of live component
// objects that QorDllCanUnloadNow answers from (kept by the reference-counting root, base/qor_com_root.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>

#include "base/guid_less.h"
#include "base/plugin_exports.h"  // ClassInfo: what CopyInfo writes (the creator is not copied)
#include "base/qor_com_root.h"
#include "base/singleton.h"

namespace zel {

using ClassCreator = HRESULT (*)(const IID& iid, void** object);

struct ClassEntry {
    CLSID clsid;
    ClassCreator creator;
    const char* name;  // static text of the module
    uint32_t reserved;
};

class ClassRegistryImpl {
public:
    // Inserts the entry unless its CLSID is present; answers whether it was present.
    bool Register(const ClassEntry& entry);
    const ClassEntry* Find(const CLSID& clsid) const;
    uint32_t Count() const { return static_cast<uint32_t>(classes_.size()); }
    // Writes min(capacity, count) records in GuidLess order; nothing for capacity <= 0.
    void CopyInfo(ClassInfo* records, int32_t capacity) const;

    // The module's live component objects (counted by their reference-counting root).
    LONG LiveObjects() const { return ModuleLiveObjects::Count(); }

private:
    std::map<CLSID, ClassEntry, GuidLess> classes_;
};

using ClassRegistry = Singleton<ClassRegistryImpl>;

}  // namespace zel
