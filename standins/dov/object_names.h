// Where an opened file or folder really is, and whether the name it was opened by led to
// it through a link. Windows opens a link itself when asked (FILE_FLAG_OPEN_REPARSE_POINT)
// and shows its reparse-point attribute; Wine follows a Unix symbolic link to a file
// whatever the flags, shows the target's attributes, and a handle so opened is the
// target's: deleting through it deletes the target. There the one sign of a link is that
// the object opened is not where its name is.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"

namespace zel::dov {

// The opened object's path as the system names it (without a trailing separator); empty
// when it cannot say. Asked of the object itself, so that paths beyond MAX_PATH are named.
std::wstring FinalPath(HANDLE handle);

// Whether what was opened by the name inside a folder (whose FinalPath is folderPath) is
// a link, or no longer what that name leads to; true also when the opened object cannot
// be asked.
bool IsLinkOpened(const std::wstring& folderPath, const std::wstring& name, HANDLE opened);

}  // namespace zel::dov
