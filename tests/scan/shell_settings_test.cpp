// The context-menu and disk auto-run settings against the stand-in host store (loaded
// in-process as the host does) and the prefix's drive auto-run policy value. Each case
// puts the store's values and the policy value back as it found them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/module_path.h"
#include "base/win_handles.h"
#include "base/result_codes.h"
#include "scan/shell_settings.h"

namespace zel {
namespace {

constexpr wchar_t kStoreRoot[] = L"SOFTWARE\\Tarvo\\ZelBase\\Config";
// The host store keeps its settings as REG_SZ values in sub keys of this key under
// HKEY_CURRENT_USER, here "others" and "autorun".
constexpr wchar_t kGuiKey[] = L"SOFTWARE\\Tarvo\\ZelBase\\Config\\ZELGUI_CONFIG";

// Resolves a relative path against the test executable's folder and turns forward slashes into
// backslashes. "bin/zelbase.dll" beside C:\t\run.exe becomes "C:\t\bin\zelbase.dll".
std::wstring BesideTestExecutable(const wchar_t* relative) {
    std::wstring exe;
    GetModuleFilePath(nullptr, exe);
    std::wstring path = DirectoryOf(exe) + L"\\" + relative;
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

// A registry value as it was: its type and bytes, or absent.
struct SavedValue {
    HKEY root;
    std::wstring key;
    std::wstring name;
    std::optional<std::pair<DWORD, std::string>> data;

    // Reads twice: first with no buffer to learn the size, then into a buffer of that size,
    // trimmed to the bytes returned. RRF_NOEXPAND keeps expandable text as stored, so Restore
    // writes back the same bytes. Any failure of the first read records the value as absent.
    static SavedValue Of(HKEY root, const std::wstring& key, const std::wstring& name) {
        SavedValue saved{root, key, name, std::nullopt};
        DWORD type = 0;
        DWORD bytes = 0;
        if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &bytes) ==
            ERROR_SUCCESS) {
            std::string data(bytes, '\0');
            RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &bytes);
            data.resize(bytes);
            saved.data = std::make_pair(type, data);
        }
        return saved;
    }
    // Writes the saved type and bytes back, or deletes the value that was absent. If the key
    // cannot be opened for writing, nothing is done.
    void Restore() const {
        UniqueHKey open;
        if (RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE, open.put()) != ERROR_SUCCESS) return;
        if (data) {
            RegSetValueExW(open.get(), name.c_str(), 0, data->first, reinterpret_cast<const BYTE*>(data->second.data()),
                           static_cast<DWORD>(data->second.size()));
        } else {
            RegDeleteValueW(open.get(), name.c_str());
        }
    }
};

bool KeyExists(HKEY root, const wchar_t* key) {
    UniqueHKey open;
    return RegOpenKeyExW(root, key, 0, KEY_READ, open.put()) == ERROR_SUCCESS;
}

class ShellSettingsTest : public ::testing::Test {
protected:
    // base_ is loaded during member initialization and the store's entries come from it. The test
    // stops if the library or its createKey entry is missing.
    void SetUp() override {
        ASSERT_TRUE(base_) << "zelbase.dll";
        store_ = HostConfigStore::OfBaseLibrary();
        ASSERT_NE(store_.createKey, nullptr);
    }
    // Values are restored before keys are deleted, so keys that existed get their old data back.
    // Keys created only by the test are then removed; RegDeleteTreeW takes the GUI key with its
    // sub keys.
    void TearDown() override {
        for (const SavedValue& saved : saved_) saved.Restore();
        if (!guiKeyExisted_) RegDeleteTreeW(HKEY_CURRENT_USER, kGuiKey);
        if (!policyKeyExisted_) RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAutoRunPolicyKey);
    }

    // Any read failure, including an absent value, gives nullopt. A value of another type or size
    // fails the test, though its first bytes are still returned.
    std::optional<DWORD> Policy() const {
        DWORD value = 0;
        DWORD bytes = sizeof value;
        DWORD type = 0;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, kAutoRunPolicyKey, kAutoRunPolicyValue, RRF_RT_ANY, &type, &value,
                         &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(bytes, 4u);
        return value;
    }
    // Creates the policy key if needed, then writes a 4-byte REG_DWORD, or deletes the value for
    // nullopt.
    void SetPolicy(std::optional<DWORD> value) const {
        UniqueHKey key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAutoRunPolicyKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  key.put(), nullptr),
                  ERROR_SUCCESS);
        if (value) {
            RegSetValueExW(key.get(), kAutoRunPolicyValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*value), 4);
        } else {
            RegDeleteValueW(key.get(), kAutoRunPolicyValue);
        }
    }
    // The host store's text of a setting, read from the stand-in's registry keys.
    std::optional<std::wstring> Host(const wchar_t* sub, const wchar_t* name) const {
        const std::wstring key = std::wstring(kGuiKey) + L"\\" + sub;
        wchar_t text[64] = {};
        DWORD bytes = sizeof text;
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return std::wstring(text);
    }
    // The size counts the terminating NUL, so "42" is written as 6 bytes.
    void SetHost(const wchar_t* sub, const wchar_t* name, std::optional<std::wstring> text) const {
        const std::wstring key = std::wstring(kGuiKey) + L"\\" + sub;
        UniqueHKey open;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, open.put(),
                                  nullptr),
                  ERROR_SUCCESS);
        if (text) {
            RegSetValueExW(open.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                           static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
        } else {
            RegDeleteValueW(open.get(), name);
        }
    }

    // Members initialize in declaration order, so the existence flags and saved values are taken
    // before SetUp or any test writes. That lets TearDown put them back.
    const UniqueModule base_{LoadLibraryW(BesideTestExecutable(ZELBASE_DLL_RELATIVE_PATH).c_str())};
    const bool guiKeyExisted_ = KeyExists(HKEY_CURRENT_USER, kGuiKey);
    const bool policyKeyExisted_ = KeyExists(HKEY_LOCAL_MACHINE, kAutoRunPolicyKey);
    const SavedValue saved_[3] = {
        SavedValue::Of(HKEY_LOCAL_MACHINE, kAutoRunPolicyKey, kAutoRunPolicyValue),
        SavedValue::Of(HKEY_CURRENT_USER, std::wstring(kGuiKey) + L"\\others", L"Contextmenu"),
        SavedValue::Of(HKEY_CURRENT_USER, std::wstring(kGuiKey) + L"\\autorun", L"DisableDiskAutoRun"),
    };
    HostConfigStore store_;
};

