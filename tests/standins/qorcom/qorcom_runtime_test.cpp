// The component runtime stand-in through its exports: initialisation count, ProgID
// lookup, creation from a registered component DLL and its unloading.
#include <gtest/gtest.h>

#include "qor_test_component/qor_test_interface.h"
#include "qorcom_registry.h"
#include "support/runtime_dll.h"

namespace zel {
namespace {

using InitializeFn = HRESULT(__stdcall*)(void*);
using UninitializeFn = HRESULT(__stdcall*)();
using ClsidFromProgIdFn = HRESULT(__stdcall*)(const char*, CLSID*);
using CreateInstanceFn = HRESULT(__stdcall*)(const CLSID*, const IID*, void**);
using RegisterServerFn = HRESULT(__stdcall*)(const wchar_t*);

// Codes that the runtime's exports are expected to answer, compared by name in the tests below.
constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT kBadProgId = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154);
constexpr wchar_t kProgIdW[] = L"Qor.TestThing.1";

// For each test, SetUp loads the runtime, resolves its four exports and registers the test
// component's DLL under its ProgID; TearDown removes that registration again.
class QorComRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.Loaded());
        init_ = runtime_.Entry<InitializeFn>("QorCoInitialize");
        uninit_ = runtime_.Entry<UninitializeFn>("QorCoUninitialize");
        fromProgId_ = runtime_.Entry<ClsidFromProgIdFn>("QorCoCLSIDFromProgID");
        create_ = runtime_.Entry<CreateInstanceFn>("QorCoCreateInstance");
        ASSERT_TRUE(init_ && uninit_ && fromProgId_ && create_);
        // Registration answers 0 on success.
        ASSERT_EQ(qorcom::RegisterQorComponent(kProgIdW, kQorTestClsid, componentPath_.c_str()), 0);
    }
    void TearDown() override { qorcom::UnregisterQorComponent(kProgIdW); }

    // GetModuleHandleW by full path finds the component only while its DLL is mapped into this
    // process.
    bool ComponentLoaded() const { return GetModuleHandleW(componentPath_.c_str()) != nullptr; }

    RuntimeDll runtime_{BesideTestExecutable(ZEL_QORCOM_RELATIVE_PATH)};
    std::wstring componentPath_ = BesideTestExecutable(ZEL_QOR_TEST_COMPONENT_RELATIVE_PATH);
    InitializeFn init_ = nullptr;
    UninitializeFn uninit_ = nullptr;
    ClsidFromProgIdFn fromProgId_ = nullptr;
    CreateInstanceFn create_ = nullptr;
};

TEST_F(QorComRuntimeTest, InitialisationIsCountedAndTheLastUninitialiseAnswersZero) {
    // Before any initialisation, uninitialise answers 0x8000FFFF; after two initialisations, the
    // first uninitialise answers S_FALSE and only the second answers S_OK.
    EXPECT_EQ(uninit_(), static_cast<HRESULT>(0x8000FFFF)) << "nothing to end";
    EXPECT_EQ(init_(nullptr), S_OK);
    EXPECT_EQ(init_(nullptr), S_FALSE);
    EXPECT_EQ(uninit_(), S_FALSE) << "one initialisation remains";
    EXPECT_EQ(uninit_(), S_OK);
}

TEST_F(QorComRuntimeTest, CreatesTheRegisteredClassByProgId) {
    ASSERT_EQ(init_(nullptr), S_OK);
    CLSID clsid = {};
    ASSERT_EQ(fromProgId_(kQorTestProgId, &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kQorTestClsid));
    IQorTestThing* thing = nullptr;
    ASSERT_EQ(create_(&clsid, &kIQorTestThing, reinterpret_cast<void**>(&thing)), S_OK);
    LONG answer = 0;
    EXPECT_EQ(thing->Answer(&answer), S_OK);
    EXPECT_EQ(answer, kQorTestAnswer);
    // Release returning 0 shows the caller held the only reference.
    EXPECT_EQ(thing->Release(), 0u);
    EXPECT_EQ(uninit_(), S_OK);
}

