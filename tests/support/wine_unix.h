// Under Wine, a test can reach the host itself: the Unix name of a path, and Unix
// programs started as Windows ones. Elsewhere both answer that they cannot.
#pragma once

#include <windows.h>

#include <string>

namespace zel::test::wine_unix {

// The path's Unix name under Wine (its last part need not exist); empty elsewhere.
inline std::string UnixName(const std::wstring& path) {
    using UnixNameFn = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) return std::string();
    char* name = unixName(path.c_str());
    if (name == nullptr) return std::string();
    std::string text(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Starts a Unix program under Wine with the arguments. Wine gives no handle to wait on
// for a Unix process, so the caller waits for what the program does.
inline bool StartUnix(const char* program, const std::string& arguments) {
    using DosNameFn = wchar_t*(CDECL*)(const char*);
    const auto dosName = reinterpret_cast<DosNameFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    wchar_t* programName = dosName == nullptr ? nullptr : dosName(program);
    if (programName == nullptr) return false;
    std::wstring commandLine = L"\"" + std::wstring(programName) + L"\" ";
    HeapFree(GetProcessHeap(), 0, programName);
    commandLine.append(arguments.begin(), arguments.end());  // the test's paths are ASCII
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    return true;
}

}  // namespace zel::test::wine_unix
