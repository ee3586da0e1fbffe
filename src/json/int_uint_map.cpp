#include "json/int_uint_map.h"

#include <string>

#include "json/json_value_convert.h"

namespace zel {

namespace {

const char kTemporaryMember[] = "qdom_TmpForMap";

// The decimal text of `key` as the archive writes it, by way of a temporary member of the
// map node.
HRESULT KeyText(JsonArchive* archive, int key, std::string* text) {
    // Where the temporary member would get a node (an object or null node), its text is
    // the converters' own, and the entry written next shapes the node as the member would
    // have: convert without the member.
    if (archive->CurrentTakesMembers()) {
        Json::Value number;
        const HRESULT hr = JsonValueFromLong(number, key);
        return hr != 0 ? hr : JsonValueToString(number, text);
    }
    HRESULT hr = 0;
    {
        JsonArchiveNodeScope temporary(archive, kTemporaryMember, true);
        hr = archive->WriteLong(key);
        if (hr == 0) hr = archive->ReadString(text);
    }
    // Removed whatever happened, so that it never stays in the document.
    const HRESULT removed = archive->RemoveCurrentMember(kTemporaryMember);
    return hr != 0 ? hr : removed;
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

// One entry at the walk's member frame: the count from the value, the key from the name
// (converted as a number text is). The document is not changed.
HRESULT ReadEntry(JsonArchive* archive, int* key, unsigned int* count) {
    HRESULT hr = archive->ReadUInt(count);
    if (hr != 0) return hr;
    long parsedKey = 0;
    hr = JsonValueToLong(Json::Value(archive->CurrentName()), &parsedKey);
    if (hr != 0) {
        archive->RecordErrorPath();
        return hr;
    }
    *key = static_cast<int>(parsedKey);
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
