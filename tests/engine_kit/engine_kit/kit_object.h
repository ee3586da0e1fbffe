// Reference counting for the kit's in-process fakes.
#pragma once

#include <windows.h>
#include <wrl/client.h>

#include <utility>

namespace zel::engine_kit {

using Microsoft::WRL::ComPtr;

// Derived answers FindInterface(iid) (null for interfaces it does not have).
template <class Derived, class... Interfaces>
class KitObject : public Interfaces... {
public:
    KitObject() = default;
    virtual ~KitObject() = default;
    KitObject(const KitObject&) = delete;
    KitObject& operator=(const KitObject&) = delete;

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

}  // namespace zel::engine_kit
