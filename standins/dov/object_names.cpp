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

// The path as the system resolves its text (separators, "." and "..", trailing dots and
// spaces); empty when it cannot.
std::wstring FullPath(const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (length == 0) return std::wstring();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
    return std::wstring();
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
        if (needed <= buffer.size()) break;
        buffer.resize(needed);
    }
    return std::wstring();
}

bool IsLinkOpened(const std::wstring& folderPath, const std::wstring& name, HANDLE opened) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(opened, &information)) return true;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    return !SameText(FinalPath(opened), folderPath + L"\\" + name);
}

NameOpen OpenScannedName(const std::wstring& path, DWORD access, DWORD share, UniqueFileHandle* opened) {
    opened->reset();
    const std::wstring full = FullPath(path);
    const size_t cut = full.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut + 1 == full.size()) {
        SetLastError(ERROR_INVALID_NAME);
        return NameOpen::Failed;
    }
    // The folder's own root separator stays: "C:" alone would be a drive's current folder.
    std::wstring folderName = full.substr(0, cut);
    if (folderName.back() == L':') folderName += L'\\';
    UniqueFileHandle folder(CreateFileW(folderName.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return NameOpen::Failed;
    const std::wstring folderPath = FinalPath(folder.get());
    if (folderPath.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return NameOpen::Failed;
    }
    UniqueFileHandle file(
        CreateFileW(full.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return NameOpen::Failed;
    if (IsLinkOpened(folderPath, full.substr(cut + 1), file.get())) return NameOpen::Link;
    *opened = std::move(file);
    return NameOpen::Opened;
}

}  // namespace zel::dov
