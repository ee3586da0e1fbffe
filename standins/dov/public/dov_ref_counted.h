// Reference counting for the engine's objects and for the test kit's fakes of them.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <utility>

namespace dov_objects {

using Microsoft::WRL::ComPtr;

// Counts nothing; a module that must answer "can unload now" passes its own counter.
struct NoCount {
    static void Created() {}
    static void Destroyed() {}
};

// Derived names the interfaces it answers in FindInterface(iid) (null for others).
template <class Count, class Derived, class... Interfaces>
class RefCounted : public Interfaces... {
public:
    RefCounted() { Count::Created(); }
    virtual ~RefCounted() { Count::Destroyed(); }
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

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
    LONG References() const { return refs_; }

    template <class... Args>
    static ComPtr<Derived> Make(Args&&... args) {
        return ComPtr<Derived>(new Derived(std::forward<Args>(args)...));
    }

private:
    volatile LONG refs_ = 0;
};

// A view of an owner object with an interface of its own (a record holder): it answers
// IUnknown and its IID, and shares the owner's reference count.
template <class Interface, class Owner>
class OwnedView : public Interface {
public:
    OwnedView(Owner& owner, const IID& iid) : owner_(owner), iid_(iid) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = (iid == IID_IUnknown || iid == iid_) ? static_cast<Interface*>(this) : nullptr;
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

protected:
    Owner& owner_;

private:
    const IID& iid_;
};

}  // namespace dov_objects
