// The acts of an action inside the file's held folder, done under Wine through the
// folder's own Unix descriptor (unix_calls.h) rather than by Wine's calls, which go by the
// full path again at the instant they act. The descriptor is the very folder the action
// checked and holds; a name is created, renamed and removed relative to it, and what a
// name holds is asked of it, so nothing lands outside that folder whatever is swapped
// for a link meanwhile. Elsewhere (not under Wine) it is not open, and the callers use
// the handles.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"
#include "held_folders.h"
#include "unix_calls.h"

namespace zel::dov {

class UnixFolder {
public:
    // Takes the held folder's descriptor under Wine; not open elsewhere, or when the
    // descriptor is not that folder.
    explicit UnixFolder(const HeldFolder& folder);
    bool IsOpen() const { return static_cast<bool>(fd_); }

    // The entry's name as the folder holds it: of the object of the id when given (a file
    // of several names in the folder: the one matching the name), else the entry matching
    // the name ignoring case. Unreadable: the folder could not be read.
    enum class Lookup { Found, Absent, Unreadable };
    Lookup NameOf(const std::wstring& name, const ObjectId* id, std::string* unixName) const;
    // Whether the entry is a regular file that is the object of the id (kNoSuchEntry when
    // there is no entry; 1 another object).
    int Holds(const std::string& unixName, const ObjectId& id) const;

    // A new folder of the name (never over an entry there); false when not made.
    bool MakeFolder(const std::wstring& name) const;
    // A new file of the name (never over an entry there), as a handle with the access, and
    // its identity (such a handle cannot be asked: Wine made it of a descriptor).
    UniqueFileHandle CreateNew(const std::wstring& name, ACCESS_MASK access, std::string* unixName, ObjectId* id) const;
    // Removes the entry when it is the object of the id. Removed: it was, and is gone;
    // NotThere: the name holds another object or nothing (nothing removed); Failed: the
    // system refused, or the entry could not be asked.
    enum class Removal { Removed, NotThere, Failed };
    Removal RemoveIfHolds(const std::string& unixName, const ObjectId& id) const;
    // Renames the entry, when it is the object of the id, to the new name (replacing an
    // entry there when asked): true when the new name holds it afterwards.
    bool RenameIfHolds(const std::string& from, const std::string& to, const ObjectId& id, bool replace) const;

private:
    unix_calls::UniqueDescriptor fd_;
    DWORD volume_ = 0;  // the held folder's
};

// The UTF-8 text of a name (a name Wine shows as it is on the disk).
std::string Utf8Of(const std::wstring& name);

}  // namespace zel::dov