// Each row writes the same text to both settings. Absent, empty, non-numeric and out-of-range
// texts read as the defaults, 1 for the context menu and 0 for auto-run. " 1a" reads 1 for both,
// and only auto-run shows it, since 1 is also the context menu's default.
TEST_F(ShellSettingsTest, MissingOrUnreadableValuesAnswerTheDefaults) {
    const struct {
        std::optional<std::wstring> text;
        int contextMenu;
        int autoRun;
    } rows[] = {
        {std::nullopt, 1, 0},
        {L" 1a", 1, 1},  // a blank, the digit 1 and a letter
        {L"abc", 1, 0},
        {L"", 1, 0},
        {L"-7", -7, -7},
        {L"0", 0, 0},
        {L"99999999999", 1, 0},  // past the setting's range
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.text.value_or(L"<absent>")));
        SetHost(L"others", L"Contextmenu", row.text);
        SetHost(L"autorun", L"DisableDiskAutoRun", row.text);
        // 77 appears in no row, so a query that left value untouched would show.
        int value = 77;
        EXPECT_EQ(ShellSettings(store_).QueryContextMenu(value), 0);
        EXPECT_EQ(value, row.contextMenu);
        value = 77;
        EXPECT_EQ(ShellSettings(store_).QueryDisableDiskAutoRun(value), 0);
        EXPECT_EQ(value, row.autoRun);
    }
}

TEST_F(ShellSettingsTest, TheContextMenuCannotBeChanged) {
    SetHost(L"others", L"Contextmenu", L"0");
    // Every value is refused, the stored one included, and the stored text stays "0".
    for (int value : {0, 1, -1, 0x7FFFFFFF}) EXPECT_EQ(ShellSettings(store_).SetContextMenu(value), kServiceFailed);
    EXPECT_EQ(Host(L"others", L"Contextmenu"), L"0");
}

TEST_F(ShellSettingsTest, AutoRunSetsOrRemovesThePolicyAndThenStoresTheValue) {
    // A non-zero value leaves the policy at 255 whatever it was, and 0 removes it. The stored text
    // is the value in decimal. INT_MIN is written -2147483647 - 1 because the literal 2147483648
    // is not an int.
    const struct {
        std::optional<DWORD> policyBefore;
        int value;
        std::optional<DWORD> policyAfter;
        std::wstring stored;
    } rows[] = {
        {std::nullopt, 1, 255, L"1"},
        {0x91, 7, 255, L"7"},
        {std::nullopt, -5, 255, L"-5"},
        {std::nullopt, 0x7FFFFFFF, 255, L"2147483647"},
        {std::nullopt, -2147483647 - 1, 255, L"-2147483648"},
        {255, 0, std::nullopt, L"0"},
        {std::nullopt, 0, std::nullopt, L"0"},  // already off: a success, stored
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        SetPolicy(row.policyBefore);
        // Reseeds "42" so each row's stored text can only have come from this call.
        SetHost(L"autorun", L"DisableDiskAutoRun", L"42");
        EXPECT_EQ(ShellSettings(store_).SetDisableDiskAutoRun(row.value), 0);
        EXPECT_EQ(Policy(), row.policyAfter);
        EXPECT_EQ(Host(L"autorun", L"DisableDiskAutoRun"), row.stored);
        int read = 77;
        EXPECT_EQ(ShellSettings(store_).QueryDisableDiskAutoRun(read), 0);
        EXPECT_EQ(read, row.value);
    }
}

