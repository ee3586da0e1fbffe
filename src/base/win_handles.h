// Owning wrappers for Win32 handles: each closes what it holds exactly once.
#pragma once

#include <windows.h>

#include <utility>

namespace zel {

// Holds one handle and closes it through Traits when it is replaced or destroyed; Traits gives the
// handle type, its empty value, the validity test and the close call.
template <class Traits>
class UniqueWinHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueWinHandle() noexcept = default;
    explicit UniqueWinHandle(Handle h) noexcept : h_(h) {}
    UniqueWinHandle(UniqueWinHandle&& other) noexcept : h_(other.release()) {}
    UniqueWinHandle& operator=(UniqueWinHandle&& other) noexcept {
        // A self-move keeps the handle: release empties h_ first, so reset closes nothing and
        // stores it back.
        reset(other.release());
        return *this;
    }
    UniqueWinHandle(const UniqueWinHandle&) = delete;
    UniqueWinHandle& operator=(const UniqueWinHandle&) = delete;
    ~UniqueWinHandle() { reset(); }

    Handle get() const noexcept { return h_; }
    // Tests with Traits::IsValid, not against the empty value, so a kernel handle holding
    // INVALID_HANDLE_VALUE is false too.
    explicit operator bool() const noexcept { return Traits::IsValid(h_); }
    // For out-parameters: frees what is held and answers the slot.
    Handle* put() noexcept {
        // The old handle is closed before the slot is handed out, so nothing held is lost.
        reset();
        return &h_;
    }
    // The caller owns the returned handle; this one is left empty and will close nothing.
    Handle release() noexcept { return std::exchange(h_, Traits::Invalid()); }
    void reset(Handle h = Traits::Invalid()) noexcept {
        if (Traits::IsValid(h_)) Traits::Close(h_);
        h_ = h;
    }

private:
    Handle h_ = Traits::Invalid();
};

struct KernelHandleTraits {  // CreateEvent, CreateThread, OpenThreadToken ...
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return nullptr; }
    // Creation calls fail with null or INVALID_HANDLE_VALUE depending on the call, so both count
    // as empty and neither is ever closed.
    static bool IsValid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) noexcept { CloseHandle(h); }
};

struct FileHandleTraits {  // CreateFile, CreateNamedPipe: failure is INVALID_HANDLE_VALUE
    using Handle = HANDLE;
    // Empty is INVALID_HANDLE_VALUE here, matching CreateFile's failure value; the validity test
    // is the same as for kernel handles.
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) noexcept { CloseHandle(h); }
};

struct RegKeyTraits {
    using Handle = HKEY;
    static Handle Invalid() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { RegCloseKey(h); }
};

struct ModuleTraits {  // LoadLibrary: freed only when this code loaded it
    using Handle = HMODULE;
    static Handle Invalid() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { FreeLibrary(h); }
};

struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    // Search handles need FindClose; FindFirstFile fails with INVALID_HANDLE_VALUE, the empty
    // value here.
    static void Close(Handle h) noexcept { FindClose(h); }
};

using UniqueHandle = UniqueWinHandle<KernelHandleTraits>;
using UniqueFileHandle = UniqueWinHandle<FileHandleTraits>;
using UniqueHKey = UniqueWinHandle<RegKeyTraits>;
using UniqueModule = UniqueWinHandle<ModuleTraits>;
using UniqueFindHandle = UniqueWinHandle<FindHandleTraits>;

// A counted reference to a component object: released once, when the holder lets go.
template <class T>
class ComRef {
public:
    ComRef() noexcept = default;
    // Takes over a reference that the caller already holds.
    explicit ComRef(T* p) noexcept : p_(p) {}
    ComRef(ComRef&& other) noexcept : p_(other.release()) {}
    ComRef& operator=(ComRef&& other) noexcept {
        // As for handles, a self-move keeps the pointer: release empties p_ before reset looks at
        // it.
        reset(other.release());
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }

    // A new reference of its own to p.
    static ComRef Share(T* p) noexcept {
        // A null pointer gives an empty ComRef; otherwise the added reference is the one the
        // result later releases.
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
        // The callee writes a pointer whose reference this ComRef then owns; no AddRef is taken.
        return &p_;
    }
    T* release() noexcept { return std::exchange(p_, nullptr); }
    void reset(T* p = nullptr) noexcept {
        if (p_) p_->Release();
        p_ = p;
    }

private:
    T* p_ = nullptr;
};

// A critical section and its scoped holder.
class CriticalSection {
public:
    // Initialised in the constructor and deleted in the destructor; copying is deleted because a
    // CRITICAL_SECTION must stay at one address.
    CriticalSection() noexcept { InitializeCriticalSection(&cs_); }
    ~CriticalSection() { DeleteCriticalSection(&cs_); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void Enter() noexcept { EnterCriticalSection(&cs_); }
    void Leave() noexcept { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class CriticalSectionLock {
public:
    // Entered for the lock's lifetime; the same thread may nest locks on one section, since
    // critical sections are recursive.
    explicit CriticalSectionLock(CriticalSection& cs) noexcept : cs_(cs) { cs_.Enter(); }
    ~CriticalSectionLock() { cs_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& cs_;
};

}  // namespace zel
