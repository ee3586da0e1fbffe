// What the restore tests set up around a session: the install key's "ProgramPath"
// (restored afterwards), a service manager on a pipe of the test's own, published
// where the library looks for it, and a temporary folder of the process's own in which
// the list files appear.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/test_folder.h"
#include "base/win_handles.h"
#include "callback/restore_tool.h"
#include "host/zelcomm_config.h"
#include "service_mgr_server.h"

namespace zel::test {

// Sets or removes the install key's value for the test; puts back what was there.
class InstallKeyValue {
public:
    InstallKeyValue() {
        UniqueHKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
        wchar_t buffer[1024];
        DWORD bytes = sizeof(buffer);
        DWORD type = 0;
        if (RegQueryValueExW(key.get(), kProgramPathValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) ==
            ERROR_SUCCESS) {
            saved_ = true;
            savedType_ = type;
            savedBytes_.assign(reinterpret_cast<BYTE*>(buffer), reinterpret_cast<BYTE*>(buffer) + bytes);
        }
    }
    ~InstallKeyValue() {
        if (saved_) {
            Write(savedType_, savedBytes_.data(), static_cast<DWORD>(savedBytes_.size()));
        } else {
            Remove();
        }
    }
    InstallKeyValue(const InstallKeyValue&) = delete;
    InstallKeyValue& operator=(const InstallKeyValue&) = delete;

    void Set(const std::wstring& folder, DWORD type = REG_SZ) {
        Write(type, reinterpret_cast<const BYTE*>(folder.c_str()), static_cast<DWORD>((folder.size() + 1) * 2));
    }
    void Write(DWORD type, const BYTE* data, DWORD bytes) {
        UniqueHKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstallKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.get(), kProgramPathValue, 0, type, data, bytes), ERROR_SUCCESS);
    }
    void Remove() {
        UniqueHKey key;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallKey, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
            RegDeleteValueW(key.get(), kProgramPathValue);
    }

private:
    bool saved_ = false;
    DWORD savedType_ = REG_SZ;
    std::vector<BYTE> savedBytes_;
};

// The configured service manager's pipe record points at a pipe of this process's own.
inline std::wstring PublishTestPipe(const std::wstring& purpose) {
    const std::wstring pipe = L"zeltest-" + purpose + L"-" + std::to_wstring(GetCurrentProcessId());
    EXPECT_EQ(PublishPipeName(GetServiceMgrName(), pipe), ERROR_SUCCESS);
    return pipe;
}

// While it lives, the process's temporary folder is a fresh folder of its own.
class OwnTempFolder {
public:
    OwnTempFolder() : folder_(L"temp-of-process") {
        wchar_t old[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"TMP", old, MAX_PATH);
        hadTmp_ = length > 0 && length < MAX_PATH;
        if (hadTmp_) oldTmp_.assign(old, length);
        SetEnvironmentVariableW(L"TMP", folder_.Path().c_str());
    }
    ~OwnTempFolder() { SetEnvironmentVariableW(L"TMP", hadTmp_ ? oldTmp_.c_str() : nullptr); }
    OwnTempFolder(const OwnTempFolder&) = delete;
    OwnTempFolder& operator=(const OwnTempFolder&) = delete;

    const std::wstring& Path() const { return folder_.Path(); }
    std::vector<std::wstring> Files() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        UniqueFindHandle find(FindFirstFileW((folder_.Path() + L"\\*").c_str(), &data));
        if (!find) return names;
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
        } while (FindNextFileW(find.get(), &data));
        return names;
    }

private:
    TestFolder folder_;
    bool hadTmp_ = false;
    std::wstring oldTmp_;
};

}  // namespace zel::test
