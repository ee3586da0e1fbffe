#include "engine_paths.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/module_path.h"
#include "base/win_handles.h"

namespace zel::dov {

std::wstring DataDirectory() {
    std::wstring dir;
    const DWORD needed = GetEnvironmentVariableW(L"DOV_DATA_DIR", nullptr, 0);
    if (needed > 1) {
        std::vector<wchar_t> buffer(needed);
        const DWORD n = GetEnvironmentVariableW(L"DOV_DATA_DIR", buffer.data(), needed);
        if (n > 0 && n < needed) dir.assign(buffer.data(), n);
    }
    if (dir.empty()) {
        std::wstring self;
        if (GetModuleFilePath(SelfModule(), self) == 0) dir = DirectoryOf(self) + L"\\DovData";
    }
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    EnsureDirectory(dir);
    return dir;
}

std::wstring DataFile(const wchar_t* name) { return DataDirectory() + L"\\" + name; }

std::wstring QuarantineDirectory() {
    std::wstring dir = DataDirectory() + L"\\Quarantine";
    EnsureDirectory(dir);
    return dir;
}

bool EnsureDirectory(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t cut = path.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 2) EnsureDirectory(path.substr(0, cut));
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

std::wstring WriteBeside(const std::wstring& path, const std::string& bytes) {
    const std::wstring temporary =
        path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetCurrentThreadId()) + L".new";
    UniqueFileHandle file(
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::wstring();
    DWORD written = 0;
    const bool whole = bytes.empty() || (WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                                   &written, nullptr) &&
                                         written == bytes.size());
    if (whole && FlushFileBuffers(file.get())) return temporary;
    file.reset();
    DeleteFileW(temporary.c_str());
    return std::wstring();
}

bool ReplaceFileContent(const std::wstring& path, const std::string& bytes) {
    const std::wstring temporary = WriteBeside(path, bytes);
    if (temporary.empty()) return false;
    if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DeleteFileW(temporary.c_str());
    return false;
}

bool ReadFileContent(const std::wstring& path, std::string& bytes) {
    bytes.clear();
    UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    return true;
}

}  // namespace zel::dov
