// The stand-in host's configuration store through its exports: keys under root 2, the
// two-call size protocol of reading, the codes of missing values and bad handles.
#include <gtest/gtest.h>

#include <string>

#include "host/zel_base_entries.h"
#include "support/runtime_dll.h"
#include "zelbase_host_api.h"

namespace zel {
namespace {

// Each test gets a fresh key, whose name carries the process id, under the configuration root.
// TearDown closes the handle and deletes the key's whole tree, Sub included.
class ZelBaseConfigStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(base_.Loaded());
        create_ = base_.Entry<ZelBaseCreateConfigKeyFn>("zel_base_create_config_key");
        close_ = base_.Entry<ZelBaseCloseConfigKeyFn>("zel_base_close_config_key");
        get_ = base_.Entry<ZelBaseGetConfigFn>("zel_base_get_config");
        set_ = base_.Entry<ZelBaseSetConfigFn>("zel_base_set_config");
        // A failure here ends the test before key_ is used.
        ASSERT_EQ(create_(kZelConfigRoot, keyName_.c_str(), &key_), 0);
    }
    void TearDown() override {
        close_(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, (L"SOFTWARE\\Tarvo\\ZelBase\\Config\\" + keyName_).c_str());
    }

    RuntimeDll base_{BesideTestExecutable(ZEL_ZELBASE_FULL)};
    const std::wstring keyName_ = L"ZelTest-" + std::to_wstring(GetCurrentProcessId());
    ZelBaseCreateConfigKeyFn create_ = nullptr;
    ZelBaseCloseConfigKeyFn close_ = nullptr;
    ZelBaseGetConfigFn get_ = nullptr;
    ZelBaseSetConfigFn set_ = nullptr;
    ZelConfigKey key_ = 0;
};

TEST_F(ZelBaseConfigStoreTest, AValueIsReadInTwoCallsAndKeptAcrossKeyHandles) {
    ZelConfigKey sub = 0;
    ASSERT_EQ(create_(key_, L"Sub", &sub), 0);
    // The length 4 counts the three characters of "145" and its terminating NUL.
    ASSERT_EQ(set_(sub, 0, L"DisableDiskAutoRun", L"145", 4), 0);
    uint32_t needed = 0;
    // 234 comes back both without a buffer and, below, with a three-unit one, and needed reports 4
    // each time.
    EXPECT_EQ(get_(sub, 0, L"DisableDiskAutoRun", nullptr, 0, &needed), 234);
    EXPECT_EQ(needed, 4u);
    wchar_t small[3] = {L'x', L'x', L'x'};
    EXPECT_EQ(get_(sub, 0, L"DisableDiskAutoRun", small, 3, &needed), 234);
    EXPECT_EQ(small[0], L'x') << "nothing written to a short buffer";
    wchar_t value[4] = {};
    // A buffer of exactly needed units succeeds.
    EXPECT_EQ(get_(sub, 0, L"DisableDiskAutoRun", value, 4, &needed), 0);
    EXPECT_STREQ(value, L"145");
    EXPECT_EQ(close_(sub), 0);
    // Opened again, the value is still there.
    ASSERT_EQ(create_(key_, L"Sub", &sub), 0);
    // After close_ the handle is gone, but the value read back proves it was stored under the key.
    EXPECT_EQ(get_(sub, 0, L"DisableDiskAutoRun", value, 4, &needed), 0);
    EXPECT_STREQ(value, L"145");
    close_(sub);
}

TEST_F(ZelBaseConfigStoreTest, MissingValuesAndUnknownHandlesAnswerTheirCodes) {
    uint32_t needed = 0;
    EXPECT_EQ(get_(key_, 0, L"Absent", nullptr, 0, &needed), kZelConfigValueMissing);
    // 0x7777 is a handle create_ never returned.
    const ZelConfigKey unknown = 0x7777;
    EXPECT_EQ(get_(unknown, 0, L"Absent", nullptr, 0, &needed), zelbase::kBadHandle);
    EXPECT_EQ(set_(unknown, 0, L"V", L"1", 2), zelbase::kBadHandle);
    EXPECT_EQ(close_(unknown), zelbase::kBadHandle);
    ZelConfigKey sub = 0;
    EXPECT_EQ(create_(unknown, L"Sub", &sub), zelbase::kBadHandle);
}

}  // namespace
}  // namespace zel
