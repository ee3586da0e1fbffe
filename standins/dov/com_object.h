// Reference counting shared by every component object of the engine, and the module's
// count of live objects that QorDllCanUnloadNow answers from.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <utility>

namespace zel::dov {

using Microsoft::WRL::ComPtr;

void ObjectCreated();
void ObjectDestroyed();
LONG LiveObjects();

// Derived names the interfaces it answers in FindInterface(iid) (null for others).
template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() { ObjectCreated(); }
    virtual ~ComObject() { ObjectDestroyed(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = static_cast<Derived*>(this)->FindInterface(iid);
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    template <class... Args>
    static ComPtr<Derived> Make(Args&&... args) {
        return ComPtr<Derived>(new Derived(std::forward<Args>(args)...));
    }

private:
    volatile LONG refs_ = 0;
};

// Hands out an interface of a live object with a reference for the caller.
template <class Interface>
HRESULT HandOut(Interface* object, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = object;
    if (object != nullptr) object->AddRef();
    return S_OK;
}

}  // namespace zel::dov
