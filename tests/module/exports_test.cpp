// The export boundary of the real DLL, loaded by path.
#include <gtest/gtest.h>

#include <cstring>

#include "loaded_dll.h"
#include "base/guid_text.h"
#include "module/provider_class.h"

namespace zel {
namespace {

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dll_.Loaded()) << "cannot load the DLL"; }
    const ZelsanspExports& X() const { return dll_.Exports(); }
    LoadedDll dll_;
};

// Each name must resolve and must equal the export at ordinal i+1, so the names are listed in
// ordinal order, 1 through 8.
TEST_F(ExportsTest, EightExportsByOrdinalAndName) {
    const char* names[] = {"QorDllCanUnloadNow",           "QorDllGetClassObject",
                           "QorDllGetClassCount",          "QorDllGetClassInfo",
                           "ZelDllRegisterServiceProvider", "ZelDllUnregisterServiceProvider",
                           "ZelDllGetSPCLSIDCount",        "ZelDllGetSPCLSIDInfo"};
    for (int i = 0; i < 8; ++i) {
        FARPROC byName = dll_.ByName(names[i]);
        ASSERT_NE(byName, nullptr) << names[i];
        EXPECT_EQ(byName, GetProcAddress(dll_.Module(), MAKEINTRESOURCEA(i + 1))) << names[i];
    }
}

TEST_F(ExportsTest, OneClassAndOneProvider) {
    uint32_t classes = 0, providers = 0;
    EXPECT_EQ(X().getClassCount(&classes), 0);
    EXPECT_EQ(X().getSPClsidCount(&providers), 0);
    EXPECT_EQ(classes, 1u);
    EXPECT_EQ(providers, 1u);
}

// The records are prefilled with 0xAB so that untouched bytes show. A capacity of one or more
// writes the single record. A capacity of zero or less writes none and still answers 0.
TEST_F(ExportsTest, ClassInfoWritesMinOfCapacityAndCount) {
    struct Case {
        int32_t capacity;
        int written;
    } cases[] = {{1, 1}, {3, 1}, {0, 0}, {-1, 0}, {INT32_MIN, 0}};
    for (const Case& c : cases) {
        ClassInfo records[3];
        std::memset(records, 0xAB, sizeof(records));
        EXPECT_EQ(X().getClassInfo(records, c.capacity), 0) << c.capacity;
        if (c.written == 1) {
            EXPECT_EQ(GuidText(records[0].clsid), L"41588ED2-33FF-47E9-9E2A-F73446F64EF7");
            EXPECT_STREQ(records[0].name, "ZelScanServiceProvider");
            EXPECT_EQ(records[0].reserved, 0u);
        } else {
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(records)[0], 0xAB) << c.capacity;
        }
        // There is only one class, so the second record is never written whatever the capacity.
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(&records[1])[0], 0xAB) << "second record untouched";
    }
    // A null buffer with a positive capacity answers 1, not 0 and not a failure code.
    EXPECT_EQ(X().getClassInfo(nullptr, 5), 1);
}

// A capacity of 0 writes nothing. A capacity of 5 writes the one provider CLSID and leaves the
// remaining entries at 0xCD.
TEST_F(ExportsTest, ProviderClsidsWriteMinOfCapacityAndCount) {
    GUID clsids[5];
    std::memset(clsids, 0xCD, sizeof(clsids));
    EXPECT_EQ(X().getSPClsidInfo(clsids, 0), 0);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(clsids)[0], 0xCD);
    EXPECT_EQ(X().getSPClsidInfo(clsids, 5), 0);
    EXPECT_TRUE(IsEqualGUID(clsids[0], kProviderClsid));
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&clsids[1])[0], 0xCD);
}

TEST_F(ExportsTest, UnknownClassIsRefusedAndTheOutputUntouched) {
    const CLSID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    void* object = reinterpret_cast<void*>(0x1234);
    // An unknown CLSID gets this code, and the output pointer keeps its earlier value rather than
    // being cleared.
    EXPECT_EQ(X().getClassObject(&other, &IID_IUnknown, &object), static_cast<HRESULT>(0x80090011));
    EXPECT_EQ(object, reinterpret_cast<void*>(0x1234));
}

// Each null pointer argument gets the same code. The exception is getSPClsidInfo with capacity 0,
// which succeeds because it would write nothing.
TEST_F(ExportsTest, NullPointersAreRefusedAndNothingIsWritten) {
    void* object = nullptr;
    const HRESULT pointer = static_cast<HRESULT>(0x80004003);
    EXPECT_EQ(X().getClassObject(nullptr, &IID_IUnknown, &object), pointer);
    EXPECT_EQ(X().getClassObject(&kProviderClsid, nullptr, &object), pointer);
    EXPECT_EQ(X().getClassObject(&kProviderClsid, &IID_IUnknown, nullptr), pointer);
    EXPECT_EQ(X().getClassCount(nullptr), pointer);
    EXPECT_EQ(X().getSPClsidCount(nullptr), pointer);
    EXPECT_EQ(X().getSPClsidInfo(nullptr, 1), pointer);
    EXPECT_EQ(X().getSPClsidInfo(nullptr, 0), 0);
}

// No class object has been created yet, so the DLL reports nothing live.
TEST_F(ExportsTest, NothingLiveAfterLoad) { EXPECT_EQ(X().canUnloadNow(), 0); }

}  // namespace
}  // namespace zel
