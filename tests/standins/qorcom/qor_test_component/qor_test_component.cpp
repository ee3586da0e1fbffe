// A component DLL for the runtime tests: one class, listed under its ProgID.
#include <cstdint>

#include "base/plugin_exports.h"
#include "base/qor_com_root.h"
#include "qor_test_interface.h"

namespace {

// The component's only class: FindInterface answers IUnknown and kIQorTestThing with the same
// interface pointer and null for anything else; Answer gives kQorTestAnswer.
class TestThing final : public zel::ComObject<TestThing, IQorTestThing> {
public:
    void* FindInterface(REFIID iid) {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIQorTestThing)) return static_cast<IQorTestThing*>(this);
        return nullptr;
    }
    HRESULT STDMETHODCALLTYPE Answer(LONG* value) override {
        *value = kQorTestAnswer;
        return S_OK;
    }
};

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT __stdcall QorDllGetClassObject(const CLSID* clsid, const IID* iid, void** object) {
    // Any class other than kQorTestClsid is refused with this code before an object is made.
    if (!IsEqualCLSID(*clsid, kQorTestClsid)) return static_cast<HRESULT>(0x80090011);
    // The new object is asked for the requested interface; its result is the call's result.
    return TestThing::Make()->QueryInterface(*iid, object);
}

__declspec(dllexport) HRESULT __stdcall QorDllCanUnloadNow() {
    // Unloading is allowed only while the module counts no live objects.
    return zel::ModuleLiveObjects::Count() == 0 ? S_OK : S_FALSE;
}

// One class, matching the single record QorDllGetClassInfo writes.
__declspec(dllexport) HRESULT __stdcall QorDllGetClassCount(uint32_t* count) {
    *count = 1;
    return S_OK;
}

__declspec(dllexport) HRESULT __stdcall QorDllGetClassInfo(zel::ClassInfo* records, int32_t capacity) {
    if (records == nullptr) return 1;
    // The record is written only when capacity is positive; with capacity 0 nothing is written and
    // S_OK is still returned.
    if (capacity > 0) records[0] = zel::ClassInfo{kQorTestClsid, kQorTestProgId, 0};
    return S_OK;
}

}  // extern "C"
