#include "restore_place.h"

#include <windows.h>

#include <vector>

#include "base/win_handles.h"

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

bool IsLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

enum class FolderCheck { Real, Link, Missing, Failed };

// Opens the folder itself, a link at its name opened and not followed, without sharing
// delete access, so that it can be neither removed nor renamed while the restore runs.
// Its attributes are read through the handle and by name: Windows reports a link's own
// attributes through both, Wine reports a Unix symbolic link only by name.
FolderCheck OpenRealFolder(const std::wstring& path, UniqueFileHandle* held) {
    UniqueFileHandle folder(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) {
        const DWORD error = GetLastError();
        if (IsLink(GetFileAttributesW(path.c_str()))) return FolderCheck::Link;  // e.g. one that leads nowhere
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FolderCheck::Missing
                                                                              : FolderCheck::Failed;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(folder.get(), &information)) return FolderCheck::Failed;
    const DWORD byName = GetFileAttributesW(path.c_str());
    if (IsLink(information.dwFileAttributes) || IsLink(byName)) return FolderCheck::Link;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderCheck::Failed;
    *held = std::move(folder);
    return FolderCheck::Real;
}

// What the walk down the file's folders met: every folder open and real, a link, or a
// failure (no root, a folder that could not be made or opened, not a folder).
enum class FolderWalk { Open, Link, Failed };

// Opens, or creates and opens, every folder of the file's path below its root, each in
// its checked parent. The handles stay in held.
FolderWalk OpenOriginalFolders(const std::wstring& filePath, std::vector<UniqueFileHandle>* held) {
    const size_t root = RootLength(filePath);
    if (root == 0) return FolderWalk::Failed;
    for (size_t at = root; at < filePath.size(); ++at) {
        if (!IsSeparator(filePath[at])) continue;
        if (IsSeparator(filePath[at - 1])) continue;  // a doubled separator names no folder
        const std::wstring folder = filePath.substr(0, at);
        UniqueFileHandle handle;
        FolderCheck check = OpenRealFolder(folder, &handle);
        if (check == FolderCheck::Missing) {
            // CreateDirectoryW makes nothing through a link at the name: it finds the name taken.
            if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
                return FolderWalk::Failed;
            check = OpenRealFolder(folder, &handle);
        }
        if (check == FolderCheck::Link) return FolderWalk::Link;
        if (check != FolderCheck::Real) return FolderWalk::Failed;
        held->push_back(std::move(handle));
    }
    return FolderWalk::Open;
}

}  // namespace

RestoreOutcome WriteToOriginalPlace(const std::wstring& path, const std::string& bytes) {
    std::vector<UniqueFileHandle> folders;
    const FolderWalk walk = OpenOriginalFolders(path, &folders);
    if (walk == FolderWalk::Link) return RestoreOutcome::LinkInPath;
    if (walk != FolderWalk::Open) return RestoreOutcome::Failed;
    // CREATE_NEW takes a free name only: it neither overwrites a file nor follows a link there.
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return RestoreOutcome::Failed;
        return IsLink(GetFileAttributesW(path.c_str())) ? RestoreOutcome::LinkInPath : RestoreOutcome::PlaceTaken;
    }
    DWORD written = 0;
    if (!bytes.empty() && (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                           written != bytes.size())) {
        file.reset();
        DeleteFileW(path.c_str());
        return RestoreOutcome::Failed;
    }
    return RestoreOutcome::Restored;
}

}  // namespace zel::dov
