// Load-time registration of a test class, built only into the test copy of the DLL: a
// plain reference-counted object that takes part in the module's live-object count.
#include <windows.h>
#include <unknwn.h>

#include "module/class_registry.h"

namespace {

// {00000100-0000-0000-C000-000000000046}-like value chosen so it sorts before the provider.
constexpr CLSID kTestClassClsid = {0x00000100, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002);

class TestObject final : public IUnknown {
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
    ULONG STDMETHODCALLTYPE AddRef() override {
        const LONG n = InterlockedIncrement(&references_);
        if (n == 1) zel::ClassRegistry::Instance().ObjectCreated();
        return static_cast<ULONG>(n);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&references_);
        if (n == 0) {
            delete this;
            zel::ClassRegistry::Instance().ObjectDestroyed();
        }
        return static_cast<ULONG>(n);
    }

private:
    volatile LONG references_ = 0;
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
