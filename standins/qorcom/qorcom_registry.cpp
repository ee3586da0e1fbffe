/*
 * Keeps the component registrations described in the header in two HKEY_LOCAL_MACHINE keys. A
 * ProgID key's default value is the CLSID's GUID text. A CLSID key's default value is the DLL
 * path, and its ProgID value names the ProgID back. Registration writes the keys in that order and
 * stops at the first error, without undoing earlier writes. Lookups go from ProgID to CLSID and
 * from CLSID to path, each reading one REG_SZ value.
 */
#include "qorcom_registry.h"

#include <objbase.h>

#include <cwctype>

#include "base/guid_text.h"
#include "base/win_handles.h"

namespace qorcom {

const wchar_t kProgIdRoot[] = L"SOFTWARE\\Tarvo\\QorCom\\ProgID";
const wchar_t kClsidRoot[] = L"SOFTWARE\\Tarvo\\QorCom\\CLSID";

namespace {

constexpr wchar_t kProgIdValue[] = L"ProgID";

std::wstring ProgIdKey(const wchar_t* progId) { return std::wstring(kProgIdRoot) + L"\\" + progId; }
std::wstring ClsidKey(const CLSID& clsid) { return std::wstring(kClsidRoot) + L"\\" + zel::GuidText(clsid); }

LONG SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    // The byte count includes the terminating NUL: "abc" is written as 8 bytes.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
}

LONG WriteKey(const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    zel::UniqueHKey key;
    // The key is created when absent, along with any missing parents, and opened only to set
    // values. A null name writes the default value.
    const LONG created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (created != ERROR_SUCCESS) return created;
    return SetString(key.get(), name, text);
}

LONG ReadString(const std::wstring& path, std::wstring* text) {
    wchar_t buffer[MAX_PATH * 4] = {};
    // The last wchar_t stays zero, so assign stops there even when the stored text lacks a
    // terminator. A longer value fails, and its error code is returned.
    DWORD bytes = sizeof(buffer) - sizeof(wchar_t);  // room for a terminator the value may lack
    const LONG read = RegGetValueW(HKEY_LOCAL_MACHINE, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer, &bytes);
    if (read != ERROR_SUCCESS) return read;
    text->assign(buffer);
    return ERROR_SUCCESS;
}

}  // namespace

bool ParseClsidText(const std::wstring& text, CLSID* clsid) {
    // Exactly 36 characters, with dashes at 8, 13, 18 and 23 and hex digits elsewhere. Lower-case
    // digits are accepted as well.
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != L'-' : !std::iswxdigit(text[i])) return false;
    }
    // Braces are added because IIDFromString reads the braced form.
    std::wstring braced = L"{" + text + L"}";
    return SUCCEEDED(IIDFromString(braced.data(), clsid));
}

LONG RegisterQorComponent(const wchar_t* progId, const CLSID& clsid, const wchar_t* dllPath) {
    // An empty DLL path is still written, but FindPathOfClsid later reports it as not registered.
    if (progId == nullptr || *progId == L'\0' || dllPath == nullptr) return ERROR_INVALID_PARAMETER;
    const LONG progIdWritten = WriteKey(ProgIdKey(progId), nullptr, zel::GuidText(clsid));
    if (progIdWritten != ERROR_SUCCESS) return progIdWritten;
    const LONG pathWritten = WriteKey(ClsidKey(clsid), nullptr, dllPath);
    if (pathWritten != ERROR_SUCCESS) return pathWritten;
    return WriteKey(ClsidKey(clsid), kProgIdValue, progId);
}

LONG UnregisterQorComponent(const wchar_t* progId) {
    if (progId == nullptr || *progId == L'\0') return ERROR_INVALID_PARAMETER;
    CLSID clsid = {};
    // The CLSID is read from the ProgID key before that key is deleted. Its own key is deleted
    // only when it was found, and the result of that delete is not reported.
    const LONG found = FindClsidOfProgId(progId, &clsid);
    if (found == ERROR_SUCCESS) RegDeleteKeyW(HKEY_LOCAL_MACHINE, ClsidKey(clsid).c_str());
    const LONG deleted = RegDeleteKeyW(HKEY_LOCAL_MACHINE, ProgIdKey(progId).c_str());
    // An unknown ProgID answers ERROR_FILE_NOT_FOUND; otherwise the result of deleting the ProgID
    // key is returned.
    return found == ERROR_FILE_NOT_FOUND ? found : deleted;
}

LONG FindClsidOfProgId(const wchar_t* progId, CLSID* clsid) {
    if (progId == nullptr || *progId == L'\0' || clsid == nullptr) return ERROR_INVALID_PARAMETER;
    std::wstring text;
    const LONG read = ReadString(ProgIdKey(progId), &text);
    if (read != ERROR_SUCCESS) return read;
    // Text that is not strict GUID text answers ERROR_INVALID_DATA.
    return ParseClsidText(text, clsid) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

LONG FindPathOfClsid(const CLSID& clsid, std::wstring* dllPath) {
    const LONG read = ReadString(ClsidKey(clsid), dllPath);
    if (read != ERROR_SUCCESS) return read;
    // An empty path is reported the same way as a missing key.
    return dllPath->empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

}  // namespace qorcom
