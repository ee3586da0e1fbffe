// The component runtime "qorcom.dll": the host's copy when loaded, else located and
// loaded by this library (LibraryLocator), its entries bound by name. A runtime this
// library loaded is released by Unload; the host's copy never is.
//
// The providers of one process share it: each initialised provider holds one use
// (QorComUse). The first use binds (afresh, unless this library holds the runtime it
// loaded) and initialises the runtime; the last one given back uninitialises it, unbinds
// the host's copy and releases a runtime this library loaded. Uses are taken and given
// back under the binding's lock, the one order of every provider's start and end, so a
// provider that ends late (on a request thread) never unloads the runtime under a newer
// provider, and while a use is held the entries stay bound and callable without the lock.
#pragma once

#include <windows.h>

#include "base/shared_use.h"
#include "base/singleton.h"
#include "base/win_handles.h"

namespace zel {

using QorCoCreateInstanceFn = HRESULT(__stdcall*)(const CLSID* clsid, const IID* iid, void** object);
using QorCoInitializeFn = HRESULT(__stdcall*)(void* reserved);
using QorCoUninitializeFn = HRESULT(__stdcall*)();
using QorCoCLSIDFromProgIDFn = HRESULT(__stdcall*)(const char* progId, CLSID* clsid);

enum QorComSlot : int {
    kQorCoCreateInstance = 0,
    kQorCoInitialize = 1,
    kQorCoUninitialize = 2,
    kQorCoCLSIDFromProgID = 22,
    kQorComSlotCount = 31
};

// TakeUse's answer when the runtime cannot be located, loaded or bound.
constexpr HRESULT kQorComNotBound = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);

// Slot names in table order; slot 17 has none and is never bound.
extern const char* const kQorComEntryNames[kQorComSlotCount];

class QorComLibraryImpl {
public:
    QorComLibraryImpl();
    ~QorComLibraryImpl();
    QorComLibraryImpl(const QorComLibraryImpl&) = delete;
    QorComLibraryImpl& operator=(const QorComLibraryImpl&) = delete;

    // Binds the table unless bound: 1 when it was already bound, else 0 (bound or not:
    // callers test Module() and the entries).
    HRESULT Load(bool preferRegistered);
    // Unbinds the table; releases the module only when this library loaded it.
    void Unload();

    // One use more. The first binds the table afresh (Load, preferring the registered
    // path; a runtime this library still holds stays bound) and calls QorCoInitialize; 0, kQorComNotBound when the runtime cannot be bound, else
    // QorCoInitialize's failure. A failed take holds nothing: a runtime loaded for it is
    // released again.
    HRESULT TakeUse();
    // One use fewer; the last one calls QorCoUninitialize, then unbinds the host's copy,
    // or unloads a runtime this library loaded when that answered 0. A use never taken is
    // not given back.
    void GiveBackUse();

    HMODULE Module() const { return module_; }
    bool LoadedByUs() const { return static_cast<bool>(ownModule_); }
    FARPROC Entry(int slot) const { return slot >= 0 && slot < kQorComSlotCount ? slots_[slot] : nullptr; }

    QorCoCreateInstanceFn CoCreateInstance() const { return As<QorCoCreateInstanceFn>(kQorCoCreateInstance); }
    QorCoInitializeFn CoInitialize() const { return As<QorCoInitializeFn>(kQorCoInitialize); }
    QorCoUninitializeFn CoUninitialize() const { return As<QorCoUninitializeFn>(kQorCoUninitialize); }
    QorCoCLSIDFromProgIDFn CoCLSIDFromProgID() const { return As<QorCoCLSIDFromProgIDFn>(kQorCoCLSIDFromProgID); }

private:
    template <class Fn>
    Fn As(int slot) const {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(slots_[slot]));
    }
    // With lock_ held: Load's steps.
    HRESULT LoadHeld(bool preferRegistered);
    bool BindFrom(HMODULE module);
    void Unbind();

    CriticalSection lock_;
    HMODULE module_ = nullptr;  // the bound runtime (the host's or ownModule_)
    UniqueModule ownModule_;    // set when this library loaded the runtime
    FARPROC slots_[kQorComSlotCount] = {};
    int uses_ = 0;  // under lock_
};

using QorComLibrary = Singleton<QorComLibraryImpl>;
// A provider's use of the component runtime.
using QorComUse = SharedUse<QorComLibraryImpl, &QorComLibrary::Instance>;

}  // namespace zel
