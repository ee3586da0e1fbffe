// A counted reference to a component object, for the library, the stand-ins and the
// tests alike: it releases its reference exactly once, when the holder lets go.
//
// A raw pointer becomes a ComRef in one of two spelled-out ways: the constructor takes
// over a reference the caller already holds (an out-parameter just filled, a new
// object's first reference), Share() adds a reference of its own. Copies add a
// reference; moves hand it on. Comparisons compare the pointers held.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace zel {

template <class T>
class ComRef {
public:
    ComRef() noexcept = default;
    ComRef(std::nullptr_t) noexcept {}
    // Takes over a reference that the caller already holds.
    explicit ComRef(T* p) noexcept : p_(p) {}
    ComRef(const ComRef& other) noexcept : p_(other.p_) { AddRefHeld(); }
    ComRef(ComRef&& other) noexcept : p_(other.release()) {}
    // From a reference to a derived interface or class (a view the pointer converts to).
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComRef(const ComRef<U>& other) noexcept : p_(other.get()) {
        AddRefHeld();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ComRef(ComRef<U>&& other) noexcept : p_(other.release()) {}
    ComRef& operator=(const ComRef& other) noexcept {
        ComRef(other).swap(*this);
        return *this;
    }
    ComRef& operator=(ComRef&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ComRef& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }
    ~ComRef() { reset(); }

    // A new reference of its own to p.
    static ComRef Share(T* p) noexcept {
        if (p) p->AddRef();
        return ComRef(p);
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // For out-parameters: releases what is held and answers the slot.
    T** put() noexcept {
        reset();
        return &p_;
    }
    // The same slot, for the `void**` out-parameters of QueryInterface and its kin.
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }
    // Gives up the reference without releasing it: the caller owns it now.
    T* release() noexcept { return std::exchange(p_, nullptr); }
    // Releases what is held and takes over p's reference.
    void reset(T* p = nullptr) noexcept {
        T* const old = std::exchange(p_, p);
        if (old) old->Release();
    }
    void swap(ComRef& other) noexcept { std::swap(p_, other.p_); }

    // The held object's view for iid, into `out` (null on failure). E_POINTER when
    // nothing is held.
    template <class U>
    HRESULT query(REFIID iid, ComRef<U>& out) const noexcept {
        out.reset();
        if (p_ == nullptr) return E_POINTER;
        return p_->QueryInterface(iid, out.put_void());
    }

private:
    void AddRefHeld() noexcept {
        if (p_) p_->AddRef();
    }

    T* p_ = nullptr;
};

// By the pointers held (a view of another interface compares by its own address).
template <class T, class U>
bool operator==(const ComRef<T>& a, const ComRef<U>& b) noexcept {
    return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const ComRef<T>& a, const ComRef<U>& b) noexcept {
    return !(a == b);
}
template <class T, class U>
bool operator==(const ComRef<T>& a, U* b) noexcept {
    return a.get() == b;
}
template <class T, class U>
bool operator==(U* a, const ComRef<T>& b) noexcept {
    return a == b.get();
}
template <class T, class U>
bool operator!=(const ComRef<T>& a, U* b) noexcept {
    return a.get() != b;
}
template <class T, class U>
bool operator!=(U* a, const ComRef<T>& b) noexcept {
    return a != b.get();
}
template <class T>
bool operator==(const ComRef<T>& a, std::nullptr_t) noexcept {
    return !a;
}
template <class T>
bool operator==(std::nullptr_t, const ComRef<T>& a) noexcept {
    return !a;
}
template <class T>
bool operator!=(const ComRef<T>& a, std::nullptr_t) noexcept {
    return static_cast<bool>(a);
}
template <class T>
bool operator!=(std::nullptr_t, const ComRef<T>& a) noexcept {
    return static_cast<bool>(a);
}

}  // namespace zel
