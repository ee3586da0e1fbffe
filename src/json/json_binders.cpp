/*
 * Binds GUIDs as 36-character text and the two named array types, which go through
 * SerializeSequence. A GUID read first takes the member's string with ReadWString, so only that
 * call can fail; ParseGuidText then picks each field from a fixed offset.
 */
#include "json/json_binders.h"

#include <cwchar>

#include "base/guid_text.h"

namespace zel {

namespace {

constexpr std::size_t kGuidTextLength = 36;

unsigned long HexAt(const wchar_t* text) { return std::wcstoul(text, nullptr, 16); }

// One two-digit hex pair on its own.
BYTE HexPairAt(const wchar_t* text) {
    // The pair gets its own NUL-terminated copy because the six trailing Data4 bytes are
    // contiguous hex digits, and wcstoul on the text itself would run on into the next pairs.
    const wchar_t pair[3] = {text[0], text[1], L'\0'};
    return static_cast<BYTE>(HexAt(pair));
}

}  // namespace

GUID ParseGuidText(const std::wstring& text) {
    // Text shorter than 36 characters leaves NULs there, so those fields read as 0; longer text is
    // cut at 36.
    wchar_t fixed[kGuidTextLength + 1] = {};  // missing characters count as NUL
    text.copy(fixed, kGuidTextLength);
    GUID guid = {};
    guid.Data1 = HexAt(fixed);
    guid.Data2 = static_cast<USHORT>(HexAt(fixed + 9));
    guid.Data3 = static_cast<USHORT>(HexAt(fixed + 14));
    // Four digits from offset 19, stopping at the '-' at 23: "1A2B" gives 0x1A2B, so Data4[0] is
    // 0x1A and Data4[1] is 0x2B.
    const unsigned long clockSeq = HexAt(fixed + 19);
    guid.Data4[0] = static_cast<BYTE>(clockSeq >> 8);
    guid.Data4[1] = static_cast<BYTE>(clockSeq);
    for (int i = 0; i < 6; ++i) guid.Data4[2 + i] = HexPairAt(fixed + 24 + 2 * i);
    return guid;
}

HRESULT SerializeGuid(JsonArchive* archive, GUID* guid, bool write) {
    if (write) return archive->WriteWString(GuidText(*guid));
    std::wstring text;
    const HRESULT hr = archive->ReadWString(&text);
    if (hr != 0) return hr;
    *guid = ParseGuidText(text);
    return 0;
}

HRESULT SerializeWStringArray(JsonArchive* archive, WStringArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}

HRESULT SerializeGuidArray(JsonArchive* archive, GuidArray* items, bool write) {
    return SerializeSequence(archive, items, write);
}

}  // namespace zel
