#include "restore_place.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "base/win_handles.h"
#include "engine_paths.h"
#include "object_names.h"

namespace zel::dov {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where the path's first folder below its root begins: after "X:\", "\\?\X:\",
// "\\server\share\" or "\\?\UNC\server\share\"; 0 for a path without such a root.
size_t RootLength(const std::wstring& path) {
    size_t at = 0;
    bool network = false;
    if (path.compare(0, 4, L"\\\\?\\") == 0) {
        at = 4;
        if (path.size() >= 8 && CompareStringOrdinal(path.c_str() + 4, 4, L"UNC\\", 4, TRUE) == CSTR_EQUAL) {
            at = 8;
            network = true;
        }
    } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        at = 2;
        network = true;
    }
    if (!network) {
        const bool drive = path.size() >= at + 3 && ((path[at] >= L'A' && path[at] <= L'Z') ||
                                                     (path[at] >= L'a' && path[at] <= L'z')) &&
                           path[at + 1] == L':' && IsSeparator(path[at + 2]);
        return drive ? at + 3 : 0;
    }
    for (int part = 0; part < 2; ++part) {  // the server, then the share
        size_t end = at;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        if (end == at || end == path.size()) return 0;
        at = end + 1;
    }
    return at;
}

// Opens (or creates) the name inside the held folder, a link at the name opened and not
// followed where the system can: the file system resolves the name in the folder the
// handle holds, whatever the folder's path has come to mean since.
NTSTATUS OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                      ULONG kind, UniqueFileHandle* opened) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                         FILE_ATTRIBUTE_NORMAL, share, disposition,
                                         kind | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status)) opened->reset(handle);
    return status;
}

// Of ntdll, which the SDK headers leave out.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK io, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS infoClass, BOOLEAN singleEntry,
                                               PUNICODE_STRING pattern, BOOLEAN restartScan);
constexpr auto kFileIdBothDirectoryInformation = static_cast<FILE_INFORMATION_CLASS>(37);

constexpr NTSTATUS kNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);

bool IsNotFound(NTSTATUS status) {
    return status == kNoSuchFile || status == kNameNotFound || status == kPathNotFound;
}

// A held folder and where the system says it is.
struct HeldFolder {
    UniqueFileHandle handle;
    std::wstring finalPath;
};

