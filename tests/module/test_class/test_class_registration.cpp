// Load-time registration of a test class, built only into the test copy of the DLL: a
// plain reference-counted object that takes part in the module's live-object count.
#include <windows.h>
#include <unknwn.h>

#include "base/qor_com_root.h"
#include "module/class_registry.h"

namespace {

// {00000100-1111-2222-3344-5566778899AA}: its first stored byte sorts it before the provider.
constexpr CLSID kTestClassClsid = {0x00000100, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002);

class TestObject final : public zel::QorComRoot<TestObject> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!IsEqualIID(iid, IID_IUnknown)) {
            *object = nullptr;
            return kNoInterface;
        }
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return RootAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return RootRelease(); }
};

HRESULT CreateTestObject(const IID& iid, void** object) {
    TestObject* created = new TestObject;
    created->AddRef();
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

struct RegisterTestClass {
    RegisterTestClass() {
        static const zel::ClassEntry entry{kTestClassClsid, &CreateTestObject, "ZelTestClass", 7};
        zel::ClassRegistry::Instance().Register(entry);
    }
};

const RegisterTestClass registerTestClass;

}  // namespace
