/*
 * Names an open object by asking NtQueryObject for its name. An opened name is judged a link when
 * the object carries a reparse point or its name differs from folderPath joined with the name.
 */
#include "object_names.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

namespace zel::dov {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

std::wstring FinalPath(HANDLE handle) {
    std::vector<BYTE> buffer(sizeof(UNICODE_STRING) + (MAX_PATH + 1) * sizeof(wchar_t));
    for (int attempt = 0; attempt < 2; ++attempt) {
        ULONG needed = 0;
        const NTSTATUS status =
            NtQueryObject(handle, ObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (NT_SUCCESS(status)) {
            const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
            std::wstring path(name->Buffer, name->Length / sizeof(wchar_t));
            while (!path.empty() && IsSeparator(path.back())) path.pop_back();
            return path;
        }
        // A failure not caused by size, or a second failure after resizing to needed, gives an
        // empty path.
        if (needed <= buffer.size()) break;
        buffer.resize(needed);
    }
    return std::wstring();
}

bool IsLinkOpened(const std::wstring& folderPath, const std::wstring& name, HANDLE opened) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(opened, &information)) return true;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    // The comparison is ordinal and case-insensitive. folderPath has no trailing separator when it
    // comes from FinalPath.
    return !SameText(FinalPath(opened), folderPath + L"\\" + name);
}

}  // namespace zel::dov
