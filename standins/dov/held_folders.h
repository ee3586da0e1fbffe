// Folders held open while something is done inside them, and names opened inside a held
// folder rather than by a full path: the file system resolves the name in the folder the
// handle holds, whatever the folder's path has come to mean since (a folder of it renamed,
// or swapped for a link). The restore tool writes a file back, and the engine acts on a
// scanned file, only through folders reached this way.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <string>

#include "base/win_handles.h"

namespace zel::dov {

// Opens (or creates) the name inside the held folder, a link at the name opened and not
// followed where the system can. kind: FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE or 0.
NTSTATUS OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                      ULONG kind, UniqueFileHandle* opened);
// The name is not there (nor the folder it would be in).
bool IsNotFound(NTSTATUS status);
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035);

constexpr ACCESS_MASK kHeldFolderAccess = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
// Held folders share no delete access: on Windows they can be neither removed nor renamed.
constexpr ULONG kHeldFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The identity of an open file or folder: its volume and its file index.
struct ObjectId {
    DWORD volume = 0;
    ULONGLONG index = 0;
    bool operator==(const ObjectId& other) const { return volume == other.volume && index == other.index; }
};
// False when the object cannot be asked.
bool IdOf(HANDLE object, ObjectId* id);

// A held folder, where the system says it is, and its identity.
struct HeldFolder {
    UniqueFileHandle handle;
    std::wstring finalPath;
    ObjectId id;
};

// Opens a folder by its name (FILE_FLAG_BACKUP_SEMANTICS), as the top of the folders held
// below it; false when it cannot be opened or named.
bool HoldFolderByName(const std::wstring& path, HeldFolder* held);

// What the held folder lists under the name, read through a new handle checked to be that
// very folder (under Wine a name is opened by its full path even inside a held folder, so
// the new handle may be another folder swapped in at that instant; its identity tells).
// Found: the entry's identity, and whether it is a reparse point; Absent: no such entry;
// Unknown: the folder could not be read as itself now.
enum class Entry { Found, Absent, Unknown };
Entry ListedEntry(const HeldFolder& folder, const std::wstring& name, ObjectId* id, bool* reparse);

// Whether the folder lists the name as a real entry (no reparse point) that is the very
// object opened. Where the system follows a link while opening, or opens by a path whose
// folders were swapped meanwhile, what was opened is not what the folder lists under the
// name.
bool ListedAsOpened(const HeldFolder& folder, const std::wstring& name, HANDLE opened);

// The sub-folder of the name, opened inside the held parent and held: Real when it is a
// folder of its own there (no link, listed as opened), Link when the name is a link or led
// elsewhere at the instant it was opened, Missing when nothing is there.
enum class FolderCheck { Real, Link, Missing, Failed };
FolderCheck OpenRealFolder(const HeldFolder& parent, const std::wstring& name, HeldFolder* opened);


}  // namespace zel::dov
