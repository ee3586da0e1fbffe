#include "restore_place.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "base/win_handles.h"
#include "engine_paths.h"
#include "held_folders.h"
#include "object_names.h"
#include "unix_folder.h"

namespace zel::dov {
namespace {

constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);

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

// Makes the folder of the name in the held one, unless one is there. Under Wine through
// the held folder's own descriptor (unix_folder.h): Wine makes it by the full path.
bool MakeFolderIn(const HeldFolder& parent, const std::wstring& name) {
    const UnixFolder unix(parent);
    if (unix.IsOpen()) {
        std::string taken;
        return unix.MakeFolder(name) || unix.NameOf(name, nullptr, &taken) == UnixFolder::Lookup::Found;
    }
    UniqueFileHandle made;
    const NTSTATUS status = OpenInFolder(parent.handle.get(), name, kHeldFolderAccess, kHeldFolderShare, FILE_CREATE,
                                         FILE_DIRECTORY_FILE, &made);
    return status == kNameCollision || NT_SUCCESS(status);
}

// The restored file, created new at the name in its held folder: null when the name is
// taken (kNameCollision) or on another failure (status). Under Wine through the folder's
// own descriptor, removed again through it when the bytes cannot be written.
class RestoredFile {
public:
    explicit RestoredFile(const HeldFolder& folder) : folder_(folder), unix_(folder) {}
    RestoredFile(const RestoredFile&) = delete;
    RestoredFile& operator=(const RestoredFile&) = delete;

    NTSTATUS Create(const std::wstring& name) {
        if (!unix_.IsOpen()) {
            return OpenInFolder(folder_.handle.get(), name, GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                                FILE_NON_DIRECTORY_FILE, &file_);
        }
        if (unix_.NameOf(name, nullptr, &unixName_) != UnixFolder::Lookup::Absent) return kNameCollision;
        file_ = unix_.CreateNew(name, GENERIC_WRITE | SYNCHRONIZE, &unixName_, &id_);
        if (file_) return 0;
        return GetLastError() == ERROR_FILE_EXISTS ? kNameCollision : kAccessDenied;
    }
    HANDLE Handle() const { return file_.get(); }
    // Taken away again, never by a path that may lead elsewhere now.
    void Remove() {
        if (!unix_.IsOpen()) {
            FILE_DISPOSITION_INFO disposition{TRUE};
            SetFileInformationByHandle(file_.get(), FileDispositionInfo, &disposition, sizeof disposition);
            return;
        }
        file_.reset();
        (void)unix_.RemoveIfHolds(unixName_, id_);
    }

private:
    const HeldFolder& folder_;
    const UnixFolder unix_;
    std::string unixName_;
    ObjectId id_;
    UniqueFileHandle file_;
};

// What the walk down the file's folders met: every folder open and real, a link, or a
// failure (no root, a folder that could not be made or opened, not a folder).
enum class FolderWalk { Open, Link, Failed };

// Opens, or creates and opens, every folder of the file's path below its root, each in
// the one held above it. The last one held is the file's folder.
FolderWalk OpenOriginalFolders(const std::wstring& filePath, std::vector<HeldFolder>* held) {
    const size_t root = RootLength(filePath);
    if (root == 0) return FolderWalk::Failed;
    HeldFolder top;
    if (!HoldFolderByName(filePath.substr(0, root), &top)) return FolderWalk::Failed;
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
            if (!MakeFolderIn(held->back(), name)) return FolderWalk::Failed;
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
    RestoredFile file(folders.back());
    const NTSTATUS status = file.Create(name);
    if (status == kNameCollision) return WhatTakesTheName(folders.back(), name);
    if (!NT_SUCCESS(status)) return RestoreOutcome::Failed;
    if (!CopyRest(source, 0, file.Handle()) || !FlushFileBuffers(file.Handle())) {
        file.Remove();
        return RestoreOutcome::Failed;
    }
    return RestoreOutcome::Restored;
}

}  // namespace zel::dov
