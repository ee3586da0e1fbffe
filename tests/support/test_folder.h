// A fresh folder under the temporary directory, removed with its files afterwards.
#pragma once

#include <windows.h>

#include <string>

#include "base/win_handles.h"

namespace zel {

class TestFolder {
public:
    explicit TestFolder(const std::wstring& name) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // Process id plus `name` keeps concurrent test processes apart; if the folder already
        // exists, CreateDirectoryW fails and that folder is used as it is.
        path_ = std::wstring(temp) + L"zeltest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TestFolder() {
        WIN32_FIND_DATAW data;
        // Only entries directly in the folder are deleted: DeleteFileW fails on ".", ".." and any
        // sub-folder, and RemoveDirectoryW then removes the folder only when it is empty.
        UniqueFindHandle find(FindFirstFileW((path_ + L"\\*").c_str(), &data));
        if (find) {
            do {
                DeleteFileW((path_ + L"\\" + data.cFileName).c_str());
            } while (FindNextFileW(find.get(), &data));
        }
        RemoveDirectoryW(path_.c_str());
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::wstring& Path() const { return path_; }
    std::wstring File(const std::wstring& name) const { return path_ + L"\\" + name; }
    void Write(const std::wstring& name, const std::string& bytes) const {
        // CREATE_ALWAYS replaces a file of the same name; share mode 0 keeps other openers out
        // until the handle closes at the end of Write.
        UniqueFileHandle f(CreateFileW(File(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }

private:
    std::wstring path_;
};

}  // namespace zel
