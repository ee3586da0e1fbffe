/*
 * Reads the tool's folder from a registry value under HKEY_LOCAL_MACHINE, builds a quoted command
 * line from it and the list path, and has the service manager client start it with administrator
 * rights.
 */
#include "callback/restore_tool.h"

#include <windows.h>

#include "base/win_handles.h"
#include "wire/service_mgr_client.h"

namespace zel {

const wchar_t kInstallKey[] = L"SOFTWARE\\Tarvo\\UbrCommon\\Install\\mib";
const wchar_t kProgramPathValue[] = L"ProgramPath";

namespace {

constexpr REGSAM kReadAccess = 0x20019;  // KEY_READ
constexpr DWORD kFolderBufferChars = 512;  // the terminator included

}  // namespace

bool ReadRestoreToolFolder(std::wstring* folder) {
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallKey, 0, kReadAccess, key.put()) != ERROR_SUCCESS) return false;
    wchar_t buffer[kFolderBufferChars];
    DWORD type = 0;
    // Room for 512 characters: a larger value fails the query, so the folder holds at most 511
    // plus its terminator.
    DWORD bytes = sizeof(buffer);
    if (RegQueryValueExW(key.get(), kProgramPathValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
        ERROR_SUCCESS) {
        return false;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    if (bytes < sizeof(wchar_t) || bytes % sizeof(wchar_t) != 0) return false;
    // The stored data must end in a terminator, so assign stops inside the bytes the registry
    // wrote.
    if (buffer[bytes / sizeof(wchar_t) - 1] != L'\0') return false;
    folder->assign(buffer);
    return true;
}

std::wstring RestoreToolCommandLine(const std::wstring& folder, const std::wstring& listPath) {
    return L"\"" + folder + L"qrecycle.exe\" -restorelist " + L"\"" + listPath + L"\"";
}

bool RunRestoreTool(const std::wstring& listPath) {
    std::wstring folder;
    if (!ReadRestoreToolFolder(&folder)) return false;
    ZelPipeClientT<IZelServiceMgr> manager;
    unsigned long processId = 0;
    // Only an answer of 0 counts as started; the process id is not used.
    return manager.CreateProcessAsAdmin(RestoreToolCommandLine(folder, listPath), &processId) == 0;
}

}  // namespace zel
