// Finds a library the host may not have loaded: its path recorded in the registry (a
// key under HKEY_LOCAL_MACHINE named by [ProductInfo] of "zelcomm.dat"), this library's
// own folder, and finally the system's search without the current directory or PATH.
#pragma once

#include <windows.h>

#include <string>

namespace zel {

constexpr HRESULT kNoLibraryPathRecord = static_cast<HRESULT>(0x8200000B);
constexpr DWORD kLibraryPathChars = 260;

class LibraryLocator {
public:
    // Reads the key path from [ProductInfo] <name>; empty when not configured.
    explicit LibraryLocator(const wchar_t* name);

    // 0 when the record holds the path of a readable file (then in the buffer).
    HRESULT ReadRegisteredPath(wchar_t* buffer, DWORD size) const;
    // Stores the path as the record unless the record holds it already (any letter case).
    HRESULT RecordPath(const wchar_t* path) const;
    // 0 when this library's folder holds a readable file of the name (its path then in
    // the buffer); -1 otherwise.
    HRESULT FindInModuleDirectory(wchar_t* buffer, DWORD size) const;

private:
    std::wstring name_;
    std::wstring keyPath_;
};

// With prefer-registered: the record, then this library's folder (recording the path
// found there); without: the folder, then the record. Then the system's search of the
// bare name (application and system folders only; where the system lacks that search
// order, the system folder's full path). Answers the loaded module or null.
HMODULE LocateAndLoadLibrary(const wchar_t* name, bool preferRegistered);

}  // namespace zel
