// Starting the suite's restore tool "qrecycle.exe" on a list file: the tool's folder is
// the install key's "ProgramPath" (HKEY_LOCAL_MACHINE "SOFTWARE\Tarvo\UbrCommon\Install\mib"),
// and the service manager starts it with administrator rights.
#pragma once

#include <string>

namespace zel {

extern const wchar_t kInstallKey[];
extern const wchar_t kProgramPathValue[];

// The "ProgramPath" value as stored (an expandable string is not expanded). False when
// the key or value is missing, or the value is not a terminated string of at most 511
// characters.
bool ReadRestoreToolFolder(std::wstring* folder);

// "<folder>qrecycle.exe" -restorelist "<list>", quoted as shown; the folder is used as
// stored, so it must end with its separator.
std::wstring RestoreToolCommandLine(const std::wstring& folder, const std::wstring& listPath);

// Asks the service manager to start the tool on the list. True only when the manager
// answered that it started it; false when the install key is unusable, the manager is
// out of reach or it refused.
bool RunRestoreTool(const std::wstring& listPath);

}  // namespace zel
