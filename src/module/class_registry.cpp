/*
 * Keeps registered classes in a map ordered by GuidLess and keyed by CLSID. Find hands out a
 * pointer into that map, and CopyInfo copies the first records in key order.
 */
#include "module/class_registry.h"

namespace zel {

bool ClassRegistryImpl::Register(const ClassEntry& entry) {
    // emplace leaves the stored entry untouched when the CLSID is already there, so the first
    // registration of a CLSID wins.
    return !classes_.emplace(entry.clsid, entry).second;
}

const ClassEntry* ClassRegistryImpl::Find(const CLSID& clsid) const {
    auto it = classes_.find(clsid);
    return it == classes_.end() ? nullptr : &it->second;
}

void ClassRegistryImpl::CopyInfo(ClassInfo* records, int32_t capacity) const {
    int32_t i = 0;
    for (auto it = classes_.begin(); it != classes_.end() && i < capacity; ++it, ++i) {
        records[i].clsid = it->second.clsid;
        records[i].name = it->second.name;
        records[i].reserved = it->second.reserved;
    }
}

}  // namespace zel
