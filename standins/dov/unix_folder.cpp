/*
 * Acts inside one folder through its Unix descriptor, matching Windows names against the folder's
 * raw entries and touching only entries whose inode is the object's. The constructor keeps the
 * descriptor only when it is a directory with the held folder's inode. NameOf turns a Windows name
 * into the entry's Unix name. The removal and rename calls check the inode through Holds before
 * acting, and a rename checks it again after.
 */
#include "unix_folder.h"

#include <vector>

namespace zel::dov {
namespace {

using unix_calls::Status;

// The wide text of an entry's name; empty when it is no UTF-8 (Wine shows such a name
// under another one, which no name asked for matches).
std::wstring WideOf(const std::string& name) {
    // MB_ERR_INVALID_CHARS makes bytes that are not valid UTF-8 fail with length 0 rather than be
    // replaced.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                                           nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), wide.data(), length);
    return wide;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    // Ordinal and case-insensitive, so an entry that differs only in case matches.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace

std::string Utf8Of(const std::wstring& name) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), text.data(), length, nullptr, nullptr);
    return text;
}

UnixFolder::UnixFolder(const HeldFolder& folder)
    : fd_(unix_calls::DescriptorOf(folder.handle.get())), volume_(folder.id.volume) {
    Status status;
    // Otherwise the descriptor is dropped, so it never stands in for another folder.
    if (fd_ && (unix_calls::StatusAt(fd_.get(), std::string(), &status) != 0 || !status.directory ||
                status.inode != folder.id.index)) {
        fd_.reset();
    }
}

UnixFolder::Lookup UnixFolder::NameOf(const std::wstring& name, const ObjectId* id, std::string* unixName) const {
    std::vector<std::string> ofTheObject;
    std::string matching;
    // Without an id, the walk stops at the first match. With an id, it reads every entry, since
    // one inode can have several names.
    const int read = unix_calls::ForEachEntry(fd_.get(), [&](const std::string& entry, uint64_t inode) {
        const bool named = SameName(WideOf(entry), name);
        if (id == nullptr) {
            if (named) matching = entry;
            return !named;
        }
        // Entries of other inodes are skipped even when their name matches.
        if (inode != id->index) return true;
        ofTheObject.push_back(entry);
        if (named) matching = entry;
        return true;
    });
    if (read != 0) return Lookup::Unreadable;
    // A name that matches wins over the object's other names. Zero names, or several with none
    // matching, answer Absent.
    if (!matching.empty()) {
        *unixName = matching;
        return Lookup::Found;
    }
    // The object's one name, though Wine showed it under another (a name that is no
    // UTF-8, or holds a character a Windows name cannot).
    if (ofTheObject.size() != 1) return Lookup::Absent;
    *unixName = ofTheObject.front();
    return Lookup::Found;
}

int UnixFolder::Holds(const std::string& unixName, const ObjectId& id) const {
    Status status;
    const int asked = unix_calls::StatusAt(fd_.get(), unixName, &status);
    if (asked != 0) return asked;
    // 0: a regular file with the object's inode. 1: anything else at the name. Negative: the statx
    // error.
    return status.regularFile && status.inode == id.index ? 0 : 1;
}

bool UnixFolder::MakeFolder(const std::wstring& name) const {
    std::string unixName;
    // Found and Unreadable both refuse, so a name taken in any case makes no folder.
    if (NameOf(name, nullptr, &unixName) != Lookup::Absent) return false;
    unixName = Utf8Of(name);
    return !unixName.empty() && unix_calls::MakeFolder(fd_.get(), unixName) == 0;
}

UniqueFileHandle UnixFolder::CreateNew(const std::wstring& name, ACCESS_MASK access, std::string* unixName,
                                       ObjectId* id) const {
    *unixName = Utf8Of(name);
    if (unixName->empty()) return UniqueFileHandle();
    const int created = unix_calls::CreateNew(fd_.get(), *unixName);
    if (created < 0) {
        SetLastError(created == unix_calls::kExists ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        return UniqueFileHandle();
    }
    const unix_calls::UniqueDescriptor file(created);
    Status status;
    UniqueFileHandle handle;
    if (unix_calls::StatusAt(file.get(), std::string(), &status) == 0) {
        id->volume = volume_;
        id->index = status.inode;
        handle = unix_calls::HandleOf(file.get(), access);
    }
    // The new entry is unlinked when no handle could be made. The descriptor closes on return
    // either way.
    if (!handle) {
        (void)unix_calls::Unlink(fd_.get(), *unixName);
        SetLastError(ERROR_ACCESS_DENIED);
    }
    return handle;
}

UnixFolder::Removal UnixFolder::RemoveIfHolds(const std::string& unixName, const ObjectId& id) const {
    const int held = Holds(unixName, id);
    // An absent name, or another object at it, counts as nothing to remove.
    if (held == unix_calls::kNoSuchEntry || held == 1) return Removal::NotThere;
    if (held != 0) return Removal::Failed;
    // The entry is replaced at its name only by a program working inside this very folder
    // between the look and the removal.
    return unix_calls::Unlink(fd_.get(), unixName) == 0 ? Removal::Removed : Removal::Failed;
}

bool UnixFolder::RenameIfHolds(const std::string& from, const std::string& to, const ObjectId& id, bool replace) const {
    // With replace false, a taken name fails with kExists. After the rename, the new name must
    // hold the same inode.
    if (Holds(from, id) != 0) return false;
    if (unix_calls::Rename(fd_.get(), from, to, replace) != 0) return false;
    return Holds(to, id) == 0;
}

}  // namespace zel::dov
