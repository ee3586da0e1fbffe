// The component runtime "qorcom.dll": the host's copy when loaded, else located and
// loaded by this library (LibraryLocator), its entries bound by name. A runtime this
// library loaded is released by Unload; the host's copy never is.
#pragma once

#include <windows.h>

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
    bool BindFrom(HMODULE module);
    void Unbind();

    CriticalSection lock_;
    HMODULE module_ = nullptr;  // the bound runtime (the host's or ownModule_)
    UniqueModule ownModule_;    // set when this library loaded the runtime
    FARPROC slots_[kQorComSlotCount] = {};
};

using QorComLibrary = Singleton<QorComLibraryImpl>;

}  // namespace zel