TEST_F(QorComRuntimeTest, FailuresAnswerTheirCodes) {
    CLSID clsid = kQorTestClsid;
    // object starts non-null so the check below proves a failing create clears it.
    void* object = reinterpret_cast<void*>(1);
    // Creation is refused with kNotInitialized before the runtime is initialised.
    EXPECT_EQ(create_(&clsid, &kIQorTestThing, &object), kNotInitialized);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(init_(nullptr), S_OK);
    EXPECT_EQ(fromProgId_("Qor.NoSuchThing.1", &clsid), kBadProgId);
    // An empty ProgID is refused the same way as an unknown one.
    EXPECT_EQ(fromProgId_("", &clsid), kBadProgId);
    const CLSID unknown = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(create_(&unknown, &kIQorTestThing, &object), kClassNotRegistered);
    // IDispatch is not among the interfaces FindInterface answers, so the class is found but the
    // interface is not.
    EXPECT_EQ(create_(&clsid, &IID_IDispatch, &object), E_NOINTERFACE);
    // A registration that names a missing file.
    ASSERT_EQ(qorcom::RegisterQorComponent(kProgIdW, kQorTestClsid, L"C:\\nowhere\\missing.dll"), 0);
    // The registration now points at a missing file, and the loader's ERROR_MOD_NOT_FOUND comes
    // back as its HRESULT.
    EXPECT_EQ(create_(&clsid, &kIQorTestThing, &object), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(uninit_(), S_OK);
}

TEST_F(QorComRuntimeTest, TheLastUninitialiseFreesComponentsWithoutLiveObjects) {
    ASSERT_EQ(init_(nullptr), S_OK);
    IQorTestThing* thing = nullptr;
    ASSERT_EQ(create_(&kQorTestClsid, &kIQorTestThing, reinterpret_cast<void**>(&thing)), S_OK);
    ASSERT_EQ(uninit_(), S_OK);
    // The last uninitialise keeps the DLL mapped while an object from it is alive.
    EXPECT_TRUE(ComponentLoaded()) << "an object still lives";
    thing->Release();
    ASSERT_EQ(init_(nullptr), S_OK);
    // Once the object is released, another initialise and uninitialise pair unloads the DLL.
    ASSERT_EQ(uninit_(), S_OK);
    EXPECT_FALSE(ComponentLoaded());
}

TEST_F(QorComRuntimeTest, RegisterServerEntersTheClassesADllLists) {
    // The registration made by SetUp is removed first, so the lookup below proves the server
    // registration adds it back.
    ASSERT_EQ(qorcom::UnregisterQorComponent(kProgIdW), 0);
    CLSID clsid = {};
    ASSERT_EQ(qorcom::FindClsidOfProgId(kProgIdW, &clsid), ERROR_FILE_NOT_FOUND);
    auto registerServer = runtime_.Entry<RegisterServerFn>("QorRegisterServerW");
    ASSERT_NE(registerServer, nullptr);
    // Registering the DLL enters the classes it lists under their ProgIDs, together with the DLL's
    // path.
    ASSERT_EQ(registerServer(componentPath_.c_str()), S_OK);
    ASSERT_EQ(qorcom::FindClsidOfProgId(kProgIdW, &clsid), 0);
    EXPECT_TRUE(IsEqualCLSID(clsid, kQorTestClsid));
    std::wstring path;
    ASSERT_EQ(qorcom::FindPathOfClsid(clsid, &path), 0);
    EXPECT_EQ(path, componentPath_);
    // The component is loaded for registration but not kept loaded afterwards.
    EXPECT_FALSE(ComponentLoaded()) << "registration does not keep the DLL";
}

TEST(QorComRegistryTest, ClsidTextIsReadStrictly) {
    struct Case {
        const wchar_t* text;
        bool valid;
    } cases[] = {{L"7D1C4E0A-5B2F-4C61-9A3E-0F1B2C3D4E5F", true},
                 {L"7d1c4e0a-5b2f-4c61-9a3e-0f1b2c3d4e5f", true},
                 {L"{7D1C4E0A-5B2F-4C61-9A3E-0F1B2C3D4E5F}", false},
                 {L"7D1C4E0A-5B2F-4C61-9A3E-0F1B2C3D4E5", false},
                 {L"7D1C4E0A+5B2F-4C61-9A3E-0F1B2C3D4E5F", false},
                 {L"7D1C4E0A-5B2F-4C61-9A3E-0F1B2C3D4EXF", false},
                 {L"", false}};
    for (const Case& c : cases) {
        CLSID clsid = {};
        EXPECT_EQ(qorcom::ParseClsidText(c.text, &clsid), c.valid) << c.text;
        // Both accepted spellings must decode to the header's kQorTestClsid.
        if (c.valid) {
            EXPECT_TRUE(IsEqualCLSID(clsid, kQorTestClsid)) << c.text;
        }
    }
}

}  // namespace
}  // namespace zel
