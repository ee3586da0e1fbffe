#include "scanned_file.h"

#include <windows.h>
#include <winternl.h>

#include <vector>

#include "object_names.h"

namespace zel::dov {
namespace {

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr auto kFileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);
// Under Wine a name is opened, created, renamed and removed by its full path, even inside
// a held folder: while a folder of the path is swapped for a link, a try lands elsewhere
// (and is found out by the held folder's own listing). Checks are tried again a few times
// before a name is taken for a link; a copy's removal until it is gone.
constexpr int kCheckTries = 8;
constexpr int kRemovalTries = 200;

void PauseBeforeTry(int attempt) { Sleep(attempt < 2 ? 0 : 1); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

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

std::wstring WithoutTrailingSeparator(std::wstring path) {
    while (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
    return path;
}

// The folder part of a full path; a drive keeps its root separator ("C:" alone would be
// the drive's current folder).
std::wstring FolderOf(const std::wstring& full) {
    std::wstring folder = full.substr(0, full.find_last_of(L"\\/"));
    if (!folder.empty() && folder.back() == L':') folder += L'\\';
    return folder;
}

// The rest of path below root, when path lies below it; empty otherwise.
std::wstring BelowRoot(const std::wstring& root, const std::wstring& path) {
    if (root.empty() || path.size() <= root.size()) return std::wstring();
    if (CompareStringOrdinal(root.c_str(), static_cast<int>(root.size()), path.c_str(), static_cast<int>(root.size()),
                             TRUE) != CSTR_EQUAL) {
        return std::wstring();
    }
    if (IsSeparator(root.back())) return path.substr(root.size());
    return IsSeparator(path[root.size()]) ? path.substr(root.size() + 1) : std::wstring();
}

NameOpen Failed(DWORD error) {
    SetLastError(error);
    return NameOpen::Failed;
}

}  // namespace

NameOpen ScannedFile::Reach(const std::wstring& root, const std::wstring& path) {
    unix_.reset();
    folders_.clear();
    path_ = path;
    const std::wstring full = FullPath(path);
    const size_t cut = full.find_last_of(L"\\/");
    if (cut == std::wstring::npos || cut + 1 == full.size()) return Failed(ERROR_INVALID_NAME);
    name_ = full.substr(cut + 1);
    const std::wstring top = WithoutTrailingSeparator(FullPath(root));
    std::wstring below = BelowRoot(top, full);
    HeldFolder held;
    if (!HoldFolderByName(below.empty() ? FolderOf(full) : top, &held)) return NameOpen::Failed;
    folders_.push_back(std::move(held));
    // Each folder between the root and the file, in the one above it.
    size_t start = 0;
    for (size_t at = 0; at < below.size(); ++at) {
        if (!IsSeparator(below[at])) continue;
        const std::wstring name = below.substr(start, at - start);
        start = at + 1;
        if (name.empty()) continue;
        HeldFolder folder;
        FolderCheck check = OpenRealFolder(folders_.back(), name, &folder);
        for (int attempt = 1; attempt < kCheckTries && check == FolderCheck::Link; ++attempt) {
            PauseBeforeTry(attempt);
            check = OpenRealFolder(folders_.back(), name, &folder);
        }
        if (check == FolderCheck::Link) {
            folders_.clear();
            return NameOpen::Link;
        }
        if (check != FolderCheck::Real) {
            folders_.clear();
            return Failed(ERROR_PATH_NOT_FOUND);
        }
        folders_.push_back(std::move(folder));
    }
    unix_.emplace(folders_.back());
    if (!unix_->IsOpen()) unix_.reset();
    return NameOpen::Opened;
}

NameOpen ScannedFile::Open(DWORD access, DWORD share, UniqueFileHandle* opened) const {
    opened->reset();
    if (folders_.empty()) return Failed(ERROR_INVALID_HANDLE);
    for (int attempt = 0; attempt < kCheckTries; ++attempt) {
        PauseBeforeTry(attempt);
        UniqueFileHandle file;
        const NTSTATUS status =
            OpenInFolder(folders_.back().handle.get(), name_, access, share, FILE_OPEN, FILE_NON_DIRECTORY_FILE, &file);
        if (!NT_SUCCESS(status)) return Failed(RtlNtStatusToDosError(status));
        if (IsInFolder(name_, file.get())) {
            *opened = std::move(file);
            return NameOpen::Opened;
        }
    }
    return NameOpen::Link;
}

bool ScannedFile::CreateBeside(const std::wstring& name, UniqueFileHandle* created, ObjectId* id) const {
    created->reset();
    if (folders_.empty()) return false;
    if (unix_) {
        std::string taken;
        const UnixFolder::Lookup there = unix_->NameOf(name, nullptr, &taken);
        if (there != UnixFolder::Lookup::Absent) {
            SetLastError(there == UnixFolder::Lookup::Found ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
            return false;
        }
        std::string unixName;
        *created = unix_->CreateNew(name, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                    &unixName, id);
        return static_cast<bool>(*created);
    }
    for (int attempt = 0; attempt < kCheckTries; ++attempt) {
        PauseBeforeTry(attempt);
        UniqueFileHandle file;
        const NTSTATUS status =
            OpenInFolder(folders_.back().handle.get(), name, GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE,
                         0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &file);
        if (!NT_SUCCESS(status)) {
            SetLastError(RtlNtStatusToDosError(status));
            return false;
        }
        if (IsInFolder(name, file.get()) && IdOf(file.get(), id)) {
            *created = std::move(file);
            return true;
        }
        // Made elsewhere, where its handle's path leads, or in the folder while its path
        // led elsewhere (a handle that keeps no path then): taken away again both ways.
        ObjectId made;
        const bool known = IdOf(file.get(), &made);
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
        file.reset();
        if (known) RemoveOwnFile(name, made);
    }
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
}

Moved ScannedFile::MoveInFolder(HANDLE file, const ObjectId& id, const std::wstring& ownName, const std::wstring& name,
                                bool replace) const {
    if (folders_.empty()) return Moved::NotMoved;
    if (unix_) {
        std::string from;
        std::string to;
        if (unix_->NameOf(ownName, &id, &from) != UnixFolder::Lookup::Found) return Moved::NotMoved;
        const UnixFolder::Lookup target = unix_->NameOf(name, nullptr, &to);
        // What replaces a file replaces the entry the folder has: never a new one beside it.
        if (target == UnixFolder::Lookup::Unreadable || (replace && target != UnixFolder::Lookup::Found))
            return Moved::NotMoved;
        if (target == UnixFolder::Lookup::Absent) to = Utf8Of(name);
        return unix_->RenameIfHolds(from, to, id, replace) ? Moved::There : Moved::NotMoved;
    }
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = folders_.back().handle.get();
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    name.copy(rename->FileName, name.size());
    IO_STATUS_BLOCK io{};
    NtSetInformationFile(file, &io, rename, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
    // Whatever the call answered, the folder's own listing says where the file is now.
    if (LookUp(name, id) == Lookup::Holds) return Moved::There;
    const Lookup own = LookUp(ownName, id);
    if (own == Lookup::Holds || own == Lookup::Unknown) return Moved::NotMoved;
    return Moved::Elsewhere;
}

ScannedFile::Deletion ScannedFile::DeleteAndConfirm(UniqueFileHandle file, const std::wstring& name) const {
    ObjectId id;
    if (folders_.empty() || !IdOf(file.get(), &id)) return Deletion::Refused;
    if (unix_) {
        std::string unixName;
        // Nothing is removed unless the folder holds the very file opened at the name.
        if (unix_->NameOf(name, &id, &unixName) != UnixFolder::Lookup::Found) return Deletion::Refused;
        return unix_->RemoveIfHolds(unixName, id) == UnixFolder::Removal::Removed ? Deletion::Gone : Deletion::Refused;
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition))
        return Deletion::Refused;
    file.reset();
    const Lookup there = LookUp(name, id);
    return there == Lookup::Holds || there == Lookup::Unknown ? Deletion::StillThere : Deletion::Gone;
}

bool ScannedFile::RemoveOwnFile(const std::wstring& name, const ObjectId& id) const {
    if (folders_.empty()) return false;
    if (unix_) {
        std::string unixName;
        const UnixFolder::Lookup there = unix_->NameOf(name, &id, &unixName);
        if (there != UnixFolder::Lookup::Found) return there == UnixFolder::Lookup::Absent;
        return unix_->RemoveIfHolds(unixName, id) != UnixFolder::Removal::Failed;
    }
    for (int attempt = 0; attempt < kRemovalTries; ++attempt) {
        PauseBeforeTry(attempt);
        const Lookup there = LookUp(name, id);
        if (there == Lookup::Other || there == Lookup::Nothing) return true;
        if (there != Lookup::Holds) continue;
        UniqueFileHandle file;
        // The removal goes by the path the handle keeps: only a handle to the copy in the
        // folder, by a path that leads there, is used.
        if (NT_SUCCESS(OpenInFolder(folders_.back().handle.get(), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                    FILE_OPEN, FILE_NON_DIRECTORY_FILE, &file)) &&
            IsInFolder(name, file.get()) && DeleteAndConfirm(std::move(file), name) == Deletion::Gone) {
            return true;
        }
    }
    return false;
}

bool ScannedFile::IsInFolder(const std::wstring& name, HANDLE opened) const {
    return !IsLinkOpened(folders_.back().finalPath, name, opened) && ListedAsOpened(folders_.back(), name, opened);
}

ScannedFile::Lookup ScannedFile::LookUp(const std::wstring& name, const ObjectId& id) const {
    for (int attempt = 0; attempt < kRemovalTries; ++attempt) {
        PauseBeforeTry(attempt);
        ObjectId listed;
        bool reparse = false;
        const Entry entry = ListedEntry(folders_.back(), name, &listed, &reparse);
        if (entry == Entry::Absent) return Lookup::Nothing;
        if (entry == Entry::Found) return listed == id ? Lookup::Holds : Lookup::Other;
    }
    return Lookup::Unknown;
}

}  // namespace zel::dov
