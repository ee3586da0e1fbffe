// The classes the library can create, and the module-wide count of live component
// objects that QorDllCanUnloadNow answers from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>

#include "base/guid_less.h"
#include "base/singleton.h"

namespace zel {

using ClassCreator = HRESULT (*)(const IID& iid, void** object);

struct ClassEntry {
    CLSID clsid;
    ClassCreator creator;
    const char* name;  // static text of the module
    uint32_t reserved;
};

#pragma pack(push, 1)
// What QorDllGetClassInfo writes per class: 24 bytes, the creator is not copied.
struct ClassInfo {
    CLSID clsid;
    const char* name;
    uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(ClassInfo) == (sizeof(void*) == 4 ? 24 : 28), "ClassInfo: 24 bytes in the 32-bit build");

class ClassRegistryImpl {
public:
    // Inserts the entry unless its CLSID is present; answers whether it was present.
    bool Register(const ClassEntry& entry);
    const ClassEntry* Find(const CLSID& clsid) const;
    uint32_t Count() const { return static_cast<uint32_t>(classes_.size()); }
    // Writes min(capacity, count) records in GuidLess order; nothing for capacity <= 0.
    void CopyInfo(ClassInfo* records, int32_t capacity) const;

    // A component object's reference count left zero / returned to zero.
    void ObjectCreated() { InterlockedIncrement(&liveObjects_); }
    void ObjectDestroyed() { InterlockedDecrement(&liveObjects_); }
    LONG LiveObjects() const { return liveObjects_; }

private:
    std::map<CLSID, ClassEntry, GuidLess> classes_;
    volatile LONG liveObjects_ = 0;
};

using ClassRegistry = Singleton<ClassRegistryImpl>;

}  // namespace zel