// A host store of the test's own, for the codes the stand-in does not give.
struct FakeStore {
    // Static because the entries are plain function pointers with no context. Create fails for sub
    // keys while createSubKey is non-zero, Get's size query answers size and sizeAnswer, and Set
    // answers setAnswer. opened and closed count keys handed out and closed.
    static inline HRESULT createSubKey = 0;
    static inline HRESULT sizeAnswer = 0;
    static inline uint32_t size = 0;
    static inline HRESULT setAnswer = 0;
    static inline int opened = 0;
    static inline int closed = 0;

    // The root always opens; other parents fail while createSubKey is set. Keys are numbered 101,
    // 102, ... from the counter.
    static HRESULT __stdcall Create(ZelConfigKey parent, const wchar_t*, ZelConfigKey* key) {
        if (parent != kZelConfigRoot && createSubKey != 0) return createSubKey;
        *key = 100 + ++opened;
        return 0;
    }
    static HRESULT __stdcall Close(ZelConfigKey) {
        ++closed;
        return 0;
    }
    // A null buffer is the size query. With a buffer it fills all of capacity with '5' and adds no
    // terminator, so only the characters asked for may be read: size 3 gives "555".
    static HRESULT __stdcall Get(ZelConfigKey, uint32_t, const wchar_t*, wchar_t* buffer, uint32_t capacity,
                                 uint32_t* needed) {
        *needed = size;
        if (buffer == nullptr) return sizeAnswer;
        for (uint32_t i = 0; i < capacity; ++i) buffer[i] = L'5';  // no terminator of its own
        return 0;
    }
    static HRESULT __stdcall Set(ZelConfigKey, uint32_t, const wchar_t*, const wchar_t*, uint32_t) { return setAnswer; }

    // Resets the counters so each ShellSettings built from it counts from zero.
    static HostConfigStore Entries() {
        opened = closed = 0;
        return {&Create, &Close, &Get, &Set};
    }
};

TEST_F(ShellSettingsTest, StoreFailuresAnswerTheStoresCodesAfterClosingWhatWasOpened) {
    // A store with no entries answers kZelBaseEntryMissing and leaves value untouched.
    // SetDisableDiskAutoRun still sets the policy to 255 before it fails.
    ShellSettings unbound{HostConfigStore{}};
    int value = 77;
    EXPECT_EQ(unbound.QueryContextMenu(value), kZelBaseEntryMissing);
    EXPECT_EQ(unbound.QueryDisableDiskAutoRun(value), kZelBaseEntryMissing);
    EXPECT_EQ(value, 77);
    SetPolicy(std::nullopt);
    EXPECT_EQ(unbound.SetDisableDiskAutoRun(1), kZelBaseEntryMissing);
    EXPECT_EQ(Policy(), 255u) << "the policy is changed first";

    // Create fails on the sub key after the root opened, so both calls must close the root again
    // and leave opened equal to closed.
    FakeStore::createSubKey = 0x80070005;
    const HostConfigStore fake = FakeStore::Entries();
    EXPECT_EQ(ShellSettings(fake).QueryContextMenu(value), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(ShellSettings(fake).SetDisableDiskAutoRun(0), static_cast<HRESULT>(0x80070005));
    EXPECT_EQ(FakeStore::opened, FakeStore::closed) << "ZELGUI_CONFIG is closed";
    FakeStore::createSubKey = 0;

    // A value whose size reads as 0 characters is absent; a reading refused is the default.
    const struct {
        HRESULT sizeAnswer;
        uint32_t size;
        int read;
    } rows[] = {{0, 0, 0}, {234, 0, 0}, {2, 4, 0}, {static_cast<HRESULT>(0xE0020001), 4, 0}, {234, 3, 555}};
    // A size of 0 characters reads as absent, and refused size queries (2 or 0xE0020001 with size
    // 4) read as the default 0. Only 234 with size 3 reaches the read and gives 555.
    for (const auto& row : rows) {
        FakeStore::sizeAnswer = row.sizeAnswer;
        FakeStore::size = row.size;
        value = 77;
        EXPECT_EQ(ShellSettings(FakeStore::Entries()).QueryDisableDiskAutoRun(value), 0);
        EXPECT_EQ(value, row.read) << row.sizeAnswer << " " << row.size;
        // Each query opens two keys and closes both, whether it reads a value or falls back to the
        // default.
        EXPECT_EQ(FakeStore::opened, 2);
        EXPECT_EQ(FakeStore::closed, 2);
    }

    // A host value that cannot be written is not reported as stored.
    FakeStore::setAnswer = 0x80070005;
    // A refused write answers the store's own code; once setAnswer is cleared, the same call
    // answers 0.
    EXPECT_EQ(ShellSettings(FakeStore::Entries()).SetDisableDiskAutoRun(1), static_cast<HRESULT>(0x80070005));
    FakeStore::setAnswer = 0;
    EXPECT_EQ(ShellSettings(FakeStore::Entries()).SetDisableDiskAutoRun(1), 0);
}

}  // namespace
}  // namespace zel
