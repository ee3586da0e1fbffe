// A file the scan found, reached for an action through what the scan walked: the folder
// its walk began at (the task's target, opened by its name: a target the user names may
// itself be a link), and every folder below it opened by its name inside the one above,
// checked to be a real folder there (held_folders.h), and held for the whole action. Each
// step of the action opens, creates, renames and deletes by a name inside the last of
// them, never by the file's full path, whose folders may be renamed or swapped for links
// meanwhile.
//
// Under Wine the file system itself acts on paths: a handle keeps the Unix path of what
// it opened (taken when it was opened), and a rename, or the deletion when the last
// handle closes, goes by that path again; a folder of it swapped for a link at that
// instant would lead the act elsewhere. So there the acts (creating the clean's copy,
// renaming it, removing a file) go through the file's folder's own Unix descriptor
// (unix_folder.h), and only opens to read or check go by Wine's calls, each checked to
// have reached the file in the held folder. Elsewhere every act goes through the handles,
// followed by a look inside the folder: the name holds what was put there, or no longer
// holds what was deleted; when not, the act is reported not done.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "base/win_handles.h"
#include "held_folders.h"
#include "unix_folder.h"

namespace zel::dov {

// Opened: the object opened is the file at its name in its held folder, no link. Link: the
// name, or a folder below the walk's root, is a link (or led elsewhere at the instant it
// was opened); nothing is held. Failed: it cannot be reached (GetLastError says why).
enum class NameOpen { Opened, Link, Failed };

// Where a rename inside the folder put the file: at the name asked, still at its own
// name (not moved), or neither (led elsewhere).
enum class Moved { There, NotMoved, Elsewhere };

class ScannedFile {
public:
    // Reaches the file at path below root, the folder (or for a single file, the file)
    // the scan's walk began at; a path not below root is reached from its own folder.
    NameOpen Reach(const std::wstring& root, const std::wstring& path);

    const std::wstring& Path() const { return path_; }
    const std::wstring& Name() const { return name_; }

    // Opens the file itself, as NameOpen says; a file in use fails with
    // ERROR_SHARING_VIOLATION.
    NameOpen Open(DWORD access, DWORD share, UniqueFileHandle* opened) const;
    // Creates a new file of the name in the file's folder (never over one there), for
    // writing and its attributes, unshared, and tells its identity; false (GetLastError)
    // when not.
    bool CreateBeside(const std::wstring& name, UniqueFileHandle* created, ObjectId* id) const;
    // Renames the open file of the id, which is at its own name ownName in the folder, to
    // the name in the folder (replacing a file there when asked); the handle stays open.
    Moved MoveInFolder(HANDLE file, const ObjectId& id, const std::wstring& ownName, const std::wstring& name,
                       bool replace) const;
    // Deletes the open file, at the name in the folder, through its handle, which is closed:
    // Gone when the name no longer holds it afterwards, Refused when the system refused
    // the deletion, StillThere when the name still holds it (the removal went by a path
    // that led elsewhere, or missed).
    enum class Deletion { Gone, Refused, StillThere };
    Deletion DeleteAndConfirm(UniqueFileHandle file, const std::wstring& name) const;
    // Removes a file of this action's own making (a copy) from the folder, trying again
    // while the system's removal by path misses it; true when it is gone.
    bool RemoveOwnFile(const std::wstring& name, const ObjectId& id) const;

private:
    // Whether the opened object is the one the file's folder lists under the name, opened
    // by a path that leads into that folder.
    bool IsInFolder(const std::wstring& name, HANDLE opened) const;
    // What the folder's own listing holds under the name: the object of the id, another
    // one, nothing, or Unknown when the folder could not be read as itself.
    enum class Lookup { Holds, Other, Nothing, Unknown };
    Lookup LookUp(const std::wstring& name, const ObjectId& id) const;

    std::vector<HeldFolder> folders_;  // the root first, the file's folder last
    std::optional<UnixFolder> unix_;   // the file's folder's own, under Wine
    std::wstring path_;
    std::wstring name_;
};

}  // namespace zel::dov
