#include "json/int_uint_map.h"

#include <string>

namespace zel {

namespace {

const char kTemporaryMember[] = "qdom_TmpForMap";

// The decimal text of `key` as the archive writes it, by way of a temporary member of the
// map node.
HRESULT KeyText(JsonArchive* archive, int key, std::string* text) {
    {
        JsonArchiveNodeScope temporary(archive, kTemporaryMember, true);
        HRESULT hr = archive->WriteLong(key);
        if (hr == 0) hr = archive->ReadString(text);
        if (hr != 0) return hr;
    }
    return archive->RemoveCurrentMember(kTemporaryMember);
}

HRESULT WriteMap(JsonArchive* archive, const IntUIntMap& map) {
    for (const auto& [key, count] : map) {
        std::string name;
        HRESULT hr = KeyText(archive, key, &name);
        if (hr != 0) return hr;
        JsonArchiveNodeScope member(archive, name, true);
        hr = archive->WriteULong(count);
        if (hr != 0) return hr;
    }
    return 0;
}

// One entry at the walk's member frame: the count from the value, the key from the name.
// The member's value is left as the canonical decimal text of the count.
HRESULT ReadEntry(JsonArchive* archive, int* key, unsigned int* count) {
    HRESULT hr = archive->ReadUInt(count);
    if (hr == 0) hr = archive->CheckCurrent();
    if (hr != 0) return hr;
    const std::string name = archive->CurrentName();
    long parsedKey = 0;
    hr = archive->WriteString(name);
    if (hr == 0) hr = archive->ReadLong(&parsedKey);
    if (hr == 0) hr = archive->WriteULong(*count);
    if (hr != 0) return hr;
    *key = parsedKey;
    return 0;
}

HRESULT ReadMap(JsonArchive* archive, IntUIntMap* map) {
    IntUIntMap read;
    JsonArchiveMapReader walk(archive);
    for (; !archive->IsCurrentMissing(); walk.Next()) {
        int key = 0;
        unsigned int count = 0;
        const HRESULT hr = ReadEntry(archive, &key, &count);
        if (hr != 0) return hr;
        read.emplace(key, count);
    }
    map->swap(read);
    return 0;
}

}  // namespace

HRESULT SerializeIntUIntMap(JsonArchive* archive, IntUIntMap* map, bool write) {
    return write ? WriteMap(archive, *map) : ReadMap(archive, map);
}

}  // namespace zel
