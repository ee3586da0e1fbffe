// Writing a restored file back to its original place. The restore tool runs elevated, so
// a link planted where the file came from must not carry its bytes anywhere else: the
// file goes only into the folder it came from as a real folder.
#pragma once

#include <windows.h>

#include <string>

#include "quarantine_store.h"

namespace zel::dov {

// Walks the path's folders from its root down (its "." and ".." resolved first, as the
// system resolves them; a ".." above the root is Failed), each opened by its name in the folder
// held above it (never by its full path, which a rename of a folder on the way could
// redirect), checked not to be a link, and held open until the file is written; a
// missing folder is created in its held parent. The file is created new by its name in
// the last held folder, never over what is at its name. LinkInPath when a folder of the
// path, or the file's own name, is a reparse point (a junction or a symbolic link, also
// one to a file or one that leads nowhere); PlaceTaken when a file of the name exists;
// Failed for a path without a root or any other failure.
// The bytes are copied from the open source in bounded chunks.
RestoreOutcome WriteToOriginalPlace(const std::wstring& path, HANDLE source);

}  // namespace zel::dov
