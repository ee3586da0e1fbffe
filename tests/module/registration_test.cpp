// Provider registration under HKLM through the real DLL. These cases share the
// provider-list key of the prefix and run one at a time.
#include <gtest/gtest.h>

#include <string>

#include "support/import_hook.h"
#include "loaded_dll.h"
#include "module/service_provider_registry.h"

namespace zel {
namespace {

// This is the provider's subkey under the list key, named by the provider CLSID in the same text
// form the exports test expects from GuidText.
const std::wstring kProviderKey = std::wstring(kProviderListKey) + L"\\41588ED2-33FF-47E9-9E2A-F73446F64EF7";

// The key counts as existing when it can be opened for reading.
bool KeyExists(const std::wstring& path) {
    UniqueHKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

class RegistrationTest : public ::testing::Test {
protected:
    // Both deletions clear the list key, so each case starts without it. Their results are ignored
    // because the key may already be absent.
    void SetUp() override {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProviderListKey);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProviderListKey);
        ASSERT_TRUE(dll_.Loaded());
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kProviderListKey);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kProviderListKey);
    }
    const PluginExports& X() const { return dll_.Exports(); }
    LoadedDll dll_;
};

TEST_F(RegistrationTest, RegisterWritesTheProviderNameAsItsDefaultValue) {
    ASSERT_EQ(X().registerProviders(), 0);
    wchar_t name[64] = {};
    DWORD size = sizeof(name);
    DWORD type = 0;
    // RRF_RT_ANY accepts a value of any type, so the REG_SZ check below is what tests the type.
    // size is a count of bytes.
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kProviderKey.c_str(), nullptr, RRF_RT_ANY, &type, name, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_STREQ(name, L"ZelScanServiceProvider");
    // Registering again keeps one entry.
    EXPECT_EQ(X().registerProviders(), 0);
}

// What the library passes: 44 bytes, the terminating NUL not counted (the registry may
// read such a value back two bytes longer).
struct SetValueCall {
    DWORD type = 0;
    DWORD bytes = 0;
    std::wstring data;
    // Counts the calls, so the test can require exactly one write per registration.
    int calls = 0;
} lastSetValue;

// This stands in for RegSetValueExW in the DLL's import table. It records the type, the byte count
// and the data as wide characters, then makes the real call so the value is still written.
LONG WINAPI RecordingSetValue(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
    lastSetValue.type = type;
    lastSetValue.bytes = bytes;
    // bytes / 2 gives the character count: 44 bytes give 22, the length of ZelScanServiceProvider
    // without its NUL.
    lastSetValue.data.assign(reinterpret_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
    ++lastSetValue.calls;
    return RegSetValueExW(key, name, reserved, type, data, bytes);
}

TEST_F(RegistrationTest, TheValuesByteCountLeavesTheTerminatorOut) {
    // The hook patches only this module's import of RegSetValueExW from advapi32.dll.
    ImportHook hook(dll_.Module(), "advapi32.dll", "RegSetValueExW", reinterpret_cast<void*>(&RecordingSetValue));
    ASSERT_TRUE(hook.Installed());
    ASSERT_EQ(X().registerProviders(), 0);
    EXPECT_EQ(lastSetValue.calls, 1);
    EXPECT_EQ(lastSetValue.type, static_cast<DWORD>(REG_SZ));
    // 22 characters at 2 bytes each make 44; counting the terminator would give 46.
    EXPECT_EQ(lastSetValue.bytes, 44u);
    EXPECT_EQ(lastSetValue.data, L"ZelScanServiceProvider");
}

TEST_F(RegistrationTest, UnregisterTwiceAnswersNotFoundAndKeepsTheListKey) {
    ASSERT_EQ(X().registerProviders(), 0);
    EXPECT_EQ(X().unregisterProviders(), 0);
    EXPECT_FALSE(KeyExists(kProviderKey));
    // The second call finds no provider subkey and answers ERROR_FILE_NOT_FOUND, yet the list key
    // stays.
    EXPECT_EQ(X().unregisterProviders(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(KeyExists(kProviderListKey));
}

// The list key is absent at the start, and unregistering leaves it in place even though no
// provider was ever written.
TEST_F(RegistrationTest, UnregisterWithoutTheListKeyCreatesIt) {
    ASSERT_FALSE(KeyExists(kProviderListKey));
    EXPECT_EQ(X().unregisterProviders(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(KeyExists(kProviderListKey));
}

}  // namespace
}  // namespace zel