// Whether the folder lists the name as a real entry (no reparse point) that is the very
// object opened. Where the system follows a link while opening, the name may have been
// the link at the open and the real folder again since: what was opened is then not what
// the folder lists under the name.
bool ListedAsOpened(const HeldFolder& folder, const std::wstring& name, HANDLE opened) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(opened, &information)) return false;
    UniqueFileHandle listing;  // a new handle: a listing's name pattern is set by its first query
    if (!NT_SUCCESS(OpenInFolder(folder.handle.get(), std::wstring(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, FILE_DIRECTORY_FILE,
                                 &listing))) {
        return false;
    }
    alignas(8) BYTE buffer[sizeof(FILE_ID_BOTH_DIR_INFO) + 2 * MAX_PATH * sizeof(wchar_t)];
    UNICODE_STRING pattern;
    pattern.Buffer = const_cast<wchar_t*>(name.c_str());
    pattern.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    pattern.MaximumLength = pattern.Length;
    IO_STATUS_BLOCK io{};
    if (!NT_SUCCESS(NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                                         kFileIdBothDirectoryInformation, TRUE, &pattern, TRUE))) {
        return false;
    }
    const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer);
    const ULONGLONG id = (static_cast<ULONGLONG>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           static_cast<ULONGLONG>(entry->FileId.QuadPart) == id &&
           CompareStringOrdinal(entry->FileName, static_cast<int>(entry->FileNameLength / sizeof(wchar_t)),
                                name.c_str(), static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

constexpr ACCESS_MASK kFolderAccess = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
// Held folders share no delete access: on Windows they can be neither removed nor renamed.
constexpr ULONG kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

enum class FolderCheck { Real, Link, Missing, Failed };

FolderCheck OpenRealFolder(const HeldFolder& parent, const std::wstring& name, HeldFolder* opened) {
    UniqueFileHandle folder;
    const NTSTATUS status = OpenInFolder(parent.handle.get(), name, kFolderAccess, kFolderShare, FILE_OPEN,
                                         FILE_DIRECTORY_FILE, &folder);
    if (IsNotFound(status)) return FolderCheck::Missing;
    if (!NT_SUCCESS(status)) return FolderCheck::Failed;
    if (IsLinkOpened(parent.finalPath, name, folder.get()) || !ListedAsOpened(parent, name, folder.get())) return FolderCheck::Link;
    opened->finalPath = FinalPath(folder.get());
    opened->handle = std::move(folder);
    return opened->finalPath.empty() ? FolderCheck::Failed : FolderCheck::Real;
}

// What the walk down the file's folders met: every folder open and real, a link, or a
// failure (no root, a folder that could not be made or opened, not a folder).
enum class FolderWalk { Open, Link, Failed };

// Opens, or creates and opens, every folder of the file's path below its root, each in
// the one held above it. The last one held is the file's folder.
FolderWalk OpenOriginalFolders(const std::wstring& filePath, std::vector<HeldFolder>* held) {
    const size_t root = RootLength(filePath);
    if (root == 0) return FolderWalk::Failed;
    HeldFolder top;
    top.handle.reset(CreateFileW(filePath.substr(0, root).c_str(), kFolderAccess, kFolderShare, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!top.handle) return FolderWalk::Failed;
    top.finalPath = FinalPath(top.handle.get());
    if (top.finalPath.empty()) return FolderWalk::Failed;
    held->push_back(std::move(top));
    size_t start = root;
    for (size_t at = root; at < filePath.size(); ++at) {
        if (!IsSeparator(filePath[at])) continue;
        const std::wstring name = filePath.substr(start, at - start);
        start = at + 1;
        if (name.empty()) continue;  // a doubled separator names no folder
        HeldFolder folder;
        FolderCheck check = OpenRealFolder(held->back(), name, &folder);
        if (check == FolderCheck::Missing) {
            // A new folder is made at a free name only, so it is real; a name found taken
            // that still opens as nothing is a link leading nowhere.
            UniqueFileHandle made;
            const NTSTATUS status = OpenInFolder(held->back().handle.get(), name, kFolderAccess, kFolderShare,
                                                 FILE_CREATE, FILE_DIRECTORY_FILE, &made);
            if (status != kNameCollision && !NT_SUCCESS(status)) return FolderWalk::Failed;
            check = OpenRealFolder(held->back(), name, &folder);
            if (check == FolderCheck::Missing) check = FolderCheck::Link;
        }
        if (check == FolderCheck::Link) return FolderWalk::Link;
        if (check != FolderCheck::Real) return FolderWalk::Failed;
        held->push_back(std::move(folder));
    }
    return FolderWalk::Open;
}

// The file's name is taken: by a link (one that leads nowhere cannot be opened at all),
// or by a file or folder of its own.
RestoreOutcome WhatTakesTheName(const HeldFolder& folder, const std::wstring& name) {
    UniqueFileHandle there;
    const NTSTATUS status = OpenInFolder(folder.handle.get(), name, FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, &there);
    if (IsNotFound(status)) return RestoreOutcome::LinkInPath;
    if (!NT_SUCCESS(status)) return RestoreOutcome::PlaceTaken;
    return IsLinkOpened(folder.finalPath, name, there.get()) ? RestoreOutcome::LinkInPath : RestoreOutcome::PlaceTaken;
}

// The path with its "." and ".." names resolved as the system resolves them in a path
// (by their text); empty for a ".." above the root or a path without a root.
std::wstring WithoutDotNames(const std::wstring& path) {
    const size_t root = RootLength(path);
    if (root == 0) return std::wstring();
    std::vector<std::wstring> names;
    size_t start = root;
    for (size_t at = root; at <= path.size(); ++at) {
        if (at < path.size() && !IsSeparator(path[at])) continue;
        const std::wstring name = path.substr(start, at - start);
        start = at + 1;
        if (name.empty() || name == L".") continue;
        if (name != L"..") {
            names.push_back(name);
        } else if (names.empty()) {
            return std::wstring();
        } else {
            names.pop_back();
        }
    }
    std::wstring resolved = path.substr(0, root);
    for (size_t i = 0; i < names.size(); ++i) resolved += (i == 0 ? L"" : L"\\") + names[i];
    return resolved;
}

}  // namespace

RestoreOutcome WriteToOriginalPlace(const std::wstring& original, HANDLE source) {
    const std::wstring path = WithoutDotNames(original);
    if (path.empty()) return RestoreOutcome::Failed;
    std::vector<HeldFolder> folders;
    const FolderWalk walk = OpenOriginalFolders(path, &folders);
    if (walk == FolderWalk::Link) return RestoreOutcome::LinkInPath;
    if (walk != FolderWalk::Open) return RestoreOutcome::Failed;
    const size_t nameStart = path.find_last_of(L"\\/") + 1;
    const std::wstring name = path.substr(nameStart);
    if (name.empty()) return RestoreOutcome::Failed;
    // Creation takes a free name only: it neither overwrites a file nor follows a link there.
    UniqueFileHandle file;
    const NTSTATUS status =
        OpenInFolder(folders.back().handle.get(), name, GENERIC_WRITE | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &file);
    if (status == kNameCollision) return WhatTakesTheName(folders.back(), name);
    if (!NT_SUCCESS(status)) return RestoreOutcome::Failed;
    if (!CopyRest(source, 0, file.get()) || !FlushFileBuffers(file.get())) {
        // Taken away again through the handle, never by a path that may lead elsewhere now.
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
        return RestoreOutcome::Failed;
    }
    return RestoreOutcome::Restored;
}

}  // namespace zel::dov
