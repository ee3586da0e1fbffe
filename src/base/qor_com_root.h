// The reference-counting root of a component object: one count for all of the object's
// views, tied to a count of live objects. The live count is raised when the reference
// count leaves 0 and lowered when it returns to 0, after the object has been destroyed:
// "can unload now" never answers yes while a destructor still runs.
//
// The library's objects, the stand-in engine's and the tests' fakes all count here; they
// differ only in the live count they are tied to (their module's, or none for fakes).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <utility>

#include "base/com_ref.h"

namespace zel {

// The live component objects of this module. Each DLL or executable that includes this
// header has a count of its own, which its "can unload now" export answers from.
class ModuleLiveObjects {
public:
    static void Created() noexcept { InterlockedIncrement(&count_); }
    static void Destroyed() noexcept { InterlockedDecrement(&count_); }
    static LONG Count() noexcept { return count_; }

private:
    static inline volatile LONG count_ = 0;
};

// For objects that no module count waits for: the tests' in-process fakes.
struct UncountedObjects {
    static void Created() noexcept {}
    static void Destroyed() noexcept {}
};

template <class LiveObjects>
class RefCounter {
public:
    ULONG Increment() noexcept {
        const LONG count = InterlockedIncrement(&count_);
        if (count == 1) LiveObjects::Created();
        return static_cast<ULONG>(count);
    }
    // Answers the new count; at 0 the owner destroys the object, then calls Destroyed().
    ULONG Decrement() noexcept { return static_cast<ULONG>(InterlockedDecrement(&count_)); }
    static void Destroyed() noexcept { LiveObjects::Destroyed(); }

private:
    volatile LONG count_ = 0;
};

// The reference count of a component object of this module.
using QorRefCnt = RefCounter<ModuleLiveObjects>;
using UncountedRefCnt = RefCounter<UncountedObjects>;

// A view of its own with the three IUnknown slots; T defines QueryInterface, AddRef and
// Release once for all of its views and counts through RootAddRef / RootRelease (or
// derives from BasicComObject, which defines them).
template <class T, class RefCount = QorRefCnt>
class QorComRoot : public IUnknown {
public:
    // A new object with the caller's reference as its only one.
    template <class... Args>
    static ComRef<T> Make(Args&&... args) {
        return ComRef<T>::Share(new T(std::forward<Args>(args)...));
    }

protected:
    ULONG RootAddRef() noexcept { return refs_.Increment(); }
    ULONG RootRelease() noexcept {
        const ULONG count = refs_.Decrement();
        if (count == 0) {
            delete static_cast<T*>(this);
            RefCount::Destroyed();
        }
        return count;
    }

private:
    RefCount refs_;
};

// A component object with the interfaces it lists: T answers each view in
// FindInterface(iid) (null for an interface it does not have); QueryInterface, AddRef and
// Release are defined here, once for all of them.
template <class RefCount, class T, class... Interfaces>
class BasicComObject : public Interfaces..., public QorComRoot<T, RefCount> {
public:
    BasicComObject() = default;
    BasicComObject(const BasicComObject&) = delete;
    BasicComObject& operator=(const BasicComObject&) = delete;
    virtual ~BasicComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = static_cast<T*>(this)->FindInterface(iid);
        if (*out == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return this->RootAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return this->RootRelease(); }
};

// A component object counted in this module's live objects.
template <class T, class... Interfaces>
using ComObject = BasicComObject<QorRefCnt, T, Interfaces...>;

// A view of an owner object with one interface of its own (a record holder): it answers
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

}  // namespace zel
