#include "host/qorcom_library.h"

#include "host/library_locator.h"

namespace zel {

namespace {
constexpr wchar_t kQorComFileName[] = L"qorcom.dll";
constexpr int kRequiredSlots[] = {kQorCoCreateInstance, kQorCoInitialize, kQorCoUninitialize};
}  // namespace

const char* const kQorComEntryNames[kQorComSlotCount] = {
    "QorCoCreateInstance",  "QorCoInitialize",       "QorCoUninitialize",      "QorFreeLib",
    "QorFreeLibEx",         "QorFreeUnusedLib",      "QorCanUnLoadAllLibNow",  "QorRegisterServer",
    "QorUnRegisterServer",  "QorRegisterServerEx",   "QorUnRegisterServerEx",  "QorCoTaskMemAlloc",
    "QorCoTaskMemFree",     "QorCoGetMalloc",        "QorCoGetLibraryPath",    "QorInitConfigData",
    "QorCoLoadLibrary",     nullptr,                 "QorCoProgIDFromCLSID",   "QorCoBuildVersion",
    "QorGetPropertyCLSID",  "QorSetCLSIDProperty",   "QorCoCLSIDFromProgID",   "QorFreeLibExW",
    "QorRegisterServerW",   "QorRegisterServerExW",  "QorUnRegisterServerExW", "QorCoGetLibraryPathW",
    "QorCoProgIDFromCLSIDW", "QorCoCLSIDFromProgIDW", "QorCoLoadLibraryW",
};

QorComLibraryImpl::QorComLibraryImpl() {
    HMODULE hostCopy = GetModuleHandleW(kQorComFileName);
    if (hostCopy != nullptr && BindFrom(hostCopy)) module_ = hostCopy;
}

QorComLibraryImpl::~QorComLibraryImpl() {
    CriticalSectionLock hold(lock_);
    Unbind();
}

HRESULT QorComLibraryImpl::Load(bool preferRegistered) {
    CriticalSectionLock hold(lock_);
    return LoadHeld(preferRegistered);
}

HRESULT QorComLibraryImpl::LoadHeld(bool preferRegistered) {
    if (module_ != nullptr) return 1;
    HMODULE module = GetModuleHandleW(kQorComFileName);
    UniqueModule loaded;
    if (module == nullptr) {
        loaded.reset(LocateAndLoadLibrary(kQorComFileName, preferRegistered));
        if (!loaded) return 0;
        module = loaded.get();
    }
    if (!BindFrom(module)) return 0;  // a module loaded for it is released with `loaded`
    module_ = module;
    ownModule_ = std::move(loaded);
    return 0;
}

void QorComLibraryImpl::Unload() {
    CriticalSectionLock hold(lock_);
    Unbind();
}

HRESULT QorComLibraryImpl::TakeUse() {
    CriticalSectionLock hold(lock_);
    if (uses_ > 0) {
        ++uses_;
        return 0;
    }
    // The host's copy may have been freed and loaded again since it was bound: the first
    // use binds afresh. A runtime this library loaded is still held, and stays bound.
    if (!ownModule_) Unbind();
    static_cast<void>(LoadHeld(true));  // bound or not: the module says
    if (module_ == nullptr) return kQorComNotBound;
    const HRESULT started = CoInitialize()(nullptr);
    if (FAILED(started)) {
        // Released again only when this library loaded it for this take.
        if (ownModule_) Unbind();
        return started;
    }
    uses_ = 1;
    return 0;
}

void QorComLibraryImpl::GiveBackUse() {
    CriticalSectionLock hold(lock_);
    if (uses_ == 0 || --uses_ > 0) return;
    if (module_ == nullptr) return;
    const HRESULT ended = CoUninitialize()();
    // The host's copy is unbound (the host may free it before the next use); one this
    // library loaded is released once the runtime has ended.
    if (ended == 0 || !ownModule_) Unbind();
}

bool QorComLibraryImpl::BindFrom(HMODULE module) {
    if (module == nullptr) return false;
    for (int slot : kRequiredSlots) {
        slots_[slot] = GetProcAddress(module, kQorComEntryNames[slot]);
        if (slots_[slot] == nullptr) {
            for (FARPROC& entry : slots_) entry = nullptr;
            return false;
        }
    }
    for (int slot = 0; slot < kQorComSlotCount; ++slot) {
        if (kQorComEntryNames[slot] != nullptr && slots_[slot] == nullptr) {
            slots_[slot] = GetProcAddress(module, kQorComEntryNames[slot]);
        }
    }
    return true;
}

void QorComLibraryImpl::Unbind() {
    for (FARPROC& entry : slots_) entry = nullptr;
    module_ = nullptr;
    ownModule_.reset();
}

}  // namespace zel
