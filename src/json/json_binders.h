// Binders of the types every record uses: scalars, strings, GUIDs and sequences, and the
// member helper through which record binders bind their members. Include this (not only
// json_archive.h) in a file that writes a record binder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "json/json_archive.h"

namespace zel {

// Enters member `name` of the current node, binds *value there with its JsonBinder and
// leaves the member. Returns 0 or the binder's code.
template <class T>
HRESULT SerializeMember(JsonArchive* archive, std::string_view name, T* value, bool write) {
    JsonArchiveNodeScope member(archive, name, write);
    return JsonBinder<T>::Bind(archive, value, write);
}

// A sequence at the current node, one JSON array element per item, each bound with the
// item type's JsonBinder. Writing: an empty vector gives []. Reading: an absent member,
// null, a non-array or [] read as an empty vector; reading stops at the first missing
// index; a failing element ends the read with its code and leaves *items unchanged.
template <class T>
HRESULT SerializeSequence(JsonArchive* archive, std::vector<T>* items, bool write) {
    JsonArchiveArrayScope array(archive, write);
    if (write) {
        const HRESULT hr = archive->CheckCurrent();
        if (hr != 0) {
            archive->RecordErrorPath();
            return hr;
        }
        if (items->empty()) return 0;
        JsonArchiveElementScope element(archive, true);
        for (std::size_t i = 0; i < items->size(); ++i) {
            if (i > 0) element.Next();
            const HRESULT itemCode = JsonBinder<T>::Bind(archive, &(*items)[i], true);
            if (itemCode != 0) return itemCode;
        }
        return 0;
    }
    std::vector<T> read;
    JsonArchiveElementScope element(archive, false);
    for (; !archive->IsCurrentMissing(); element.Next()) {
        read.emplace_back();
        const HRESULT itemCode = JsonBinder<T>::Bind(archive, &read.back(), false);
        if (itemCode != 0) return itemCode;
    }
    items->swap(read);
    return 0;
}

// GUID text at the current node: 36 upper-case hex digits 8-4-4-4-12, no braces. Reading
// never fails once the string is read (see ParseGuidText).
HRESULT SerializeGuid(JsonArchive* archive, GUID* guid, bool write);
// Reads GUID text at fixed positions without validation: Data1 at 0, Data2 at 9, Data3 at
// 14, the first two Data4 bytes at 19, the other six as hex pairs from 24. Each number
// stops at its first non-hex character; lower case reads as upper case; malformed text
// gives some GUID.
GUID ParseGuidText(const std::wstring& text);

HRESULT SerializeWStringArray(JsonArchive* archive, WStringArray* items, bool write);
HRESULT SerializeGuidArray(JsonArchive* archive, GuidArray* items, bool write);

// --- JsonBinder of the basic types ---

template <class Scalar>
struct JsonTwoWayBinder {  // the archive's own Serialize overloads
    static HRESULT Bind(JsonArchive* archive, Scalar* value, bool write) {
        return archive->Serialize(write, value);
    }
};

template <> struct JsonBinder<int> : JsonTwoWayBinder<int> {};
template <> struct JsonBinder<unsigned int> : JsonTwoWayBinder<unsigned int> {};
template <> struct JsonBinder<unsigned long> : JsonTwoWayBinder<unsigned long> {};
template <> struct JsonBinder<__int64> : JsonTwoWayBinder<__int64> {};
template <> struct JsonBinder<std::wstring> : JsonTwoWayBinder<std::wstring> {};

template <>
struct JsonBinder<long> {
    static HRESULT Bind(JsonArchive* archive, long* value, bool write) {
        return write ? archive->WriteLong(*value) : archive->ReadLong(value);
    }
};

template <>
struct JsonBinder<bool> {
    static HRESULT Bind(JsonArchive* archive, bool* value, bool write) {
        return write ? archive->WriteBool(*value) : archive->ReadBool(value);
    }
};

template <>
struct JsonBinder<std::string> {  // narrow text: UTF-8 bytes as they are
    static HRESULT Bind(JsonArchive* archive, std::string* value, bool write) {
        return write ? archive->WriteString(*value) : archive->ReadString(value);
    }
};

template <>
struct JsonBinder<GUID> {
    static constexpr JsonBinderFunction<GUID> Bind = &SerializeGuid;
};

template <class T>
struct JsonBinder<std::vector<T>> {
    static HRESULT Bind(JsonArchive* archive, std::vector<T>* items, bool write) {
        return SerializeSequence(archive, items, write);
    }
};

}  // namespace zel
