// Class creation and the unload test, through a test copy of the DLL that also
// registers a small test class.
#include <gtest/gtest.h>

#include "loaded_dll.h"
#include "module/provider_class.h"

namespace zel {
namespace {

// This is the CLSID the test class registers at load. Stored, it begins 00 01 00 00, so it sorts
// before the provider's D2.
constexpr CLSID kTestClassClsid = {0x00000100, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
// The test class's QueryInterface accepts only IUnknown, so it refuses this IID.
const IID kSomeOtherIid = {0xDEADBEEF, 0, 0, {0}};

class ClassObjectTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dll_.Loaded()); }
    const PluginExports& X() const { return dll_.Exports(); }
    LoadedDll dll_;
};

// The test copy holds two classes, and they are listed in the order of their stored CLSID bytes.
TEST_F(ClassObjectTest, ClassInfoFollowsStoredByteOrder) {
    uint32_t count = 0;
    ASSERT_EQ(X().getClassCount(&count), 0);
    ASSERT_EQ(count, 2u);
    ClassInfo records[2] = {};
    ASSERT_EQ(X().getClassInfo(records, 2), 0);
    EXPECT_TRUE(IsEqualGUID(records[0].clsid, kTestClassClsid));  // stored 00 01 00 00 ...
    EXPECT_STREQ(records[0].name, "ZelTestClass");
    // 7 is the reserved value given in the test class's registry entry.
    EXPECT_EQ(records[0].reserved, 7u);
    EXPECT_TRUE(IsEqualGUID(records[1].clsid, kProviderClsid));   // stored D2 8E 58 41 ...
}

// Each live object keeps canUnloadNow at 1, and only after the last release does it return to 0.
TEST_F(ClassObjectTest, UnloadIsRefusedWhileAnObjectLives) {
    EXPECT_EQ(X().canUnloadNow(), 0);
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(X().getClassObject(&kTestClassClsid, &IID_IUnknown, reinterpret_cast<void**>(&first)), 0);
    ASSERT_EQ(X().getClassObject(&kTestClassClsid, &IID_IUnknown, reinterpret_cast<void**>(&second)), 0);
    EXPECT_EQ(X().canUnloadNow(), 1);
    first->Release();
    EXPECT_EQ(X().canUnloadNow(), 1);
    second->Release();
    EXPECT_EQ(X().canUnloadNow(), 0);
}

TEST_F(ClassObjectTest, CreatorsCodePassesUnchanged) {
    void* object = reinterpret_cast<void*>(1);
    // The test object's QueryInterface refuses this IID with 0x80004002 and clears the output. The
    // created object is released inside the creator, so unloading is allowed again.
    EXPECT_EQ(X().getClassObject(&kTestClassClsid, &kSomeOtherIid, &object), static_cast<HRESULT>(0x80004002));
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(X().canUnloadNow(), 0);
}

}  // namespace
}  // namespace zel
