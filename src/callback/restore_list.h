// The list file of a restore: a new, uniquely named file in the temporary folder that
// names, one per line, the objects the restore tool is to put back. Names are written
// in the calling thread's ANSI code page.
#pragma once

#include <string>

namespace zel {

// The process's temporary folder as the system reports it (ends with a separator).
std::wstring GetTempDirectory();

// Creates an empty file with a system-made unique name (no prefix) in the folder, the
// temporary folder when it is empty, and answers its path; empty when none was made.
std::wstring MakeTempFileName(const std::wstring& directory);

// The name in the calling thread's ANSI code page. False when the code page has no
// exact form of it: a replacement or look-alike character would name another file.
bool ToRestoreListText(const std::wstring& name, std::string* text);

}  // namespace zel
