// A component DLL for the runtime tests: one class, listed under its ProgID.
#include <cstdint>

#include "qor_test_interface.h"

namespace {

// Counts the TestThing objects alive in this DLL, changed with interlocked calls.
// QorDllCanUnloadNow answers S_OK only at 0.
volatile LONG liveObjects = 0;

class TestThing final : public IQorTestThing {
public:
    TestThing() { InterlockedIncrement(&liveObjects); }
    ~TestThing() { InterlockedDecrement(&liveObjects); }

    // Answers only IUnknown and kIQorTestThing. Any other IID clears *object and returns
    // E_NOINTERFACE without adding a reference.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, kIQorTestThing)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<IQorTestThing*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&references_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }
    HRESULT STDMETHODCALLTYPE Answer(LONG* value) override {
        *value = kQorTestAnswer;
        return S_OK;
    }

private:
    // Starts at 1 so the creator holds the first reference. QorDllGetClassObject drops that
    // reference after QueryInterface has added the caller's.
    volatile LONG references_ = 1;
};

#pragma pack(push, 1)
// Packed to 1, so the CLSID, the name pointer and the uint32_t follow each other with no padding.
struct ClassInfo {
    CLSID clsid;
    const char* name;
    uint32_t reserved;
};
#pragma pack(pop)

}  // namespace

extern "C" {

// An unknown CLSID fails before anything is allocated. Otherwise each call builds a new TestThing,
// hands the QueryInterface reference to the caller and releases the construction reference. If
// QueryInterface fails, that release deletes the object at once.
__declspec(dllexport) HRESULT __stdcall QorDllGetClassObject(const CLSID* clsid, const IID* iid, void** object) {
    if (!IsEqualCLSID(*clsid, kQorTestClsid)) return static_cast<HRESULT>(0x80090011);
    TestThing* thing = new TestThing;
    const HRESULT result = thing->QueryInterface(*iid, object);
    thing->Release();
    return result;
}

__declspec(dllexport) HRESULT __stdcall QorDllCanUnloadNow() { return liveObjects == 0 ? S_OK : S_FALSE; }

__declspec(dllexport) HRESULT __stdcall QorDllGetClassCount(uint32_t* count) {
    *count = 1;
    return S_OK;
}

// A null records pointer returns 1. A capacity of 0 or less writes nothing but still returns S_OK.
__declspec(dllexport) HRESULT __stdcall QorDllGetClassInfo(ClassInfo* records, int32_t capacity) {
    if (records == nullptr) return 1;
    if (capacity > 0) records[0] = ClassInfo{kQorTestClsid, kQorTestProgId, 0};
    return S_OK;
}

}  // extern "C"
